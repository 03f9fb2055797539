#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <utility>

#include "core/actor/loop/core_state_fixture.hpp"

namespace tarnwick::core {
namespace {

using testing::CoreStateFixture;
using testing::failed;

struct PortDispatchTest : ::testing::Test, CoreStateFixture {
  PortRequestToken queued_token(const PortDispatch& dispatch) {
    const auto* queued = std::get_if<PortDispatch::Queued>(&dispatch.value);
    EXPECT_NE(queued, nullptr);
    return queued ? queued->token : 0;
  }
  Settings settings_with_sort(bool recent_first) {
    Settings settings = state.snapshot.settings;
    settings.sort_recent_first = recent_first;
    return settings;
  }
};

TEST_F(PortDispatchTest, QueuedJobsCarryTheTokenAndTheRevisionOfTheHandOver) {
  state.publish(cell);
  state.publish(cell);
  auto first = state.dispatch_port_request(persist::CheckDurability{});
  auto second = state.dispatch_port_request(persist::PinCaptures{{"c1", "c2"}, "drop-3"});
  EXPECT_EQ(first, (PortDispatch{PortDispatch::Queued{0, 2}}));
  EXPECT_EQ(second, (PortDispatch{PortDispatch::Queued{1, 2}}));
  auto jobs = take_store_jobs();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].token, 0u);
  EXPECT_EQ(jobs[0].revision, 2u);
  EXPECT_EQ(kind_of(jobs[0].request), StoreJobKind::CheckDurability);
  EXPECT_EQ(jobs[1].request, PersistRequest(persist::PinCaptures{{"c1", "c2"}, "drop-3"}));
  EXPECT_EQ(port_request_token_text(jobs[1].token), "port-request-1");
}

TEST_F(PortDispatchTest, AFullQueueRaisesTheKindsEntryAndDoesNotUseUpTheToken) {
  fill_store_queue();
  const std::size_t health_before = state.snapshot.health.size();
  auto dispatch = state.dispatch_port_request(persist::SaveSettings{state.snapshot.settings});
  EXPECT_EQ(dispatch, (PortDispatch{PortDispatch::QueueFull{}}));
  ASSERT_EQ(state.snapshot.health.size(), health_before + 1);
  const HealthEntry& entry = state.snapshot.health.back();
  EXPECT_EQ(entry.kind, HealthKind::StorageWriteFailed);
  EXPECT_EQ(entry.message,
            "Tarnwick could not pass your change to its storage, so it was not saved.");
  EXPECT_FALSE(entry.file_name || entry.backup_path || entry.transport || entry.last_success_at);
  // The entry's failure toast shows.
  ASSERT_EQ(state.snapshot.toasts.size(), 1u);
  EXPECT_EQ(state.snapshot.toasts[0].message, entry.message);

  // The next job that fits takes the token the dropped one would have had.
  ports.store->try_receive();
  EXPECT_EQ(queued_token(state.dispatch_port_request(persist::CheckDurability{})),
            StorePort::kQueueCapacity);
}

// The same problem again is the same cause: listed and told once, however often a Drop
// meets it.
TEST_F(PortDispatchTest, AClosedQueueRaisesTheKindsEntryOnceHoweverOftenItIsMet) {
  ports.store->close();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(state.dispatch_port_request(persist::SaveHistory{}),
              (PortDispatch{PortDispatch::QueueClosed{}}));
  }
  ASSERT_EQ(state.snapshot.health.size(), 1u);
  EXPECT_EQ(state.snapshot.health[0].user_action,
            "The Drop result is unchanged. This Drop may be missing from Recent Drops after "
            "Tarnwick restarts. Check storage access and free space; the next Drop saves History "
            "again.");
  EXPECT_EQ(state.snapshot.toasts.size(), 1u);
  EXPECT_EQ(state.tokens.peek(), 0u);
  // Dismissed, the next one is listed again, with a new id.
  const std::uint64_t first = state.snapshot.health[0].id;
  ASSERT_TRUE(state.dismiss_health_entry(first, cell));
  state.dispatch_port_request(persist::SaveHistory{});
  ASSERT_EQ(state.snapshot.health.size(), 1u);
  EXPECT_LT(first, state.snapshot.health[0].id);
}

// Without its data folder, a save of something the user changed or did is told as not
// kept, with why the folder was refused; the refused folder's own entry is the one entry of
// that cause, however many saves meet it. The refusal may be unknown (empty): the remedy is
// then the general one.
TEST_F(PortDispatchTest, AClosedQueueOfARefusedDataFolderTellsTheChangeIsNotKeptAndWhy) {
  constexpr std::string_view kThen =
      " Then start Tarnwick again; until then, a change lasts only while Tarnwick runs.";
  struct Case {
    const char* why;
    std::string refusal;
    PersistRequest request;
    std::string message;  // of the change not kept; empty: nothing of the user's to keep
    std::string user_action;
  };
  const Case cases[] = {
      {"a settings save, the refusal known", "The folder /a may be written by every account.",
       persist::SaveSettings{},
       "Your change is not kept: Tarnwick does not use its data folder, so it saves nothing this "
       "session.",
       "The folder /a may be written by every account." + std::string(kThen)},
      {"a History save", "Why.", persist::SaveHistory{},
       "This Drop's History record is not kept: Tarnwick does not use its data folder, so it "
       "saves nothing this session.",
       "Why." + std::string(kThen)},
      {"a designation save, the refusal unknown", "", persist::SaveAliases{},
       "Your agent choice is not kept: Tarnwick does not use its data folder, so it saves "
       "nothing this session.",
       "Check that the Tarnwick data folder is reachable." + std::string(kThen)},
      // Nothing the user changed.
      {"the durability question", "Why.", persist::CheckDurability{}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    CoreStateFixture fresh;
    fresh.state.push_storage_degradation({StorageDegradation::Unavailable{c.refusal}});
    fresh.ports.store->close();
    const std::vector<HealthEntry> cause = fresh.state.snapshot.health;
    ASSERT_EQ(cause.size(), 1u);
    EXPECT_EQ(cause[0].kind, HealthKind::StorageUnavailable);
    for (int i = 0; i < 2; ++i) {
      const PortDispatch dispatch = fresh.state.dispatch_port_request(c.request);
      const auto* closed = std::get_if<PortDispatch::QueueClosed>(&dispatch.value);
      ASSERT_NE(closed, nullptr);
      EXPECT_EQ(fresh.state.snapshot.health, cause);
      if (c.message.empty()) {
        EXPECT_EQ(closed->not_kept, std::nullopt);
        continue;
      }
      ASSERT_TRUE(closed->not_kept);
      EXPECT_EQ(closed->not_kept->message, c.message);
      EXPECT_EQ(closed->not_kept->user_action, c.user_action);
      EXPECT_EQ(not_kept_refusal(dispatch), refused(c.message, c.user_action));
    }
    // The cause's entry, once dismissed, is listed again by the next save that meets it.
    ASSERT_TRUE(fresh.state.dismiss_health_entry(cause[0].id, fresh.cell));
    fresh.state.dispatch_port_request(c.request);
    ASSERT_EQ(fresh.state.snapshot.health.size(), 1u);
    EXPECT_EQ(fresh.state.snapshot.health[0].message, cause[0].message);
    EXPECT_EQ(fresh.state.snapshot.health[0].user_action, cause[0].user_action);
  }
}

// A save that found the data folder removed while the run went on: its failure is the
// cause's entry, and every later save is answered as not kept, saying so, without being
// handed to storage.
TEST_F(PortDispatchTest, ASaveThatFoundTheDataFolderRemovedEndsTheKeepingOfChanges) {
  const auto token = queued_token(state.dispatch_port_request(persist::SaveSettings{}));
  PortOutcome removed = failed(PortOutcome::Kind::NotSaved, "settings.json: the folder is gone");
  removed.data_folder_removed = true;
  state.apply_port_report(token, 0, removed, cell);
  take_store_jobs();
  const std::vector<HealthEntry> cause = state.snapshot.health;
  ASSERT_EQ(cause.size(), 1u);
  EXPECT_EQ(cause[0].message, "settings.json: the folder is gone");

  const PortDispatch later = state.dispatch_port_request(persist::SaveSettings{});
  EXPECT_EQ(not_kept_refusal(later),
            refused("Your change is not kept: Tarnwick does not use its data folder, so it saves "
                    "nothing this session.",
                    "The data folder was removed while Tarnwick was running, and Tarnwick makes it "
                    "anew only when it starts. Then start Tarnwick again; until then, a change "
                    "lasts only while Tarnwick runs."));
  EXPECT_TRUE(take_store_jobs().empty());
  EXPECT_EQ(state.snapshot.health, cause);
  // Dismissed, it stays dismissed: the start's entry does not stand in for it.
  ASSERT_TRUE(state.dismiss_health_entry(cause[0].id, cell));
  state.dispatch_port_request(persist::SaveHistory{});
  EXPECT_TRUE(state.snapshot.health.empty());
}

TEST(StoreJobTexts, EveryKindHasItsOwnMessageAndAnAction) {
  std::set<std::string_view> messages;
  for (std::size_t k = 0; k < kStoreJobKindCount; ++k) {
    const auto texts = not_queued_texts(static_cast<StoreJobKind>(k));
    EXPECT_FALSE(texts.user_action.empty());
    messages.insert(texts.message);
  }
  EXPECT_EQ(messages.size(), kStoreJobKindCount);
  EXPECT_EQ(not_queued_texts(StoreJobKind::SaveAliases).user_action,
            not_queued_texts(StoreJobKind::SaveSettings).user_action);
}

TEST_F(PortDispatchTest, AFailedSaveIsReportedAfterLaterPublishesUnlessALaterSaveWasQueued) {
  // A failure answered after an unrelated publish still shows: nothing newer was saved.
  const auto first = queued_token(state.dispatch_port_request(persist::SaveSettings{}));
  state.publish(cell);
  ToastRequest notice{"Copied.", "", {}, false, 3, ToastOutcome::Success};
  state.push_toast(notice, cell);
  state.apply_port_report(first, 0, failed(PortOutcome::Kind::NotSaved, "settings.json failed"),
                          cell);
  ASSERT_EQ(state.snapshot.health.size(), 1u);
  EXPECT_EQ(state.snapshot.health[0].message, "settings.json failed");
  EXPECT_EQ(state.snapshot.health[0].user_action, failure_user_action(PortOutcome::Kind::NotSaved));
  EXPECT_EQ(published_revision(), state.snapshot.revision);

  // With a later settings save queued, the earlier failure is moot.
  const std::uint64_t revision = state.snapshot.revision;
  const auto older = queued_token(state.dispatch_port_request(persist::SaveSettings{}));
  const auto aliases = queued_token(state.dispatch_port_request(persist::SaveAliases{}));
  queued_token(state.dispatch_port_request(persist::SaveSettings{}));
  state.apply_port_report(older, revision, failed(PortOutcome::Kind::NotSaved, "old"), cell);
  EXPECT_EQ(state.snapshot.health.size(), 1u);
  EXPECT_EQ(state.store_statistics.superseded, 1u);
  // Only a save of the same document supersedes: the aliases failure shows.
  state.apply_port_report(aliases, revision, failed(PortOutcome::Kind::NotSaved, "aliases"), cell);
  EXPECT_EQ(state.snapshot.health.size(), 2u);
  EXPECT_EQ(state.store_statistics.superseded, 1u);
}

TEST_F(PortDispatchTest, ReportsThatMatchNothingAreDropped) {
  const auto history = queued_token(state.dispatch_port_request(persist::SaveHistory{}));
  const auto broken = failed(PortOutcome::Kind::HistoryNotSaved, "history failed");

  // A revision newer than the state's: dropped, the entry stays.
  state.apply_port_report(history, 5, broken, cell);
  EXPECT_TRUE(state.outstanding.contains(history));
  // A token that was never handed out.
  state.apply_port_report(history + 10, 0, broken, cell);
  // A scan's token: dropped and the scan stays outstanding.
  const auto scan = state.mint_token();
  state.outstanding.insert_or_assign(scan, OutstandingRequest{OutstandingRequest::Scan{}});
  state.apply_port_report(scan, 0, broken, cell);
  EXPECT_TRUE(state.outstanding.contains(scan));
  // A revision other than the recorded one: dropped and forgotten.
  state.publish(cell);
  state.apply_port_report(history, 1, broken, cell);
  EXPECT_FALSE(state.outstanding.contains(history));
  EXPECT_TRUE(state.snapshot.health.empty());
  EXPECT_EQ(state.store_statistics.stale, 4u);
}

TEST_F(PortDispatchTest, AHistoryFailureShowsHoweverManyPublishesCameBetween) {
  const auto history = queued_token(state.dispatch_port_request(persist::SaveHistory{}));
  const auto done = queued_token(state.dispatch_port_request(persist::SaveHistory{}));
  for (int i = 0; i < 3; ++i) state.publish(cell);
  state.apply_port_report(done, 0, PortOutcome::done(), cell);
  EXPECT_TRUE(state.snapshot.health.empty());
  EXPECT_EQ(published_revision(), 3u);  // Done publishes nothing
  state.apply_port_report(history, 0, failed(PortOutcome::Kind::HistoryNotSaved, "h"), cell);
  ASSERT_EQ(state.snapshot.health.size(), 1u);
  EXPECT_EQ(published_revision(), 4u);
}

// A save in place whose folder was not flushed is told as saved on the entry and on its
// toast, with what a power loss may take back: for a setting as for a Drop's history.
TEST_F(PortDispatchTest, ASaveWhoseFolderWasNotFlushedIsToldAsSaved) {
  const auto settings = queued_token(state.dispatch_port_request(persist::SaveSettings{}));
  const auto history = queued_token(state.dispatch_port_request(persist::SaveHistory{}));
  for (const auto& [token, file] :
       {std::pair{settings, "settings.json"}, {history, "history.json"}}) {
    const std::string message = std::string("Tarnwick saved ") + file +
                                ", but could not flush the data folder to disk afterwards: "
                                "Input/output error.";
    state.apply_port_report(token, 0, failed(PortOutcome::Kind::SavedNotFlushed, message), cell);
    ASSERT_FALSE(state.snapshot.health.empty());
    const HealthEntry& entry = state.snapshot.health.back();
    EXPECT_EQ(entry.message, message);
    EXPECT_EQ(entry.user_action,
              "What was saved is in place and in use, but it may not survive a power loss or a "
              "system crash. Check the disk that holds the Tarnwick data folder; each later save "
              "flushes the folder again.");
    ASSERT_FALSE(state.snapshot.toasts.empty());
    EXPECT_EQ(state.snapshot.toasts.front().message, message);
  }
  EXPECT_EQ(state.snapshot.health.size(), 2u);
}

TEST_F(PortDispatchTest, ALateDurabilityFailureRecordsTheUpdateProblem) {
  const auto check = queued_token(state.dispatch_port_request(persist::CheckDurability{}));
  state.apply_port_report(check, 0, failed(PortOutcome::Kind::NotSaved, "not durable"), cell);
  ASSERT_EQ(state.snapshot.health.size(), 1u);
  EXPECT_EQ(state.snapshot.health[0].kind, HealthKind::UpdaterFailed);
  EXPECT_EQ(state.snapshot.health[0].message,
            "A delayed updater durability acknowledgement failed; no update was installed.");
  EXPECT_TRUE(state.snapshot.toasts.empty());
}

TEST_F(PortDispatchTest, ThePendingCommitIsAnsweredByItsDurabilityCheck) {
  for (bool durable : {true, false}) {
    state.update_policy = updater::Policy{};
    state.update_policy.enabled = true;
    state.update_policy.generation = 4;
    state.update_policy.state = updater::Committed{};
    const auto check = queued_token(state.dispatch_port_request(persist::CheckDurability{}));
    auto [reply, answer] = support::OneShot<bool>::make();
    state.pending_commit = PendingCommit{4, check, std::move(reply)};
    const auto revision = state.snapshot.revision;
    state.apply_port_report(
        check, revision,
        durable ? PortOutcome::done() : failed(PortOutcome::Kind::NotSaved, "not durable"), cell);
    EXPECT_EQ(answer.wait(), durable);
    EXPECT_FALSE(state.pending_commit.has_value());
    EXPECT_EQ(std::holds_alternative<updater::Committed>(state.update_policy.state), durable);
    EXPECT_TRUE(state.snapshot.health.empty());
    EXPECT_EQ(published_revision(), revision);  // nothing published
  }
}

using PortDispatchDeathTest = PortDispatchTest;

TEST_F(PortDispatchDeathTest, TheLastTokenStopsTheProgram) {
  state.tokens = IdCounter("port request tokens are strictly increasing and never reused",
                           std::numeric_limits<std::uint64_t>::max());
  EXPECT_DEATH(state.dispatch_port_request(persist::CheckDurability{}),
               "port request tokens are strictly increasing and never reused");
}

}  // namespace
}  // namespace tarnwick::core
