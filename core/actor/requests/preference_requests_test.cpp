/*
 * The tests call the history deletion with a stored retention of seven days and inspect the reply,
 * the settings and the jobs queued for the store. No store runs behind the queue, so what is
 * checked is the planning: which requests are refused, which work is handed over and in what
 * order. The execute flag separates a preview from the real change.
 */
#include <gtest/gtest.h>

#include "core/actor/loop/core_state_fixture.hpp"

namespace tarnwick::core {
namespace {

using testing::CoreStateFixture;

const support::Iso8601Instant kNow = "2024-05-01T10:00:00.000+00:00";

// Only the presence of a Drop matters to the deletion; the remaining fields just make it complete.
ActiveDrop drop_in_flight() {
  return ActiveDrop{"drop-1",
                    *ContextBundle::try_from_items({ContextBundleItem::available("cap-1")}),
                    std::nullopt,
                    DropStage::Captured,
                    0,
                    {},
                    std::nullopt,
                    std::nullopt,
                    std::nullopt};
}

struct HistoryDeletionTest : ::testing::Test, CoreStateFixture {
  // Seven days is the starting point that the cases below measure "shorter", "longer" and
  // "changed" against.
  HistoryDeletionTest() { state.snapshot.settings.retention_days = RetentionDays{7, false}; }

  // Takes the new value first and then the value the caller believes to be stored.
  HistoryDeletionReply retention(std::uint16_t days, std::uint16_t from, bool execute) {
    return state.start_history_deletion(
        HistoryDeletionRequest{HistoryDeletionRequest::Retention{days, from}}, kNow, execute, cell);
  }
};

TEST_F(HistoryDeletionTest, RefusalsChangeNothingAndSayWhatHappenedThenWhatToDo) {
  struct Case {
    HistoryDeletionRequest request;
    bool drop_in_flight;
    HistoryDeletionRefusal refusal;
  };
  using R = HistoryDeletionRequest;
  // The days 0 and 366 lie just outside the range, and 14 contradicts the stored 7. The empty
  // selection appears twice to fix the order of the checks: during a Drop, the Drop is the reason
  // given, and only without one is the empty choice named.
  const Case cases[] = {
      {R{R::Retention{0, 7}}, false, HistoryDeletionRefusal::retention_out_of_range()},
      {R{R::Retention{366, 7}}, false, HistoryDeletionRefusal::retention_out_of_range()},
      {R{R::Retention{3, 14}}, false, HistoryDeletionRefusal::retention_changed()},
      {R{R::Retention{3, 7}}, true, HistoryDeletionRefusal::drop_in_flight()},
      {R{R::Records{}}, true, HistoryDeletionRefusal::drop_in_flight()},
      {R{R::Records{}}, false, HistoryDeletionRefusal::nothing_chosen()},
  };
  for (const auto& c : cases) {
    if (c.drop_in_flight) {
      state.snapshot.active_drop = drop_in_flight();
    } else {
      // The state is shared by the cases, so the Drop of an earlier one has to be cleared.
      state.snapshot.active_drop.reset();
    }
    // Executes for real, so the untouched settings and the empty queue are the work of the refusal
    // and not of a preview.
    const auto reply = state.start_history_deletion(c.request, kNow, true, cell);
    ASSERT_TRUE(std::holds_alternative<HistoryDeletionRefusal>(reply));
    EXPECT_EQ(std::get<HistoryDeletionRefusal>(reply), c.refusal);
    EXPECT_TRUE(take_store_jobs().empty());
    EXPECT_EQ(state.snapshot.settings.retention_days, (RetentionDays{7, false}));
  }
  EXPECT_EQ(HistoryDeletionRefusal::drop_in_flight().message, "Nothing was deleted.");
  EXPECT_EQ(HistoryDeletionRefusal::drop_in_flight().user_action,
            "Finish or cancel the current Drop, then delete.");
}

TEST_F(HistoryDeletionTest, AShortenedRetentionIsPlannedThenSavedThroughTheSettings) {
  // The preview only plans.
  ASSERT_TRUE(std::holds_alternative<HistoryDeletionStarted>(retention(3, 7, false)));
  // A preview also reaches the store, as a job that is marked not to execute.
  auto jobs = take_store_jobs();
  ASSERT_EQ(jobs.size(), 1u);
  const auto* planned = std::get_if<persist::DeleteCaptures>(&jobs[0].request);
  ASSERT_NE(planned, nullptr);
  EXPECT_FALSE(planned->work.execute);
  EXPECT_EQ(state.snapshot.settings.retention_days.days, 7u);

  const auto before = published_revision();
  ASSERT_TRUE(std::holds_alternative<HistoryDeletionStarted>(retention(3, 7, true)));
  jobs = take_store_jobs();
  // The order is part of the check: the deletion is queued first and the settings follow, so the
  // new value is not saved for a deletion that never started.
  ASSERT_EQ(jobs.size(), 2u);
  const auto* deletion = std::get_if<persist::DeleteCaptures>(&jobs[0].request);
  ASSERT_NE(deletion, nullptr);
  EXPECT_TRUE(deletion->work.execute);
  // A deletion by age leaves the records alone, so it carries no history document.
  EXPECT_FALSE(deletion->work.history.has_value());
  const CaptureDeletionScope older{CaptureDeletionScope::OlderThan{RetentionDays{3, false}}};
  EXPECT_EQ(deletion->work.scope, older);
  const auto* save = std::get_if<persist::SaveSettings>(&jobs[1].request);
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(save->settings.retention_days, (RetentionDays{3, false}));
  EXPECT_GT(published_revision(), before);
  EXPECT_EQ(cell.read().value->settings.retention_days.days, 3u);
}

TEST_F(HistoryDeletionTest, ALongerRetentionIsSavedEvenDuringADropAndDeletesNothing) {
  // A shorter retention would be refused at this point; thirty days against seven is not, because
  // it deletes nothing.
  state.snapshot.active_drop = drop_in_flight();
  auto reply = retention(30, 7, true);
  ASSERT_TRUE(std::holds_alternative<HistoryDeletionStarted>(reply));
  auto& started = std::get<HistoryDeletionStarted>(reply);
  // Reported as a whole deletion of nothing: the store counts as reached.
  CaptureDeletionOutcome nothing;
  nothing.store_reachable = true;
  // The outcome can be received at once although no store ran: the request answered its own ticket
  // before it returned.
  EXPECT_EQ(started.outcome.try_receive(), nothing);
  EXPECT_EQ(started.removed_records + started.missing_records + started.shared_kept, 0u);
  const auto jobs = take_store_jobs();
  // The single job is the settings save; no deletion was queued beside it.
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<persist::SaveSettings>(jobs[0].request));

  // The same value again saves nothing; a normalised stored value chosen again is saved.
  state.save_retention(RetentionDays{30, false}, cell);
  EXPECT_TRUE(take_store_jobs().empty());
  state.snapshot.settings.retention_days = RetentionDays{7, true};
  // The number of days is the same, but the second member differs, and that is enough for the
  // values to count as different.
  state.save_retention(RetentionDays{7, false}, cell);
  EXPECT_EQ(take_store_jobs().size(), 1u);
}

}  // namespace
}  // namespace tarnwick::core
