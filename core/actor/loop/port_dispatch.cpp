#include <algorithm>

#include "core/actor/loop/core_state.hpp"
#include "core/model/overloaded.hpp"

namespace tarnwick::core {
namespace {

constexpr std::string_view kDelayedDurabilityFailure =
    "A delayed updater durability acknowledgement failed; no update was installed.";

HealthEntry storage_write_failed(std::uint64_t id, std::string message, std::string action) {
  HealthEntry entry;
  entry.id = id;
  entry.kind = HealthKind::StorageWriteFailed;
  entry.message = std::move(message);
  entry.user_action = std::move(action);
  return entry;
}

}  // namespace

PortRequestToken CoreState::mint_token() { return tokens.take(); }

PortDispatch CoreState::dispatch_port_request(PersistRequest request) {
  const std::uint64_t revision = snapshot.revision;
  const PortRequestToken token = tokens.peek();
  const StoreJobKind kind = kind_of(request);

  if (data_folder_refusal) {
    ++store_statistics.not_queued;
    // The data folder is the one cause of all that is not kept: the entry that said so
    // stands for it. A folder refused at start has its entry listed again once the user
    // dismissed it; a removed one was told by the save that found it. The change is told
    // as not kept to whoever asked for it.
    const bool listed = std::any_of(
        snapshot.health.begin(), snapshot.health.end(),
        [](const HealthEntry& entry) { return entry.kind == HealthKind::StorageUnavailable; });
    if (!listed && !data_folder_removed) {
      push_storage_degradation(
          StorageDegradation{StorageDegradation::Unavailable{*data_folder_refusal}});
    }
    return PortDispatch{
        PortDispatch::QueueClosed{not_kept_without_data_folder(kind, *data_folder_refusal)}};
  }
  const auto sent = store.try_dispatch(PortRequest{std::move(request), token, revision});
  if (sent != support::TrySend::Sent) {
    ++store_statistics.not_queued;
    const auto texts = not_queued_texts(kind);
    push_health_entry(storage_write_failed(next_health_id(), std::string(texts.message),
                                           std::string(texts.user_action)));
    if (sent == support::TrySend::Full) return PortDispatch{PortDispatch::QueueFull{}};
    return PortDispatch{PortDispatch::QueueClosed{}};
  }

  tokens.take();
  ++store_statistics.dispatched;
  if (kind == StoreJobKind::CheckDurability) {
    outstanding.insert_or_assign(token,
                                 OutstandingRequest{OutstandingRequest::Durability{revision}});
  } else {
    outstanding.insert_or_assign(token,
                                 OutstandingRequest{OutstandingRequest::Store{revision, kind}});
  }
  if (kind == StoreJobKind::SaveSettings) latest_settings_save = token;
  if (kind == StoreJobKind::SaveAliases) latest_aliases_save = token;
  return PortDispatch{PortDispatch::Queued{token, revision}};
}

void CoreState::apply_port_report(PortRequestToken token, std::uint64_t revision,
                                  PortOutcome outcome, SnapshotCell& cell) {
  auto found = outstanding.find(token);
  if (revision > snapshot.revision || found == outstanding.end()) {
    ++store_statistics.stale;
    return;
  }
  const OutstandingRequest entry = found->second;
  if (std::holds_alternative<OutstandingRequest::Scan>(entry.value)) {
    ++store_statistics.stale;
    return;  // scans are answered by their own report
  }
  const std::uint64_t recorded = std::visit(
      Overloaded{[](const OutstandingRequest::Scan& scan) { return scan.revision; },
                 [](const OutstandingRequest::Store& store) { return store.revision; },
                 [](const OutstandingRequest::Durability& check) { return check.revision; }},
      entry.value);
  outstanding.erase(found);
  if (revision != recorded) {
    ++store_statistics.stale;
    return;
  }

  // A failed save of the settings or aliases no longer matters once a later save of the
  // same document was queued: that save carries the current state.
  if (const auto* store_entry = std::get_if<OutstandingRequest::Store>(&entry.value);
      store_entry && store_entry->supersedable()) {
    const auto& latest = store_entry->kind == StoreJobKind::SaveSettings ? latest_settings_save
                                                                         : latest_aliases_save;
    if (latest && *latest > token) {
      ++store_statistics.superseded;
      return;
    }
  }

  ++store_statistics.applied;
  if (!outcome.is_done()) ++store_statistics.failed;
  if (outcome.data_folder_removed && !data_folder_refusal) {
    data_folder_refusal = removed_data_folder_refusal();
    data_folder_removed = true;
  }

  if (pending_commit && pending_commit->token == token) {
    PendingCommit commit = std::move(*pending_commit);
    pending_commit.reset();
    if (!outcome.is_done()) update_policy.release(commit.generation);
    commit.reply.send(outcome.is_done());
    return;
  }
  if (std::holds_alternative<OutstandingRequest::Durability>(entry.value)) {
    if (outcome.is_done()) return;
    update_problem(kDelayedDurabilityFailure);
    publish(cell);
    return;
  }
  if (outcome.is_done()) return;
  const std::string action(failure_user_action(outcome.kind));
  push_health_entry(storage_write_failed(next_health_id(), std::move(outcome.message), action));
  publish(cell);
}

}  // namespace tarnwick::core
