/*
 * Drives both request books through begin, forget and finish in different orders and checks what
 * each report is answered with and what stays in the book. For stagings the kept state is also
 * read back by token. The last test sets the public counters close to their end by hand, as
 * counting there would take far too long.
 */
#include "core/model/remote_hosts/remote_request_books.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace tarnwick::core {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(RemoteChecks, TokensStrictlyIncreaseAcrossHosts) {
  RemoteChecks book;
  RemoteCheckRequest a = book.begin("a");
  RemoteCheckRequest b = book.begin("b");
  EXPECT_EQ(a.alias, "a");
  EXPECT_EQ(b.token, a.token + 1);
  EXPECT_EQ(book.begin("a").token, a.token + 2);
}

// Each case reports the same token twice. Once a report was current or forgotten its entry is
// gone, so the second answer is stale in every case.
TEST(RemoteChecks, ReportsAreCurrentForgottenOrStale) {
  struct Case {
    const char* name;
    void (*arrange)(RemoteChecks&, std::uint64_t& token);
    const char* report_alias;
    RemoteFinish first;
    RemoteFinish second;
  };
  // arrange prepares the book and sets the token to report. The last case uses 0, the first token
  // a new book would hand out, to show that a plausible number alone does not count without an
  // entry.
  const Case cases[] = {
      {"current, then stale",
       [](RemoteChecks& book, std::uint64_t& t) { t = book.begin("a").token; }, "a",
       RemoteFinish::Current, RemoteFinish::Stale},
      {"forgotten, then stale",
       [](RemoteChecks& book, std::uint64_t& t) {
         t = book.begin("a").token;
         book.forget("a");
       },
       "a", RemoteFinish::Forgotten, RemoteFinish::Stale},
      {"replaced request",
       [](RemoteChecks& book, std::uint64_t& t) {
         t = book.begin("a").token;
         book.begin("a");
       },
       "a", RemoteFinish::Stale, RemoteFinish::Stale},
      {"forgotten, then checked again",
       [](RemoteChecks& book, std::uint64_t& t) {
         book.begin("a");
         book.forget("a");
         t = book.begin("a").token;
       },
       "a", RemoteFinish::Current, RemoteFinish::Stale},
      {"another alias by case",
       [](RemoteChecks& book, std::uint64_t& t) { t = book.begin("a").token; }, "A",
       RemoteFinish::Stale, RemoteFinish::Stale},
      {"no request", [](RemoteChecks&, std::uint64_t& t) { t = 0; }, "a", RemoteFinish::Stale,
       RemoteFinish::Stale},
  };
  for (const auto& c : cases) {
    RemoteChecks book;
    std::uint64_t token = 0;
    c.arrange(book, token);
    // Taken before the report, so that a stale answer can be shown to remove nothing.
    std::size_t entries = book.entries.size();
    EXPECT_EQ(book.finish(token, c.report_alias), c.first) << c.name;
    if (c.first == RemoteFinish::Stale) {
      EXPECT_EQ(book.entries.size(), entries) << c.name;
    } else {
      EXPECT_EQ(book.find(c.report_alias), nullptr) << c.name;
    }
    EXPECT_EQ(book.finish(token, c.report_alias), c.second) << c.name;
  }
}

// The late report for t1 must leave the entry of t2 alone; if it erased it, the awaited answer
// would turn stale as well.
TEST(RemoteChecks, AReplacedRequestStaysExpected) {
  RemoteChecks book;
  std::uint64_t t1 = book.begin("a").token;
  std::uint64_t t2 = book.begin("a").token;
  EXPECT_EQ(book.finish(t1, "a"), RemoteFinish::Stale);
  ASSERT_NE(book.find("a"), nullptr);
  EXPECT_EQ(*book.find("a"), (InFlight{t2, false}));
  EXPECT_EQ(book.finish(t2, "a"), RemoteFinish::Current);
}

TEST(RemoteChecks, ForgettingAnUnknownHostChangesNothing) {
  RemoteChecks book;
  book.begin("a");
  book.forget("b");
  EXPECT_EQ(book.entries.size(), 1u);
  // The mark on a must stay unset, since forget was called for another alias.
  EXPECT_FALSE(book.find("a")->forgotten);
}

// A success with one path and no request file; the path tells one outcome from another in the
// checks below.
RemoteStageOutcome staged(std::string path) {
  return RemoteStageOutcome{
      RemoteStageOutcome::Staged{{std::move(path)}, std::nullopt, StageVerify::Sha256}};
}

RemoteStageOutcome failed(bool files_left) {
  return RemoteStageOutcome{RemoteStageOutcome::Failed{
      RemoteStageFailure{RemoteFailureClass::SshUnavailable}, files_left}};
}

TEST(RemoteStagings, BeginBuildsTheRequest) {
  RemoteStagings book;
  RemoteRequestFile file;
  file.context.user_note = "look";
  file.session.title = "api";
  RemoteStageRequest request = book.begin("h", {"cap-1", "cap-2"}, file);
  // The expected value borrows the token from the request itself, so this compares the other
  // fields; the next line checks how the token advances.
  EXPECT_EQ(request, (RemoteStageRequest{"h", {"cap-1", "cap-2"}, file, request.token}));
  EXPECT_EQ(book.begin("g", {"cap-3"}, std::nullopt).token, request.token + 1);
}

TEST(RemoteStagings, OnlyTheFirstReportForTheInFlightTokenCounts) {
  RemoteStagings book;
  RemoteStageToken t = book.begin("h", {"cap-1"}, std::nullopt).token;
  EXPECT_TRUE(book.busy());
  EXPECT_TRUE(book.in_flight("h"));

  EXPECT_FALSE(book.finish(t + 1, "h", staged("/x")));  // another token
  EXPECT_FALSE(book.finish(t, "H", staged("/x")));      // another host
  EXPECT_TRUE(book.finish(t, "h", staged("/first")));
  // A failure that arrives after the success must not replace it, even though token and alias both
  // match.
  EXPECT_FALSE(book.finish(t, "h", failed(true)));  // already finished: the first stays

  EXPECT_EQ(book.state(t), (RemoteStageState{RemoteStageOutcome::Staged{
                               {"/first"}, std::nullopt, StageVerify::Sha256}}));
  EXPECT_FALSE(book.busy());
  EXPECT_FALSE(book.in_flight("h"));
}

TEST(RemoteStagings, StatesAreFoundByTokenUntilTheHostStagesAgain) {
  RemoteStagings book;
  RemoteStageToken h1 = book.begin("h", {"cap-1"}, std::nullopt).token;
  RemoteStageToken g1 = book.begin("g", {"cap-2"}, std::nullopt).token;
  ASSERT_TRUE(book.finish(g1, "g", failed(true)));

  // A default RemoteStageState holds its first alternative, InFlight, so equality with it means
  // the staging is still out.
  EXPECT_EQ(book.state(h1), RemoteStageState{});
  EXPECT_EQ(book.state(g1), (RemoteStageState{RemoteStageOutcome::Failed{
                                RemoteStageFailure{RemoteFailureClass::SshUnavailable}, true}}));
  // g1 is the latest token handed out, so g1 + 1 belongs to no entry.
  EXPECT_EQ(book.state(g1 + 1), std::nullopt);
  // g has finished, but h is still out, and one such entry is enough.
  EXPECT_TRUE(book.busy());

  // Replaces the only entry of h, so h1 can no longer be found and its late report is refused,
  // while h2 stays in flight.
  RemoteStageToken h2 = book.begin("h", {"cap-3"}, std::nullopt).token;
  EXPECT_EQ(book.state(h1), std::nullopt);
  EXPECT_FALSE(book.finish(h1, "h", staged("/late")));
  EXPECT_EQ(book.state(h2), RemoteStageState{});
}

TEST(RemoteStagings, AnEmptyOrFinishedBookIsNotBusy) {
  RemoteStagings book;
  EXPECT_FALSE(book.busy());
  RemoteStageToken a = book.begin("a", {"cap-1"}, std::nullopt).token;
  RemoteStageToken b = book.begin("b", {"cap-2"}, std::nullopt).token;
  ASSERT_TRUE(book.finish(a, "a", staged("/a")));
  EXPECT_TRUE(book.busy());
  // A failure ends a staging just as a success does, so the book is idle after this.
  ASSERT_TRUE(book.finish(b, "b", failed(false)));
  EXPECT_FALSE(book.busy());
}

// EXPECT_DEATH runs its statement in a separate process, so the stop does not end the test
// program.
TEST(RemoteRequestBooksDeathTest, CountersStopInsteadOfWrapping) {
  RemoteChecks checks;
  // kMax - 1 is the last token that can be handed out. Taking kMax would wrap the counter to 0 and
  // let old tokens return, so the program stops there.
  checks.next_token = kMax - 1;
  EXPECT_EQ(checks.begin("a").token, kMax - 1);
  EXPECT_DEATH(checks.begin("a"),
               "tarnwick: remote check tokens are strictly increasing and never reused");

  // RemoteSweeps is another name for RemoteChecks, which is why its message speaks of check tokens
  // too.
  RemoteSweeps sweeps;
  sweeps.next_token = kMax;
  EXPECT_DEATH(sweeps.begin("a"),
               "tarnwick: remote check tokens are strictly increasing and never reused");

  RemoteStagings stagings;
  stagings.next_token = kMax;
  EXPECT_DEATH(stagings.begin("a", {"cap-1"}, std::nullopt),
               "tarnwick: remote stage tokens are strictly increasing and never reused");
}

}  // namespace
}  // namespace tarnwick::core
