// Requests from the pages reached through the handle, with the actor on its own thread:
// the prompt library, the session queries, the environment standing and slot
// assignment. The test stands in for the storage worker and the tmux scan lane.

#include <gtest/gtest.h>

#include "core/actor/loop/running_core_fixture.hpp"

namespace tarnwick::core {
namespace {

using testing::kDefaultSocket;

struct RequestsCore : testing::RunningCore {
  RequestsCore() : RunningCore(testing::tmux_lane_boot()) {}

  // Reads the published snapshot directly instead of asking the actor, so comparing two values
  // shows whether anything was published in between.
  std::uint64_t revision() const { return snapshots->read().value->revision; }
  // Takes out everything queued since the last call, so a call whose result is ignored clears the
  // queue for the next check. It does not wait: the tests rely on a job being queued before the
  // answer to its request arrives.
  std::vector<PortRequest> store_jobs() {
    std::vector<PortRequest> jobs;
    while (auto job = ports.store->try_receive()) jobs.push_back(std::move(*job));
    return jobs;
  }

  // Lists one tmux pane through a scan and answers its key.
  SessionKey scan_one_pane() {
    // The tick has to come first, because it queues the scan request whose token, revision and
    // epoch the report below must repeat.
    EXPECT_TRUE(handle->scan_tick(clock->monotonic_now()).has_value());
    auto request = ports.scan->try_receive();
    EXPECT_TRUE(request.has_value());
    // ASSERT macros need a function that returns void, so a missing request is recorded by the
    // EXPECT and left here before it is dereferenced.
    if (!request) return {};
    SessionFact pane;
    pane.instance = ServerInstanceId{100, 1};
    pane.id = "%1";
    pane.tmux_session = "$1";
    pane.title = "work";
    pane.current_command = "zsh";
    pane.socket = SocketRef::from_path(kDefaultSocket);
    pane.server_version = "3.3a";
    pane.tty = "/dev/pts/1";
    pane.pid = 42;
    ScanResult result;
    result.transport = request->transport;
    result.epoch = request->epoch;
    result.sessions = std::vector<SessionFact>{pane};
    result.outcomes = {
        SocketOutcome{SocketRef::from_path(kDefaultSocket), SocketResultKind::Listed, {}, false}};
    result.observed_at = "2024-05-01T10:00:00.000+00:00";
    result.socket_count = 1;
    EXPECT_TRUE(handle->report_scan_outcome(request->token, request->revision, result));
    // The report has no reply of its own, so the snapshot asked for after it shows whether it was
    // applied.
    const auto shown = handle->snapshot();
    EXPECT_TRUE(shown && shown->sessions.size() == 1);
    return shown && !shown->sessions.empty() ? shown->sessions[0].key : SessionKey{};
  }
};

using Edit = PromptLibraryEdit;
using Outcome = PromptLibraryOutcome;

TEST(CoreRequestsActor, PromptLibraryEditsAreAnsweredAndOnlyChangesAreSaved) {
  RequestsCore core;
  const CoreHandle& handle = *core.handle;

  // A new template is saved with the whole settings.
  const auto created = handle.edit_prompt_library(Edit{Edit::Create{"Review", "See {image_path}"}});
  ASSERT_TRUE(created.has_value() && created->has_value());
  // The answer is nested: the optional of the request, then the result that may hold an error,
  // then the variant of outcomes. Each layer is checked before the next is opened.
  const auto* saved = std::get_if<Outcome::Saved>(&(*created)->value);
  ASSERT_NE(saved, nullptr);
  ASSERT_TRUE(saved->id.has_value());
  const PromptTemplateId review = *saved->id;
  const auto shown = handle.snapshot();
  ASSERT_TRUE(shown.has_value());
  ASSERT_EQ(shown->settings.prompt_library.templates.size(), 1u);
  auto jobs = core.store_jobs();
  ASSERT_EQ(jobs.size(), 1u);
  // The job must equal the settings in the snapshot, which ties what is stored to what is shown.
  EXPECT_EQ(jobs[0].request, PersistRequest(persist::SaveSettings{shown->settings}));

  // Answers that change nothing publish nothing and save nothing.
  const auto revision = core.revision();
  // The name differs from "Review" only in case and outer spaces and still counts as taken, so
  // names are compared without regard to either.
  const auto taken = handle.edit_prompt_library(Edit{Edit::Create{" review ", "x {image_path}"}});
  ASSERT_TRUE(taken.has_value() && taken->has_value());
  const auto* invalid = std::get_if<Outcome::Invalid>(&(*taken)->value);
  ASSERT_NE(invalid, nullptr);
  EXPECT_EQ(invalid->field, PromptLibraryField::Name);
  // The answer names the template that holds the name, not just the field at fault.
  EXPECT_EQ(invalid->taken, review);
  // Slot 2 was never assigned, so clearing it is a success that reports no change, not an error.
  EXPECT_EQ(handle.edit_prompt_library(Edit{Edit::ClearSlot{2}}),
            std::optional(support::Result<Outcome, CoreError>(Outcome{Outcome::Unchanged{}})));
  EXPECT_EQ(core.revision(), revision);
  EXPECT_TRUE(core.store_jobs().empty());

  // Refusals: an edit of a template that is gone, and a shortcut that changed meanwhile.
  const auto gone =
      handle.edit_prompt_library(Edit{Edit::Update{PromptTemplateId{review.value + 7}, "A", "b"}});
  // Only one template exists, so its id plus 7 matches none. The request is answered, but the
  // result inside holds the error.
  ASSERT_TRUE(gone.has_value());
  ASSERT_FALSE(gone->has_value());
  EXPECT_EQ(gone->error().message,
            "Tarnwick did not change the template library: it changed in another window.");
  EXPECT_EQ(gone->error().user_action, "Reopen the template and try again.");

  // The last field is the template the caller believes the slot holds. Slot 1 is empty, so nullopt
  // is right and the assignment goes through without a question.
  ASSERT_TRUE(handle.edit_prompt_library(Edit{Edit::AssignSlot{1, review, std::nullopt}}));
  const auto other = handle.edit_prompt_library(Edit{Edit::Create{"Other", "{image_path}"}});
  ASSERT_TRUE(other.has_value() && other->has_value());
  const PromptTemplateId second = *std::get<Outcome::Saved>((*other)->value).id;
  // Drops the jobs of the assignment and of the second template, so that the final check covers
  // just the two assignments below.
  core.store_jobs();
  // Here nullopt no longer fits, since slot 1 holds the first template. The answer gives its id
  // and name for the question to the user, and the slot stays as it is.
  EXPECT_EQ(handle.edit_prompt_library(Edit{Edit::AssignSlot{1, second, std::nullopt}}),
            std::optional(support::Result<Outcome, CoreError>(
                Outcome{Outcome::NeedsConfirmation{1, review, "Review"}})));
  // This claims that slot 1 holds the second template while it still holds the first. A
  // confirmation of something the slot does not hold is refused instead of asked again.
  const auto changed = handle.edit_prompt_library(Edit{Edit::AssignSlot{1, second, second}});
  ASSERT_TRUE(changed.has_value());
  ASSERT_FALSE(changed->has_value());
  EXPECT_EQ(changed->error().message,
            "Tarnwick did not replace ⌃1: it changed after you were asked.");
  EXPECT_EQ(changed->error().user_action, "Press Assign again to see what it holds now.");
  EXPECT_TRUE(core.store_jobs().empty());
}

TEST(CoreRequestsActor, SessionQueriesStandingAndSlotAssignmentThroughTheHandle) {
  RequestsCore core;
  const CoreHandle& handle = *core.handle;

  auto standing = handle.environment_standing();
  ASSERT_TRUE(standing.has_value());
  ASSERT_EQ(standing->size(), kTransportCount);
  EXPECT_EQ(standing->at(0).transport, Transport::Tmux);
  // No scan has been reported yet, so the standing is NotYet. The same entry is read again after
  // the scan to show the change.
  EXPECT_EQ(standing->at(0).scan.state, ScanStanding::State::NotYet);

  const SessionKey key = core.scan_one_pane();
  standing = handle.environment_standing();
  ASSERT_TRUE(standing.has_value());
  EXPECT_EQ(standing->at(0).scan.state, ScanStanding::State::Complete);
  EXPECT_GT(standing->at(0).settled_seq, 0u);

  // Same session, generation one higher: this key was never listed, so it stands for a key that
  // does not match the current listing.
  SessionKey newer = key;
  newer.generation += 1;
  EXPECT_EQ(handle.resolve_session(key), std::optional(support::Result<void, CoreError>()));
  const auto stale = handle.resolve_session(newer);
  ASSERT_TRUE(stale.has_value());
  ASSERT_FALSE(stale->has_value());
  EXPECT_EQ(stale->error().kind, CoreError::Kind::Stale);
  ASSERT_TRUE(handle.session_entry(key).has_value());
  EXPECT_EQ(handle.session_entry(key)->value().key, key);
  // The outer optional is filled because the actor answered; the inner one is empty because no
  // session has this key. Unlike resolve_session, this query reports no error.
  const auto unlisted = handle.session_entry(newer);
  ASSERT_TRUE(unlisted.has_value());
  EXPECT_FALSE(unlisted->has_value());

  const SlotNumber slot = *SlotNumber::try_from(2);
  EXPECT_EQ(handle.assign_session_slot(slot, key, std::nullopt),
            std::optional(support::Result<SessionSlotAssignment, CoreError>(
                SessionSlotAssignment{SessionSlotAssignment::Assigned{}})));
  const auto jobs = core.store_jobs();
  // The queue has not been emptied since the start, so a single job also shows that the scan and
  // the queries saved nothing.
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<persist::SaveSessionSlots>(jobs[0].request));
  const auto refused = handle.assign_session_slot(slot, newer, std::nullopt);
  ASSERT_TRUE(refused.has_value());
  ASSERT_FALSE(refused->has_value());
  // The text names the shortcut of the slot that was asked for, here 2.
  EXPECT_EQ(refused->error().user_action, "Press ⇧⌘2 on a listed session that is not offline.");
}

}  // namespace
}  // namespace tarnwick::core
