// The Recent Drops commands through the application's dispatcher, with the real core
// actor, storage worker and capture store and a "history.json" written before the start:
// the rows and their images, every refusal of a resend, a resend that starts a Drop,
// and the two deletion commands. Then the deletion answers built from extreme counts,
// and an outcome queue that closes without an answer, against a core played by the test.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <string>
#include <thread>

#include "core/actor/loop/core_msg.hpp"
#include "src/commands/drop_command_desk.hpp"
#include "src/commands/history_deletion.hpp"
#include "support/json_parse.hpp"
#include "support/one_pixel_png.hpp"
#include "support/test_folder.hpp"

namespace tarnwick::commands {
namespace {

using platform::window_shell::InvokeResult;
using testing::DropCommandDesk;
using testing::SentLog;
using Ids = std::vector<std::string>;

// A capture id the store never had, as when retention removed the image.
const std::string kRetiredCapture = "cap-00000000000000ff";

// Writes one record as it stands in "history.json". Every record shares the same dropId, time and
// result, so tests tell records apart by position and ids. The legacy names are left out when
// empty, as their presence is what makes a record count as written before ids were kept.
std::string record_json(const Ids& ids, const Ids& legacy = {}) {
  support::Json record = support::Json::object();
  record["dropId"] = "drop-1";
  record["captureIds"] = ids;
  if (!legacy.empty()) record["legacyCaptureNames"] = legacy;
  record["at"] = "2026-12-13T19:20:56.123+01:00";
  record["result"] = "delivered";
  return record.dump();
}

// Joins the records by hand, with a comma before each one but the first: two records a and b give
// [a,b], and no records give an empty list.
std::string history_of(const std::vector<std::string>& records) {
  std::string list;
  for (const auto& record : records) list += (list.empty() ? "" : ",") + record;
  return R"({"schemaVersion":1,"records":[)" + list + "]}";
}

// A desk whose history is written from the ids of `captures` images stored first.
testing::DeskOptions history_desk(int captures,
                                  std::function<std::vector<std::string>(const Ids&)> records,
                                  bool capture_session = true) {
  testing::DeskOptions options;
  options.captures_before_start = captures;
  options.capture_session = capture_session;
  // A callback, because the ids exist only once the desk has stored the images, and the history
  // text has to name them.
  options.history_json = [records = std::move(records)](const Ids& ids) {
    return history_of(records(ids));
  };
  return options;
}

// The ids the history fixture was written with, in the order they were stored.
Ids stored_ids(DropCommandDesk& desk) {
  // Collects each id at its first appearance across the records. A history of [id0, id1], [id2],
  // [id1, retired] gives id0, id1, id2, so a fixture must name its images in stored order for the
  // result to match that order. A core that does not answer gives an empty list.
  auto history = desk.core().history();
  Ids ids;
  for (const auto& record : history.value_or(std::vector<core::HistoryRecord>{})) {
    for (const auto& id : record.capture_ids) {
      if (id != kRetiredCapture && std::find(ids.begin(), ids.end(), id) == ids.end()) {
        ids.push_back(id);
      }
    }
  }
  return ids;
}

support::Json resend_args(const Ids& ids) { return support::Json::object({{"captureIds", ids}}); }

// What reached the core, without the re-validation's scan requests, which a started
// resend sends from a thread of its own.
// A resend's priority rescan runs on a thread of its own, so its requests (the remote
// scan and one per terminal) land among the command's own in any order: left out here.
SentLog core_requests(DropCommandDesk& desk) {
  // Requests logged as "other" are dropped too, so a test that compares this list cannot notice
  // them.
  SentLog sent = desk.tap().take();
  std::erase_if(sent, [](const std::string& word) {
    return word == "other" || word == "remote scan" || word.starts_with("priority ");
  });
  return sent;
}

// The whole reply is compared, so the message and the action must match to the letter.
InvokeResult capture_refusal(std::string_view message, std::string_view action) {
  return InvokeResult::rejected(support::Json::object(
      {{"category", "capture"}, {"message", message}, {"userAction", action}}));
}

// Looks at the first toast only; an empty text means that no toast is shown.
std::string toast_of(DropCommandDesk& desk) {
  const auto toasts = desk.snapshot().toasts;
  return toasts.empty() ? "" : toasts.front().message + " / " + toasts.front().user_action;
}

constexpr std::string_view kNotListed = "This Drop is no longer in Recent Drops.";
constexpr std::string_view kChooseAgain = "Choose a Drop from the updated list.";
// The action for refusals that a later try would not change: legacy records, retired images and a
// list that cannot be checked.
constexpr std::string_view kNotResendable =
    "This Drop stays in Recent Drops, but it can no longer be re-sent.";

TEST(GetRecentDrops, EachRowCarriesTheStoresAnswerForItsImages) {
  // The first row mixes a kept image with a retired one, and the second has the kept image alone,
  // so the two rows must differ in whether they can be resent.
  DropCommandDesk desk(history_desk(1, [](const Ids& ids) {
    return std::vector<std::string>{record_json({ids[0], kRetiredCapture}), record_json({ids[0]})};
  }));
  const std::string kept = stored_ids(desk).at(0);

  const InvokeResult rows = desk.call("get_recent_drops", support::Json::object());
  ASSERT_TRUE(rows.ok) << rows.value.dump();
  ASSERT_EQ(rows.value.size(), 2U);
  EXPECT_EQ(rows.value[0]["items"],
            support::Json::array({
                {{"captureId", kept}, {"availability", "available"}},
                {{"captureId", kRetiredCapture}, {"availability", "unknownCapture"}},
            }));
  // One missing image is enough to block the whole row, even though the other is available.
  EXPECT_EQ(rows.value[0]["resend"], "imagesUnavailable");
  EXPECT_EQ(rows.value[1]["resend"], "ready");
  // Both rows cost the core a single history request, as the image answers come from the store.
  EXPECT_EQ(core_requests(desk), SentLog{"history"});
}

TEST(HistoryCommands, WithoutACaptureSessionRowsAreAnsweredButNothingIsResent) {
  DropCommandDesk desk(history_desk(
      1, [](const Ids& ids) { return std::vector<std::string>{record_json({ids[0]})}; },
      /*capture_session=*/false));
  const Ids ids = stored_ids(desk);

  const InvokeResult rows = desk.call("get_recent_drops", support::Json::object());
  ASSERT_TRUE(rows.ok) << rows.value.dump();
  ASSERT_EQ(rows.value.size(), 1U);
  // The image file does exist, but without a session there is no store to vouch for it.
  EXPECT_EQ(rows.value[0]["items"][0]["availability"], "validationFailed");

  EXPECT_EQ(desk.call("resend_recent_drop", resend_args(ids)),
            capture_refusal("Tarnwick did not resend: it could not check this Drop's images.",
                            "Restart Tarnwick, then try Resend again."));
  // The refusal comes before any Drop is begun, so none is left active.
  EXPECT_EQ(desk.snapshot().active_drop, std::nullopt);
}

// Screenshots on a share that stopped answering: their looks are held on their threads
// once the desk is up. The rows mark them unreachable by the look deadline, the preview
// says why it shows none, and a resend is refused as one to try again later, unless
// another image of the Drop is gone for good.
TEST(HistoryCommands, ImagesOnAShareThatStoppedAnsweringAreUnreachable) {
  support::TestFolder share;
  const std::filesystem::path first = share.path() / "a.png";
  const std::filesystem::path second = share.path() / "b.png";
  // Real images, so nothing but the missing answer can keep them from being used.
  std::ofstream(first, std::ios::binary) << support::one_pixel_png();
  std::ofstream(second, std::ios::binary) << support::one_pixel_png();
  std::promise<void> answer;
  // Shared, because several looks may wait for the one answer at the same time, each on its own
  // thread.
  std::shared_future<void> answered = answer.get_future().share();
  // Stays false while the desk starts, so the looks that take in the two screenshots are answered.
  auto silent = std::make_shared<std::atomic<bool>>(false);

  // The ids are the stored capture's, then the two screenshots'.
  testing::DeskOptions options = history_desk(1, [](const Ids& ids) {
    return std::vector<std::string>{record_json({ids[0], ids[1]}), record_json({ids[2]}),
                                    record_json({ids[1], kRetiredCapture}), record_json({ids[0]})};
  });
  options.screenshots_before_start = {first, second};
  // Bounds how long a command waits for a held look, which keeps the test short although the looks
  // themselves wait without a limit.
  options.outside_look_deadline = std::chrono::seconds(1);
  // The trailing slash limits the hold to files inside the share. The hook owns copies of all it
  // uses, so a held thread does not depend on the test's local variables.
  options.before_outside_look = [held = share.path().string() + "/", answered,
                                 silent](const std::string& path) {
    if (*silent && path.starts_with(held)) answered.wait();
  };
  DropCommandDesk desk(options);
  const Ids ids = stored_ids(desk);
  // The later checks index by position: 0 is the stored capture, 1 and 2 are the screenshots on
  // the share.
  ASSERT_EQ(ids.size(), 3u);
  *silent = true;

  const InvokeResult rows = desk.call("get_recent_drops", support::Json::object());
  ASSERT_TRUE(rows.ok) << rows.value.dump();
  ASSERT_EQ(rows.value.size(), 4U);
  EXPECT_EQ(rows.value[0]["items"], support::Json::array({
                                        {{"captureId", ids[0]}, {"availability", "available"}},
                                        {{"captureId", ids[1]}, {"availability", "unreachable"}},
                                    }));
  // An image that did not answer may come back, so this row gets a milder state than one with an
  // image that is gone.
  EXPECT_EQ(rows.value[0]["resend"], "imagesUnreachable");
  EXPECT_EQ(rows.value[1]["items"][0]["availability"], "unreachable");
  // This row has an unreachable image and a retired one. The retired one decides, since waiting
  // would not make the Drop whole again.
  EXPECT_EQ(rows.value[2]["resend"], "imagesUnavailable");
  EXPECT_EQ(rows.value[3]["resend"], "ready");

  // The same silence reaches the preview as the lookup kind Unreachable, which has its own
  // sentence.
  EXPECT_EQ(
      desk.call("get_capture_preview", support::Json::object({{"captureId", ids[2]}})),
      rejected(shell::AppError{
          shell::AppErrorCategory::Capture,
          "Tarnwick could not show a preview because the capture file did not answer in time. It "
          "may be on a disk or network share that stopped answering.",
          "Continue only if you recognize the capture from the other Drop details; otherwise "
          "leave the current choice."}));
  // Positions in the message count from 1: ids[0] is available, so the unreachable ids[1] is image
  // 2.
  EXPECT_EQ(desk.call("resend_recent_drop", resend_args({ids[0], ids[1]})),
            capture_refusal("Tarnwick did not resend: image 2 is unavailable. The image file did "
                            "not answer in time. Its disk or network share may have stopped "
                            "answering.",
                            "Try Resend again once the disk or network share answers."));
  // Image 1 is unreachable, yet the message names image 2: an image that is gone for good goes
  // before one that may answer later, whatever their order in the list.
  EXPECT_EQ(desk.call("resend_recent_drop", resend_args({ids[1], kRetiredCapture})),
            capture_refusal("Tarnwick did not resend: image 2 is unavailable. Tarnwick no longer "
                            "keeps this image. Retention or deletion removed it.",
                            kNotResendable));
  EXPECT_EQ(desk.snapshot().active_drop, std::nullopt);
  // Releases the looks that still wait. It has to come before the desk and the share folder are
  // torn down at the end of the test.
  answer.set_value();
}

TEST(ResendRecentDrop, RefusesWhatCannotBeSentAgainAndStartsNothing) {
  // One refusal: history writes the records, asked picks the ids the page sends, and sent lists
  // the requests the core must have seen by the end.
  struct Case {
    const char* why;
    std::function<std::vector<std::string>(const Ids&)> history;
    std::function<Ids(const Ids&)> asked;
    std::string message;
    std::string_view action;
    SentLog sent;
  };
  // In each case with a non-empty list the history is asked for once, and no list contains "begin
  // drop": the refusal is settled before a Drop is started.
  const Case cases[] = {
      // Nothing to look for: the core is not asked.
      {"empty list",
       [](const Ids& ids) {
         return std::vector{record_json({ids[0], ids[1]})};
       },
       [](const Ids&) { return Ids{}; },
       std::string(kNotListed),
       kChooseAgain,
       {}},
      // The ids must match a record in order, not as a set.
      {"another order",
       [](const Ids& ids) {
         return std::vector{record_json({ids[0], ids[1]})};
       },
       [](const Ids& ids) {
         return Ids{ids[1], ids[0]};
       },
       std::string(kNotListed),
       kChooseAgain,
       {"history"}},
      // A prefix of a record's list is not that record.
      {"shorter list",
       [](const Ids& ids) {
         return std::vector{record_json({ids[0], ids[1]})};
       },
       [](const Ids& ids) { return Ids{ids[0]}; },
       std::string(kNotListed),
       kChooseAgain,
       {"history"}},
      // Every record with these ids was written before ids were kept.
      {"legacy only",
       [](const Ids& ids) { return std::vector{record_json({ids[0]}, {"shot.png"})}; },
       [](const Ids& ids) { return Ids{ids[0]}; },
       "Tarnwick did not resend: some images were recorded before Tarnwick kept image IDs.",
       kNotResendable,
       {"history"}},
      // Retention took the second image out of the store.
      {"second image retired",
       [](const Ids& ids) {
         return std::vector{record_json({ids[0], kRetiredCapture})};
       },
       [](const Ids& ids) {
         return Ids{ids[0], kRetiredCapture};
       },
       "Tarnwick did not resend: image 2 is unavailable. Tarnwick no longer keeps this image. "
       "Retention or deletion removed it.",
       kNotResendable,
       {"history"}},
      // A list that names one image twice is no bundle: position 1 cannot be checked.
      {"repeated image",
       [](const Ids& ids) {
         return std::vector{record_json({ids[0], ids[0]})};
       },
       [](const Ids& ids) {
         return Ids{ids[0], ids[0]};
       },
       "Tarnwick did not resend: image 1 is unavailable. Tarnwick could not check this image.",
       kNotResendable,
       {"history"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Each case needs a desk of its own, because the history is written before the core starts.
    DropCommandDesk desk(history_desk(2, c.history));
    // A history that names a single stored image yields one id here. The list is then filled up to
    // two, so that an asked callback may use ids[1] in any case.
    Ids ids = stored_ids(desk);
    while (ids.size() < 2) ids.push_back(kRetiredCapture);
    // Empties the log, so that the later comparison covers the resend alone.
    desk.tap().take();

    EXPECT_EQ(desk.call("resend_recent_drop", resend_args(c.asked(ids))),
              capture_refusal(c.message, c.action));
    EXPECT_EQ(core_requests(desk), c.sent);
    EXPECT_EQ(desk.snapshot().active_drop, std::nullopt);
  }
}

TEST(ResendRecentDrop, AnEqualLaterRecordWithoutLegacyNamesMakesItResendable) {
  DropCommandDesk desk(history_desk(1, [](const Ids& ids) {
    // Both records name the same image, and only the first carries a legacy name. The search must
    // not stop at the first match, or this resend would be refused as "legacy only" is above.
    return std::vector{record_json({ids[0]}, {"shot.png"}), record_json({ids[0]})};
  }));
  const Ids ids = stored_ids(desk);
  // A started resend needs a window with this label; without it the Drop is cancelled again, as
  // the next test shows.
  platform::window_shell::WindowConfig hud;
  hud.label = "hud";
  ASSERT_TRUE(desk.app().build_window(hud).has_value());
  desk.tap().take();

  // A started resend answers null; what became of it shows in the snapshot.
  EXPECT_EQ(desk.call("resend_recent_drop", resend_args(ids)), InvokeResult::resolved(nullptr));
  EXPECT_EQ(core_requests(desk), (SentLog{"history", "begin drop"}));
  const auto drop = desk.snapshot().active_drop;
  ASSERT_TRUE(drop.has_value());
  // The new Drop carries the record's ids in the record's order.
  EXPECT_EQ(drop->context_bundle.capture_ids(), ids);
  EXPECT_EQ(toast_of(desk), "");
}

TEST(ResendRecentDrop, WithoutAHudWindowTheStartedDropIsCancelledAndAToastSaysSo) {
  DropCommandDesk desk(history_desk(2, [](const Ids& ids) {
    return std::vector{record_json({ids[0], ids[1]})};
  }));
  const Ids ids = stored_ids(desk);
  desk.tap().take();

  // Still resolves with null, although no Drop survives: this failure is told by a toast and not
  // by the command's answer.
  EXPECT_EQ(desk.call("resend_recent_drop", resend_args(ids)), InvokeResult::resolved(nullptr));
  // The order matters: the Drop is begun before the window is found missing, so it has to be
  // cancelled before the toast is shown.
  EXPECT_EQ(core_requests(desk), (SentLog{"history", "begin drop", "cancel", "show toast"}));
  EXPECT_EQ(desk.snapshot().active_drop, std::nullopt);
  EXPECT_EQ(toast_of(desk), "Tarnwick could not open the HUD for this resend. / Try Resend again.");
}

TEST(ResendRecentDrop, WhileAnotherDropRunsOnlyAToastTellsAndTheHistoryStays) {
  DropCommandDesk desk(
      history_desk(1, [](const Ids& ids) { return std::vector{record_json({ids[0]})}; }));
  const Ids ids = stored_ids(desk);
  // Uses a fresh image that the history does not name, so the running Drop cannot be mistaken for
  // the resent one.
  const std::string running = desk.begin_drop({desk.add_capture()});
  // Taken after the running Drop began, so the comparison at the end shows only what the resend
  // did.
  const auto history = desk.core().history();
  desk.tap().take();

  EXPECT_EQ(desk.call("resend_recent_drop", resend_args(ids)), InvokeResult::resolved(nullptr));
  // The begin is sent and turned down by the core. No cancel may follow, because the active Drop
  // belongs to someone else.
  EXPECT_EQ(core_requests(desk), (SentLog{"history", "begin drop", "show toast"}));
  ASSERT_TRUE(desk.snapshot().active_drop.has_value());
  // The same id as before: the running Drop was neither replaced nor ended.
  EXPECT_EQ(desk.snapshot().active_drop->drop_id, running);
  EXPECT_EQ(toast_of(desk),
            "Tarnwick did not resend: another drop is already under way. / Finish or cancel that "
            "drop, then try again.");
  EXPECT_EQ(desk.core().history(), history);
}

TEST(HistoryCommands, AnUnansweredCoreIsOffline) {
  DropCommandDesk desk(
      history_desk(1, [](const Ids& ids) { return std::vector{record_json({ids[0]})}; }));
  const Ids ids = stored_ids(desk);
  // From here on these requests get no reply. Each of the four commands below depends on one of
  // them and must report the same core_offline error.
  desk.tap().drop_unanswered({"history", "plan deletion", "delete history"});
  const InvokeResult offline = testing::rejected(shell::AppError::core_offline());
  const support::Json all = support::Json::object({{"request", {{"kind", "all"}}}});

  EXPECT_EQ(desk.call("get_recent_drops", support::Json::object()), offline);
  EXPECT_EQ(desk.call("resend_recent_drop", resend_args(ids)), offline);
  EXPECT_EQ(desk.call("plan_history_deletion", all), offline);
  EXPECT_EQ(desk.call("delete_history", all), offline);
}

TEST(HistoryDeletion, PlansThenDeletesEveryRecordAndItsImages) {
  DropCommandDesk desk(history_desk(2, [](const Ids& ids) {
    // The first image is in both records, so the records name three images while only two files
    // exist.
    return std::vector{record_json({ids[0]}), record_json({ids[0], ids[1]})};
  }));
  const Ids ids = stored_ids(desk);
  // Sizes and paths are gathered before the deletion, since the files are gone afterwards.
  std::uint64_t bytes = 0;
  std::vector<std::filesystem::path> files;
  for (const auto& id : ids) {
    files.push_back(desk.capture_path(id));
    bytes += std::filesystem::file_size(files.back());
  }
  const support::Json all = support::Json::object({{"request", {{"kind", "all"}}}});

  // Plan and deletion get the same request, so the counts of one can be held against the other.
  const InvokeResult plan = desk.call("plan_history_deletion", all);
  ASSERT_TRUE(plan.ok) << plan.value.dump();
  EXPECT_EQ(plan.value["records"], 2);
  EXPECT_EQ(plan.value["missingRecords"], 0);
  // Counts files, not mentions: the image shared by both records counts once, giving 2 and not 3.
  EXPECT_EQ(plan.value["images"], 2);
  // The shared image's size is added once as well, matching the sum over the distinct ids.
  EXPECT_EQ(plan.value["bytes"], bytes);
  EXPECT_EQ(plan.value["protectedKept"], 0);
  EXPECT_EQ(plan.value["root"], (desk.cache_dir() / "captures").string());
  EXPECT_EQ(desk.core().history()->size(), 2U) << "a plan deletes nothing";

  const InvokeResult done = desk.call("delete_history", all);
  // Compares the full answer, so an extra or missing field fails the test as well as a wrong
  // count.
  EXPECT_EQ(done, InvokeResult::resolved(*support::parse_json(
                      R"({"recordsDeleted":2,"imagesDeleted":2,"imagesFailed":0,)"
                      R"("imagesSkipped":0,"historySaved":true,"indexSaveFailed":false,)"
                      R"("storeReachable":true})")));
  // The rows are asked for again to show that the core's own history is empty, not only the store.
  EXPECT_EQ(desk.call("get_recent_drops", support::Json::object()),
            InvokeResult::resolved(support::Json::array()));
  for (const auto& file : files) EXPECT_FALSE(std::filesystem::exists(file)) << file;
}

TEST(HistoryDeletion, TheCoresRefusalArrivesAsACaptureErrorWithItsSentencesUnchanged) {
  DropCommandDesk desk(
      history_desk(1, [](const Ids& ids) { return std::vector{record_json({ids[0]})}; }));
  // Any active Drop blocks the deletion, even one whose image is not in the history.
  desk.begin_drop({desk.add_capture()});

  EXPECT_EQ(
      desk.call("delete_history", support::Json::object({{"request", {{"kind", "all"}}}})),
      capture_refusal("Nothing was deleted.", "Finish or cancel the current Drop, then delete."));
  // The record is still there, so the refusal left the history whole.
  EXPECT_EQ(desk.core().history()->size(), 1U);
}

TEST(HistoryDeletionAnswers, CountsSaturateAt32BitsAndBytesStayWhole) {
  // 2^40 is 1099511627776, far above the largest 32-bit count, 4294967295.
  constexpr std::uint64_t kBig = 1ULL << 40;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // Only the receiver is needed to fill the struct. No worker answers it, because the outcome
  // below is written by hand.
  core::HistoryDeletionStarted started{core::DeletionTicket::make().second, kBig, kBig + 1, 7};
  core::CaptureDeletionOutcome outcome;
  outcome.root = "/cache/captures";
  outcome.oldest_created_at = "2026-01-01T00:00:00.000+00:00";
  // 2^32, one more than fits in 32 bits, so it must come out as 4294967295.
  outcome.images_planned = 4'294'967'296;
  outcome.bytes = kBig + 5;
  // The largest count that still fits; it must pass through unchanged.
  outcome.protected_kept = 4'294'967'295;
  // Together with the 5 below this makes 2^64 + 3, which would wrap round to 3 if it were added
  // without a check.
  outcome.deleted = kMax - 1;
  outcome.already_missing = 5;  // the sum overflows 64 bits
  outcome.failed = kBig;
  outcome.not_attempted = 3;
  outcome.store_reachable = true;
  outcome.history_saved = false;

  // The bytes come out whole as 2^40 + 5 = 1099511627781, while the counts stop at the 32-bit
  // limit. The newest time was not set and becomes null.
  EXPECT_EQ(history::preview_of(started, outcome).to_json(),
            *support::parse_json(
                R"({"records":4294967295,"missingRecords":4294967295,"images":4294967295,)"
                R"("bytes":1099511627781,"oldestCreatedAt":"2026-01-01T00:00:00.000+00:00",)"
                R"("newestCreatedAt":null,"sharedKept":7,"protectedKept":4294967295,)"
                R"("root":"/cache/captures"})"));
  const core::HistoryDeletionResult result = history::result_of(started, outcome);
  // Limited in two stages: the sum stops at the 64-bit maximum here, and to_json then cuts it to
  // the 32-bit one.
  EXPECT_EQ(result.images_deleted, kMax);
  EXPECT_EQ(
      result.to_json(),
      *support::parse_json(R"({"recordsDeleted":4294967295,"imagesDeleted":4294967295,)"
                           R"("imagesFailed":4294967295,"imagesSkipped":3,"historySaved":false,)"
                           R"("indexSaveFailed":false,"storeReachable":true})"));
}

TEST(HistoryDeletionAnswers, AnOutcomeQueueClosedWithoutAnswerIsRefused) {
  // No core actor runs behind this queue; the test takes the message out and answers it itself.
  auto queue = std::make_shared<core::CoreQueue>(4);
  const core::CoreHandle core(queue);
  support::FakeClock clock(support::WallInstant{}, std::chrono::seconds(0));
  std::optional<shell::CommandReply> reply;
  // On a thread of its own, because the deletion waits for replies that the test has yet to send.
  std::jthread command([&] {
    reply = history::run_history_deletion(core, clock, core::HistoryDeletionRequest{},
                                          history::DeletionMode::Delete);
  });
  auto message = queue->receive();
  ASSERT_TRUE(message.has_value());
  // Points into message, which must therefore stay in place until the reply is sent.
  auto* deletion = std::get_if<core::msg::DeleteHistory>(&*message);
  ASSERT_NE(deletion, nullptr);
  {
    // The storage worker's ticket goes away unanswered.
    auto [ticket, receiver] = core::DeletionTicket::make();
    // The deletion counts as started with one record, but the ticket goes out of scope at the end
    // of this block. That closes the receiver the command is waiting on.
    deletion->reply.send(core::HistoryDeletionStarted{std::move(receiver), 1, 0, 0});
  }
  // The command thread writes reply, so it may be read only after the join.
  command.join();
  ASSERT_TRUE(reply.has_value());
  // The closed queue ends the wait and becomes a refusal that invites another try, not the
  // core_offline error, since the core did answer.
  EXPECT_EQ(
      reply->result,
      capture_refusal("Tarnwick could not start the deletion. Nothing was deleted.", "Try again."));
}

}  // namespace
}  // namespace tarnwick::commands
