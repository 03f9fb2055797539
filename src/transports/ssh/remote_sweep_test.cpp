/*
 * Checks the sweep in three parts: the parsing of the host's answer and the text of the script,
 * the staging index on a real file in a temporary folder, and sweep() itself with Runs in place of
 * ssh. Runs stores the argument lists and gives one fixed reply, so a test can compare the tokens
 * sent, the outcome and what the index still holds afterwards. The script is inspected as text and
 * not executed here. Times are passed in as plain seconds, so the index tests do not depend on the
 * clock.
 */
#include "src/transports/ssh/remote_sweep.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "src/persistence/atomic_write.hpp"
#include "src/transports/ssh/fake_ssh_runner.hpp"
#include "src/transports/ssh/staging_area.hpp"
#include "src/transports/ssh/staging_index.hpp"
#include "src/transports/ssh/sweep_counts.hpp"

namespace tarnwick::transports::ssh {
namespace {

using core::RemoteFailureClass;
using core::RemoteStageFailure;
using persistence::RemoteStagingEntry;
using persistence::RemoteStagingIndex;
using persistence::RemoteStagingIndexFile;
using ::testing::ElementsAre;
using testing::exited;
using ::testing::HasSubstr;
using testing::Reply;
using Staging = RemoteStageFailure::Staging;

// A staging folder name made from a number, so that tests can tell folders apart.
std::string dir_name(unsigned n) {
  // Room for 32 digits and the closing zero byte. Padding keeps the length fixed: 10 becomes 31
  // zeros and an "a".
  char text[33];
  std::snprintf(text, sizeof text, "%032x", n);
  return text;
}

// A data directory in a fresh temporary folder, with its start-up sweep done.
class IndexFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp puts the chosen name in place of the X characters.
    char pattern[] = "/tmp/twindexXXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    auto dir = persistence::DomainDir::open(root_ / "data");
    ASSERT_TRUE(dir);
    dir_ = *dir;
    dir_->mark_swept();
    index_ = std::make_shared<StagingIndex>(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // Reads the raw file, since load() would hide what was dropped or how the text is laid out.
  std::string file_text() const {
    std::ifstream in(root_ / "data" / RemoteStagingIndexFile::kFileName);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Goes around the index and replaces the whole file, so that tests can plant content the index
  // would not write itself.
  void write_file(const std::string& text) const {
    std::ofstream(root_ / "data" / RemoteStagingIndexFile::kFileName) << text;
  }

  std::filesystem::path root_;
  std::shared_ptr<persistence::DomainDir> dir_;
  std::shared_ptr<StagingIndex> index_;
};

// Remembers the argument lists of the runs and answers with one reply.
struct Runs {
  // The default reply is a valid answer of a host with nothing to sweep. The byte 0x1d is the
  // marker that the script prints as octal 035.
  explicit Runs(Reply answer = exited(0, "\x1d\n0\n0\n0\n")) : reply(std::move(answer)) {}
  Reply reply;
  std::vector<std::vector<std::string>> calls;

  // The function points to this object, which must outlive it. The two expectations hold for every
  // run: a sweep sends no input and waits 10 seconds.
  SshInputRunner runner() {
    return [this](const std::vector<std::string>& args, std::string_view input,
                  std::chrono::nanoseconds timeout, const std::atomic<bool>*) {
      EXPECT_EQ(input, "");
      EXPECT_EQ(timeout, std::chrono::seconds(10));
      calls.push_back(args);
      return exec::Bounded(reply);
    };
  }
  // The tokens after the script: the retention days, then the folder names.
  std::vector<std::string> tokens(std::size_t call = 0) const {
    // at() throws when no such run took place, so a sweep that never reached the host cannot pass
    // unnoticed.
    const auto& args = calls.at(call);
    auto name = std::find(args.begin(), args.end(), "tarnwick");
    return {name + 1, args.end()};
  }
};

TEST(ParseSweep, AcceptsExactlyThreeLinesOfDigitsAfterTheMarker) {
  EXPECT_EQ(parse_sweep("\x1d\n2\n5\n1024\n"), (SweepCounts{2, 5, 1024}));
  // The largest values that fit: 32 bits for the folders, 64 bits for the size. In the list below,
  // 4294967296 is one too many for the removed count.
  EXPECT_EQ(parse_sweep("\x1d\n0\n4294967295\n18446744073709551615\n"),
            (SweepCounts{0, 4294967295u, 18446744073709551615ull}));
  // What the login printed comes before the marker.
  EXPECT_EQ(parse_sweep("WELCOME\n\x1d\n2\n5\n1024\n"), (SweepCounts{2, 5, 1024}));
  // Among these are a missing marker, a missing or extra line, an empty field, a sign, a trailing
  // space and text after the marker. A partly valid answer yields no counts at all.
  for (std::string_view bad :
       {"2\n5\n1024\n", "\x1d\n2\n5\n", "\x1d\n2\n5\n1024", "\x1d\n2\n5\n1024\n\n",
        "\x1d\n\n5\n1024\n", "\x1d\n2\n5\n+1\n", "\x1d\nWelcome\n2\n5\n1024\n",
        "\x1d\n4294967296\n0\n0\n", "\x1d\n2 \n5\n1024\n", "\x1d\n", ""}) {
    EXPECT_EQ(parse_sweep(bad), std::nullopt) << bad;
  }
}

TEST(SweepScript, MatchesOnlyStagingFolderNamesAndNeverFollowsLinks) {
  std::string script(kSweepScript);
  // The script travels inside single quotes, so one within it would end the quoting early.
  EXPECT_EQ(script.find('\''), std::string::npos);
  EXPECT_TRUE(script.starts_with("if [ -e \"$HOME/.cache/tarnwick/staging\" ] || [ -L "));
  EXPECT_THAT(script, HasSubstr(std::string(kStagingRootCheck)));
  // A host where nothing was ever staged has no root; that is a success with zero counts, not a
  // failure.
  EXPECT_THAT(script, HasSubstr("printf \"\\035\\n0\\n0\\n0\\n\"; exit 0"));
  EXPECT_THAT(script,
              HasSubstr("printf \"\\035\\n%s\\n%s\\n%s\\n\" \"$m\" $(($k + 0)) \"$s\"; exit $x"));
  std::string pattern;
  // Built by a loop, so that a class too many or too few in the script's long literal shows up.
  for (int i = 0; i < 32; ++i) pattern += "[0123456789abcdef]";
  EXPECT_THAT(script, HasSubstr("g=\"" + pattern + "\"; n=$1; shift; x=0; m=0"));
}

TEST_F(IndexFixture, RecordKeepsTheNewest256PerHostAndNoUnknownKeys) {
  // The planted file has an unknown key at the top and another inside an entry. Both must be gone
  // after the next write, while the entry itself stays.
  write_file(R"({"schemaVersion":1,"extra":1,"hosts":{")" + host_key("other") + R"(":[{"dir":")" +
             dir_name(9999) + R"(","stagedAt":5,"size":3}]}})");
  // One more than the limit: folder 0 is the oldest and drops out, which leaves 1 to 256 with the
  // times 1001 to 1256.
  for (unsigned i = 0; i < 257; ++i) index_->record("devbox", dir_name(i), 1000 + i);
  index_->record("devbox", "not-a-folder", 1);  // ignored

  auto index = index_->load();
  ASSERT_TRUE(index);
  const auto& devbox = index->hosts.at(host_key("devbox"));
  ASSERT_EQ(devbox.size(), 256u);
  EXPECT_EQ(devbox.front(), (RemoteStagingEntry{dir_name(1), 1001}));
  EXPECT_EQ(devbox.back(), (RemoteStagingEntry{dir_name(256), 1256}));
  // The limit and the rewriting leave the entries of another host alone.
  EXPECT_THAT(index->hosts.at(host_key("other")),
              ElementsAre(RemoteStagingEntry{dir_name(9999), 5}));
  EXPECT_NE(host_key("devbox"), host_key("devbox2"));

  std::string text = file_text();
  EXPECT_TRUE(text.starts_with("{\n  \"schemaVersion\": 1,\n  \"hosts\": {")) << text;
  EXPECT_EQ(text.find("extra"), std::string::npos);
  EXPECT_EQ(text.find("size"), std::string::npos);
  EXPECT_EQ(text.find("devbox"), std::string::npos);  // the host key, never the alias
}

TEST_F(IndexFixture, LoadDropsMalformedFolderNamesAndSetsUnreadableFilesAside) {
  // Two names to refuse: this one has a capital letter as its last digit, and the one cut by
  // substr(1) below is a digit short.
  std::string upper = dir_name(1);
  upper[31] = 'A';
  write_file(R"({"schemaVersion":1,"hosts":{"k":[{"dir":")" + dir_name(1).substr(1) +
             R"(","stagedAt":1},{"dir":")" + upper + R"(","stagedAt":2},{"dir":")" + dir_name(3) +
             R"(","stagedAt":3}]}})");
  auto index = index_->load();
  ASSERT_TRUE(index);
  EXPECT_THAT(index->hosts.at("k"), ElementsAre(RemoteStagingEntry{dir_name(3), 3}));
  // Recording writes back what was loaded, so the malformed names leave the file too.
  index_->record("devbox", dir_name(4), 4);
  EXPECT_EQ(file_text().find(upper), std::string::npos);

  write_file("{not json");
  ::testing::internal::CaptureStderr();
  index = index_->load();
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("tarnwick/ssh: staging index unreadable; starting empty\n"));
  ASSERT_TRUE(index);
  // Broken JSON gives an empty index, not an error, so staging and sweeping can go on.
  EXPECT_EQ(*index, RemoteStagingIndex{});
}

TEST_F(IndexFixture, ExpiredNamesTheOldest32PastTheRetentionPeriod) {
  const std::int64_t now = 10'000'000;
  // 7 x 86,400 s is 604,800 s. An entry must be older than that to expire, so one second more
  // makes the difference.
  index_->record("devbox", dir_name(1), now - 604'800);  // exactly 7 days: kept
  index_->record("devbox", dir_name(2), now - 604'801);
  index_->record("devbox", dir_name(3), now + 50);  // in the future
  // Subtracting this time from now would overflow a signed 64-bit value; the entry must still
  // count as the oldest.
  index_->record("devbox", dir_name(4), std::numeric_limits<std::int64_t>::min());
  EXPECT_THAT(index_->expired("devbox", 7, now), ElementsAre(dir_name(4), dir_name(2)));
  EXPECT_THAT(index_->expired("devbox2", 7, now), ElementsAre());

  // Recorded newest first: the 32 oldest are named, oldest first.
  for (unsigned i = 0; i < 40; ++i) index_->record("lab", dir_name(100 + i), 1000 - i);
  auto named = index_->expired("lab", 1, now);
  ASSERT_EQ(named.size(), 32u);
  EXPECT_EQ(named.front(), dir_name(139));
  EXPECT_EQ(named.back(), dir_name(108));
}

TEST_F(IndexFixture, SweepOutcomeByRunResultAndTheIndexForgetsOnlyAfterACleanSweep) {
  struct Case {
    Reply reply;
    SweepOutcome want;
  };
  // Exit 0 or 8 with unreadable counts is a protocol mismatch, not a sweep. Exit 1 is not one of
  // the script's own codes, so it is classified like a failure of the connection.
  const Case cases[] = {
      {exited(0, "\x1d\n2\n5\n1024\n"), {SweepOutcome::Swept{{2, 5, 1024}}}},
      {exited(8, "\x1d\n2\n5\n1024\n"), {SweepOutcome::Incomplete{{2, 5, 1024}}}},
      {exited(0, "\x1d\n2\n5\n"), {RemoteStageFailure{Staging::ProtocolMismatch}}},
      {exited(8, "\x1d\noops\n"), {RemoteStageFailure{Staging::ProtocolMismatch}}},
      {exited(3), {RemoteStageFailure{Staging::StagingUnsafe}}},
      {exited(255, "", "Permission denied (publickey).\r\n"),
       {RemoteStageFailure{RemoteFailureClass::AuthFailed}}},
      {testing::timed_out(), {RemoteStageFailure{RemoteFailureClass::TimedOut}}},
      {exited(1), {RemoteStageFailure{RemoteFailureClass::RemoteShellUnusable}}},
  };
  auto masters = SshMasters::create();
  for (const Case& c : cases) {
    // Folder 1 is far past the 7 days and folder 2 is staged at the very time of the sweep, so
    // only folder 1 may be sent.
    index_->record("devbox", dir_name(1), 0);
    index_->record("devbox", dir_name(2), 10'000'000);
    Runs runs(c.reply);
    auto outcome =
        sweep("devbox", 7, index_.get(), std::nullopt, *masters, 10'000'000, runs.runner());
    EXPECT_EQ(outcome, c.want) << sweep_log_line("devbox", outcome);
    ASSERT_EQ(runs.calls.size(), 1u);
    EXPECT_THAT(runs.tokens(), ElementsAre("7", dir_name(1)));
    bool swept = std::holds_alternative<SweepOutcome::Swept>(c.want.value);
    // The first entry tells whether folder 1 was forgotten. After every outcome but Swept it must
    // still be there for the next attempt.
    auto entries = index_->load()->hosts.at(host_key("devbox"));
    EXPECT_EQ(entries.front().dir, swept ? dir_name(2) : dir_name(1))
        << sweep_log_line("devbox", outcome);
    // Lets the next case start from an empty index.
    std::filesystem::remove(root_ / "data" / RemoteStagingIndexFile::kFileName);
  }

  // The last entry of a host goes with the host key.
  index_->record("devbox", dir_name(1), 0);
  Runs runs;
  (void)sweep("devbox", 7, index_.get(), std::nullopt, *masters, 10'000'000, runs.runner());
  EXPECT_EQ(index_->load()->hosts.count(host_key("devbox")), 0u);
}

TEST(Sweep, RefusalsNeverContactTheHost) {
  auto masters = SshMasters::create();
  Runs runs;
  auto run = runs.runner();
  EXPECT_EQ(sweep("-oProxyCommand=x", 7, nullptr, std::nullopt, *masters, 0, run),
            SweepOutcome{RemoteStageFailure{RemoteFailureClass::ConfigInvalid}});
  // 0 and 366 lie just outside the accepted range of 1 to 365 days.
  for (std::uint32_t days : {0u, 366u, 1000u}) {
    EXPECT_EQ(sweep("devbox", days, nullptr, std::nullopt, *masters, 0, run),
              SweepOutcome{RemoteStageFailure{Staging::ProtocolMismatch}});
  }
  // Has to come last, since after the teardown each sweep is refused and the cases above would no
  // longer show their own reason.
  masters->teardown([](const auto&, auto) { return exec::Bounded{}; });
  EXPECT_EQ(sweep("devbox", 7, nullptr, std::nullopt, *masters, 0, run),
            SweepOutcome{RemoteStageFailure{RemoteFailureClass::Unclassified}});
  EXPECT_TRUE(runs.calls.empty());
}

TEST(Sweep, WithoutAnIndexOnlyTheRetentionIsSentAndLogLinesNameTheCounts) {
  auto masters = SshMasters::create();
  Runs runs;
  // 365 is the longest period accepted. Without an index no folder names follow it.
  auto outcome = sweep("devbox", 365, nullptr, std::nullopt, *masters, 0, runs.runner());
  EXPECT_EQ(outcome, (SweepOutcome{SweepOutcome::Swept{{0, 0, 0}}}));
  EXPECT_THAT(runs.tokens(), ElementsAre("365"));
  EXPECT_THAT(runs.calls[0], ::testing::Contains("devbox"));

  EXPECT_EQ(sweep_log_line("devbox", SweepOutcome{SweepOutcome::Swept{{2, 5, 1024}}}),
            "sweep devbox: swept removed=2 dirs=5 kib=1024");
  EXPECT_EQ(sweep_log_line("devbox", SweepOutcome{SweepOutcome::Incomplete{{2, 5, 1024}}}),
            "sweep devbox: incomplete removed=2 dirs=5 kib=1024");
  // A failure of the connection is wrapped in Transport(...), while a staging failure, as in the
  // next check, stands by its bare name.
  EXPECT_EQ(
      sweep_log_line("devbox", SweepOutcome{RemoteStageFailure{RemoteFailureClass::TimedOut}}),
      "sweep devbox: Transport(TimedOut)");
  EXPECT_EQ(sweep_log_line("devbox", SweepOutcome{RemoteStageFailure{Staging::StagingUnsafe}}),
            "sweep devbox: StagingUnsafe");
}

}  // namespace
}  // namespace tarnwick::transports::ssh
