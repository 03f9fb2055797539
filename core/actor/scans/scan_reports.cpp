// Folding scan reports into the registry and the snapshot, the re-projection of the
// session rows that follows every change of the registry, and switched activations.

#include <algorithm>
#include <set>

#include "core/actor/browse/browse_handlers.hpp"
#include "core/actor/drop_handlers/drop_handlers.hpp"
#include "core/actor/loop/core_state.hpp"
#include "core/actor/loop/health_counter.hpp"
#include "core/model/remote_hosts/unguarded_tmux_refusal.hpp"

namespace tarnwick::core {
namespace {

constexpr std::array<Transport, 6> kActivationOrder = {
    Transport::Tmux,    Transport::Iterm2, Transport::AppleTerminal,
    Transport::Ghostty, Transport::Cmux,   Transport::DetectOnly};

void relabel(std::vector<SessionEntry>& rows, const std::vector<RemoteHostConfig>& hosts) {
  for (auto& row : rows) {
    if (!row.remote_host) continue;
    std::optional<std::string> label;
    for (const auto& host : hosts) {
      if (host.alias == row.remote_host->alias) {
        label = host.label;
        break;
      }
    }
    row.remote_host->label = std::move(label);
  }
}

// A host whose tmux answered the guard's check wrongly holds every act back: its rows say
// so before the pick, in the words the choice refuses them with. A host that gave no
// answer is scanned again at the choice instead, so its rows stay as they are.
void explain_unguarded(std::vector<SessionEntry>& rows, const SessionRegistry& registry) {
  for (auto& row : rows) {
    if (!row.remote_host || registry.observed_remote_guard(row.key) != GuardCheckAnswer::Misread) {
      continue;
    }
    const CoreError refusal = unguarded_tmux_refusal(
        *row.remote_host, registry.observed_tmux_version(row.key).value_or(""));
    row.attachability = Attachability::ActUnsupported;
    row.unavailable_reason = refusal.message + " " + refusal.user_action;
  }
}

std::uint32_t to_millis(std::chrono::nanoseconds period) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(period).count();
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(ms, 0, 4'294'967'295LL));
}

void add_candidate_ids(std::set<std::string>& ids, const std::vector<DropCandidate>& candidates) {
  for (const auto& candidate : candidates) ids.insert(candidate.entry.key.id);
}

}  // namespace

bool CoreState::reproject_sessions() {
  const auto before = visible_signature(snapshot.sessions);
  SessionViews views = registry.project_views(aliases);
  relabel(views.all, snapshot.settings.remote_hosts);
  relabel(views.visible, snapshot.settings.remote_hosts);
  explain_unguarded(views.all, registry);
  explain_unguarded(views.visible, registry);
  registered_views = std::move(views.all);
  snapshot.sessions = std::move(views.visible);

  if (registry.last_scan_at()) {
    const auto slots = scans.scheduler.slot_transports();
    std::set<Transport> in_use = {Transport::Tmux};
    for (const auto& row : snapshot.sessions) {
      in_use.insert(row.key.transport);
      in_use.insert(row.auxiliary_transports.begin(), row.auxiliary_transports.end());
    }
    std::optional<std::chrono::nanoseconds> period;
    for (Transport transport : slots) {
      if (!in_use.contains(transport)) continue;
      period = std::max(period.value_or(std::chrono::nanoseconds::zero()), period_for(transport));
    }
    if (!period && !slots.empty()) {
      for (Transport transport : slots) {
        const auto p = period_for(transport);
        if (!period || p < *period) period = p;
      }
    }
    if (!period) period = period_for(Transport::Tmux);
    snapshot.scan_period_ms = to_millis(*period);
  }
  // The frozen candidate lists of the Drop and of the browse learn which rows left, and
  // the Drop's list takes the rows that arrived since (a remote host's scan answers
  // seconds after the Drop began). Neither is a reason to publish by itself: the changes
  // reach the pages with the next publish.
  std::map<std::string, SessionEntry> by_id;
  for (const auto& row : registered_views) by_id.insert_or_assign(row.key.id, row);
  invalidate_candidates_against(drop.candidates, by_id);
  if (drop.flight) append_arrived_candidates(*this, drop.candidates);
  if (snapshot.active_browse) {
    invalidate_candidates_against(snapshot.active_browse->candidates, by_id);
  }
  // The Drop's projection reads the rows too (the host label of an upload, for one).
  refresh_active_drop(*this);
  return before != visible_signature(snapshot.sessions);
}

void CoreState::apply_scan_report(PortRequestToken token, std::uint64_t revision,
                                  support::MonotonicInstant arrival, ScanResult result,
                                  SnapshotCell& cell) {
  const auto found = outstanding.find(token);
  const auto* scan = found == outstanding.end()
                         ? nullptr
                         : std::get_if<OutstandingRequest::Scan>(&found->second.value);
  if (revision > snapshot.revision || !scan || scan->transport != result.transport ||
      scan->epoch != result.epoch || scan->revision != revision) {
    ++scans.statistics.stale;
    return;
  }
  outstanding.erase(found);

  const Transport transport = result.transport;
  const ScanEpoch epoch = result.epoch;
  const bool failed = result.failure.has_value();
  const std::uint64_t socket_count = result.socket_count;
  const auto last_target_before = last_target.projection(registry, snapshot.sessions);
  const auto slots_before = session_slots.projection(registry, snapshot.sessions);

  std::optional<support::Result<SessionDiff, StaleScan>> applied;
  lend_health_ids(health_ids, [&](std::uint64_t& next) {
    applied.emplace(registry.apply_scan_under(std::move(result),
                                              activation_of(snapshot.settings, transport), next));
  });
  if (!applied->has_value()) {
    ++scans.statistics.refused;
  } else {
    ++scans.statistics.applied;
    const SessionDiff& diff = applied->value();
    scans.scanned_socket_counts[transport] = socket_count;
    const auto last_scan_before = snapshot.last_scan_at;
    snapshot.last_scan_at = registry.last_scan_at();
    bool publish_now = reproject_sessions();
    publish_now = registry.sync_health(snapshot.health) || publish_now;

    if (transport == Transport::DetectOnly) {
      std::set<std::string> shown;
      for (const auto& row : snapshot.sessions) shown.insert(row.key.id);
      if (snapshot.active_drop) add_candidate_ids(shown, snapshot.active_drop->candidates);
      if (snapshot.active_browse) add_candidate_ids(shown, snapshot.active_browse->candidates);
      if (drop.injection) shown.insert(drop.injection->target.id);
      for (const auto* keys : {&diff.added, &diff.removed, &diff.changed}) {
        for (const auto& key : *keys) publish_now = publish_now || shown.contains(key.id);
      }
    } else {
      publish_now =
          publish_now || !diff.added.empty() || !diff.removed.empty() || !diff.changed.empty();
    }
    publish_now = publish_now ||
                  last_target.projection(registry, snapshot.sessions) != last_target_before ||
                  session_slots.projection(registry, snapshot.sessions) != slots_before;
    publish_now = publish_now || (snapshot.last_scan_at != last_scan_before &&
                                  (snapshot.active_drop || snapshot.active_browse));
    if (publish_now) publish(cell);
  }

  const auto period = period_for(transport);
  if (TransportSlot* slot = scans.scheduler.slot(transport); slot && slot->in_flight == epoch) {
    slot->in_flight.reset();
    if (!failed) slot->misses = 0;
    slot->next_due = arrival + period;
  }
}

bool CoreState::apply_activation_changes(const Settings& previous, support::MonotonicInstant now,
                                         ScanQueue& queue) {
  bool any = false;
  for (Transport transport : kActivationOrder) {
    const TransportActivation was = activation_of(previous, transport);
    const TransportActivation is = activation_of(snapshot.settings, transport);
    if (was == is) continue;
    any = true;
    if (is == TransportActivation::ForcedOff) {
      scans.scheduler.remove_slot(transport);
      std::erase_if(outstanding, [transport](const auto& entry) {
        const auto* scan = std::get_if<OutstandingRequest::Scan>(&entry.second.value);
        return scan && scan->transport == transport;
      });
      registry.retire_transport(transport);
      scans.scanned_socket_counts.erase(transport);
    } else if (was == TransportActivation::ForcedOff) {
      const auto& lanes = scans.scheduler.lanes();
      if (std::find(lanes.begin(), lanes.end(), transport) != lanes.end() &&
          !scans.scheduler.slot(transport)) {
        scans.scheduler.add_slot(transport, now);
        const auto period = period_for(transport);
        const ScanTick tick = scans.scheduler.on_tick(now, transport, period);
        if (tick.kind == ScanTick::Kind::Dispatch) dispatch_scan(now, tick, period, queue);
      }
    }
    // Under auto an absent transport is nothing to report: its "forced on but absent"
    // entry goes now rather than with the next scan.
    if (was == TransportActivation::ForcedOn && is == TransportActivation::Auto) {
      registry.withdraw_health(transport, HealthKind::TransportForcedOnAbsent);
    }
  }
  if (!any) return false;
  reproject_sessions();
  registry.sync_health(snapshot.health);
  project_permissions();
  return true;
}

}  // namespace tarnwick::core
