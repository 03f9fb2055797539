/*
 * Holds the current sessions by id and folds each scan into them, one transport at a time. A
 * session that continues keeps its key, and a new or replaced one gets a fresh generation, which
 * is how a key from an earlier list is told apart from the session now using its id. The key-based
 * queries go through current, or compare generations themselves in resolve, before they answer
 * from the stored observation. Health records are kept by a separate member that scans, failures
 * and retirements are passed on to.
 */
#include "core/model/registry/session_registry.hpp"

#include <algorithm>
#include <limits>
#include <utility>
#include <variant>

#include "core/model/sessions/terminal_device.hpp"
#include "support/fatal.hpp"
#include "support/path.hpp"
#include "support/text.hpp"

namespace tarnwick::core {
namespace {

// The local or remote pane fact of an observation; none for a Ghostty surface.
const SessionFact* pane_fact(const SessionObservation& observation) {
  if (const auto* local = std::get_if<SessionFact>(&observation.fact)) return local;
  if (const auto* remote = std::get_if<RemoteSessionFact>(&observation.fact)) return &remote->fact;
  return nullptr;
}

std::optional<ServerInstanceId> instance_of(const SessionObservation& observation) {
  if (const SessionFact* fact = pane_fact(observation)) return fact->instance;
  // Without a pane fact the observation can only be a Ghostty one, so this get cannot fail; the
  // observed_ functions below rely on the same reasoning.
  return std::get<GhosttySessionFact>(observation.fact).instance;
}

// Joins transport, container and pane id, as in "tmux:default:%1", so equal pane ids from
// different transports stay apart. A Ghostty surface supplies its complete id itself.
std::string session_id_of(const SessionObservation& observation, Transport transport) {
  if (const auto* ghostty = std::get_if<GhosttySessionFact>(&observation.fact)) {
    return ghostty->canonical_id();
  }
  std::string id(json_name(transport));
  id += ':';
  id += observation.container();
  id += ':';
  id += pane_fact(observation)->id;
  return id;
}

// Whether `next` is the session `previous` saw: the same server or application instance
// and, for a remote pane, the same host.
bool continues(const SessionObservation& previous, const SessionObservation& next) {
  const auto before = instance_of(previous);
  const auto now = instance_of(next);
  // An unknown instance on either side is not taken as a match. Such a session gets a new
  // generation with every scan, and keys handed out earlier stop working.
  if (!before || !now || *before != *now) return false;
  const auto* previous_remote = std::get_if<RemoteSessionFact>(&previous.fact);
  const auto* next_remote = std::get_if<RemoteSessionFact>(&next.fact);
  if (previous_remote == nullptr) return next_remote == nullptr;
  // For remote panes the host identity must be known on both sides as well; an equal alias is not
  // enough.
  return next_remote != nullptr && previous_remote->host_identity && next_remote->host_identity &&
         *previous_remote->host_identity == *next_remote->host_identity;
}

// Compares the judgement and the texts a row displays. A new tty or pid alone does not make a
// session count as changed.
bool reads_differently(const RegisteredSession& registered, const SessionObservation& next,
                       const SessionJudgement& judgement) {
  const SessionObservation& before = registered.observation;
  return registered.judgement != judgement || observed_title(before) != observed_title(next) ||
         before.window() != next.window() || before.container() != next.container() ||
         observed_command(before) != observed_command(next) ||
         observed_cwd(before) != observed_cwd(next) ||
         observed_pane_dead(before) != observed_pane_dead(next);
}

void add_ambiguous(std::vector<SessionKey>& ambiguous, const SessionKey& key) {
  if (std::find(ambiguous.begin(), ambiguous.end(), key) == ambiguous.end()) {
    ambiguous.push_back(key);
  }
}

}  // namespace

// The returned view points into the observation, so it must not outlive it.
std::string_view observed_title(const SessionObservation& observation) {
  if (const SessionFact* fact = pane_fact(observation)) return fact->title;
  return std::get<GhosttySessionFact>(observation.fact).name;
}

// For a Ghostty surface the device's detail stands in for the command, and it is empty when there
// is no device.
std::string_view observed_command(const SessionObservation& observation) {
  if (const SessionFact* fact = pane_fact(observation)) return fact->current_command;
  const auto& ghostty = std::get<GhosttySessionFact>(observation.fact);
  return ghostty.device ? std::string_view(ghostty.device->detail) : std::string_view();
}

std::string_view observed_cwd(const SessionObservation& observation) {
  if (const SessionFact* fact = pane_fact(observation)) return fact->cwd;
  return std::get<GhosttySessionFact>(observation.fact).cwd;
}

bool observed_pane_dead(const SessionObservation& observation) {
  const SessionFact* fact = pane_fact(observation);
  return fact != nullptr && fact->pane_dead;
}

// None both when no tty was seen and when it has no canonical form. Callers compare the result
// across transports, which works only because it is always canonical.
std::optional<std::string> registered_tty(const SessionObservation& observation) {
  const PhysicalIdentity identity = observation.physical_identity();
  if (!identity.tty) return std::nullopt;
  return canonical_tty(*identity.tty);
}

void sort_keys(std::vector<SessionKey>& keys) {
  std::stable_sort(keys.begin(), keys.end(), [](const SessionKey& a, const SessionKey& b) {
    return support::compare_bytes(a.id, b.id) < 0;
  });
}

// Replaces everything known of one transport with what the scan saw, and reports the difference.
// The transport's old sessions are set aside, each observation is matched against them by id, and
// whatever is left unmatched at the end was removed. Sessions of other transports stay untouched.
support::Result<SessionDiff, StaleScan> SessionRegistry::apply_scan_under(
    ScanResult scan, TransportActivation activation, std::uint64_t& next_health_id,
    const std::vector<std::string>& unanswered_hosts) {
  const Transport transport = scan.transport;
  auto& recorded = epochs_[ordinal(transport)];
  // An equal epoch is stale too: after 5, another 5 is refused and 6 accepted. Epochs are tracked
  // per transport, and the refusal comes before health, clients or sessions are touched.
  if (recorded && scan.epoch <= *recorded) {
    return support::unexpected(StaleScan{scan.epoch, *recorded});
  }
  recorded = scan.epoch;
  last_scan_at_ = scan.observed_at;

  // Has to run while the scan is still whole, since the clients and observations are moved out of
  // it below.
  health_.record_scan(scan, activation, standing_seq_, next_health_id);

  if (transport == Transport::Tmux) {
    if (scan.tmux_clients) {
      TmuxClientMap clients = std::move(*scan.tmux_clients);
      // Clients are kept only for sockets that answered in this scan, where an unreadable answer
      // still counts as one. Clients of any other socket are dropped, so they cannot link
      // terminals to panes.
      clients.retain_sockets([&](const std::string& path) {
        return std::any_of(scan.outcomes.begin(), scan.outcomes.end(), [&](const auto& o) {
          const bool answered =
              o.result == SocketResultKind::Listed || o.result == SocketResultKind::Unreadable;
          return answered && support::paths_equal(o.socket.path, path);
        });
      });
      tmux_clients_ = std::move(clients);
    } else {
      // A tmux scan without client data clears the old map, so merging does not go on with
      // outdated clients.
      tmux_clients_.reset();
    }
  }

  // A remote host that gave no answer says nothing about its sessions, so these stay registered as
  // they are instead of being reported as removed.
  auto unanswered = [&](const RegisteredSession& session) {
    const auto* remote = std::get_if<RemoteSessionFact>(&session.observation.fact);
    return remote != nullptr && std::find(unanswered_hosts.begin(), unanswered_hosts.end(),
                                          remote->alias) != unanswered_hosts.end();
  };
  std::map<std::string, RegisteredSession> previous;
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    if (it->second.key.transport == transport && !unanswered(it->second)) {
      // The iterator moves on before its node leaves the map, which keeps the loop valid. The node
      // itself is handed over without copying the session.
      auto node = sessions_.extract(it++);
      previous.insert(std::move(node));
    } else {
      ++it;
    }
  }
  // At this point the map holds only the unanswered hosts' sessions for this transport. Their
  // ambiguity marks survive, and the others are worked out again from this scan.
  std::erase_if(ambiguous_, [&](const SessionKey& key) {
    return key.transport == transport && !sessions_.contains(key.id);
  });

  // Both values are copied out now because the loop below consumes the scan.
  const support::Iso8601Instant observed_at = scan.observed_at;
  const std::optional<NativeAdapterFacts> native_facts = scan.native_facts;
  SessionDiff diff;
  std::vector<std::string> colliding;
  for (SessionObservation& observation : std::move(scan).into_observations()) {
    std::string id = session_id_of(observation, transport);
    // The first session with an id wins. Later ones are noted, including one that meets a session
    // kept for an unanswered host.
    if (sessions_.contains(id)) {
      colliding.push_back(std::move(id));
      continue;
    }
    SessionJudgement judgement = SessionJudgement::from_fact(observation, transport, native_facts);
    SessionKey key;
    auto earlier = previous.find(id);
    // The same id is not enough. If pane %1 had generation 4 and its server was restarted, the new
    // pane gets a new generation, the new key goes into added and the old one into removed.
    if (earlier != previous.end() && continues(earlier->second.observation, observation)) {
      key = earlier->second.key;
      diff.retained.push_back(key);
      // A changed key is listed under retained as well, so changed is a subset of it.
      if (reads_differently(earlier->second, observation, judgement)) diff.changed.push_back(key);
      // Taken out so that only sessions that were not seen again remain for the removed list.
      previous.erase(earlier);
    } else {
      // Wrapping round would hand out generations already used, and an old key could then match a
      // different session.
      if (generation_ == std::numeric_limits<std::uint64_t>::max()) {
        support::fatal(
            "generation overflow: the generation namespace is strictly monotonic (AD-12)");
      }
      key = SessionKey{transport, id, ++generation_};
      diff.added.push_back(key);
    }
    // Comes last because it moves the id, observation and judgement that the steps above still
    // read. The scan's time is stored here, so sessions kept for an unanswered host retain their
    // older one.
    sessions_.emplace(std::move(id), RegisteredSession{std::move(observation), key, observed_at,
                                                       std::move(judgement)});
  }

  for (auto& [id, session] : previous) diff.removed.push_back(session.key);
  // The surviving session is marked, because its id no longer points to one terminal. Three
  // sessions sharing an id leave one registered, two entries here and a single ambiguous key.
  for (const std::string& id : colliding) {
    auto survivor = sessions_.find(id);
    if (survivor != sessions_.end()) add_ambiguous(ambiguous_, survivor->second.key);
  }

  sort_keys(diff.added);
  sort_keys(diff.removed);
  sort_keys(diff.retained);
  sort_keys(diff.changed);
  return diff;
}

// Sessions and epochs stay as they were, since a failed scan proves nothing about them. The tmux
// clients are dropped, so terminals folded into panes get their own rows back until a scan brings
// new clients.
void SessionRegistry::observe_transport_failure(Transport transport, ScanFailure failure,
                                                std::uint64_t& next_health_id) {
  health_.record_failure(transport, failure, standing_seq_, next_health_id);
  if (transport == Transport::Tmux) tmux_clients_.reset();
}

// Forgets the transport's sessions, ambiguity marks and health, but not its last epoch: a scan
// after retirement must still carry a higher one. Returns whether sessions, health or tmux clients
// changed.
bool SessionRegistry::retire_transport(Transport transport) {
  const std::size_t before = sessions_.size();
  std::erase_if(sessions_,
                [&](const auto& entry) { return entry.second.key.transport == transport; });
  std::erase_if(ambiguous_, [&](const SessionKey& key) { return key.transport == transport; });
  // Called on its own line because it has an effect; inside the final condition, short-circuiting
  // could skip it.
  const bool health_changed = health_.retire(transport);
  bool clients_dropped = false;
  if (transport == Transport::Tmux && tmux_clients_) {
    tmux_clients_.reset();
    clients_dropped = true;
  }
  return health_changed || sessions_.size() != before || clients_dropped;
}

bool SessionRegistry::withdraw_health(Transport transport, HealthKind kind) {
  return health_.withdraw(transport, kind);
}

bool SessionRegistry::remove_remote_alias(std::string_view alias) {
  const std::size_t before = sessions_.size();
  std::erase_if(sessions_, [&](const auto& entry) {
    const auto* remote = std::get_if<RemoteSessionFact>(&entry.second.observation.fact);
    return remote != nullptr && remote->alias == alias;
  });
  // Must follow the removal above, since a mark is dropped only once its session has left the map.
  std::erase_if(ambiguous_, [&](const SessionKey& key) {
    return key.transport == Transport::SshTmux && !sessions_.contains(key.id);
  });
  return sessions_.size() != before;
}

// Tells two refusals apart: the id is gone, or it is there under another generation, such as a key
// of generation 3 where 7 is now registered. The second tells the user that the terminal was
// replaced, not closed.
support::Result<void, SessionRefusal> SessionRegistry::resolve(const SessionKey& key) const {
  auto found = sessions_.find(key.id);
  if (found == sessions_.end() || found->second.key.transport != key.transport) {
    return support::unexpected(SessionRefusal{
        "The terminal session " + key.id +
        " is no longer available. It may have been closed — refresh the session list and try "
        "again."});
  }
  if (found->second.key.generation != key.generation) {
    return support::unexpected(SessionRefusal{
        "The terminal session " + key.id +
        " was replaced by a new session reusing the same id (generation " +
        std::to_string(key.generation) + " is now " + std::to_string(found->second.key.generation) +
        "). Select the session again from the refreshed list."});
  }
  return {};
}

// The whole key must match, generation included, so a key from before a replacement finds nothing.
// The pointer is good only until that session is removed or replaced by a scan.
const RegisteredSession* SessionRegistry::current(const SessionKey& key) const {
  auto found = sessions_.find(key.id);
  if (found == sessions_.end() || found->second.key != key) return nullptr;
  return &found->second;
}

bool SessionRegistry::is_current(const SessionKey& key) const { return current(key) != nullptr; }

// Marks hold full keys, so a key with an older generation is not ambiguous even if its id is.
bool SessionRegistry::is_ambiguous(const SessionKey& key) const {
  return std::find(ambiguous_.begin(), ambiguous_.end(), key) != ambiguous_.end();
}

std::optional<std::string> SessionRegistry::observed_tty(const SessionKey& key) const {
  const RegisteredSession* session = current(key);
  if (session == nullptr) return std::nullopt;
  return registered_tty(session->observation);
}

// Looks up by id only, so it answers for whichever generation is registered now. The tty is
// returned as observed, not in canonical form.
std::optional<PhysicalIdentity> SessionRegistry::observed_identity(
    std::string_view session_id) const {
  auto found = sessions_.find(std::string(session_id));
  if (found == sessions_.end()) return std::nullopt;
  const SessionObservation& observation = found->second.observation;
  if (const SessionFact* fact = pane_fact(observation))
    return PhysicalIdentity{fact->tty, fact->pid};
  const auto& ghostty = std::get<GhosttySessionFact>(observation.fact);
  // An empty identity means that the session exists but its device is unknown, while none above
  // means that there is no such session.
  if (!ghostty.device) return PhysicalIdentity{};
  return PhysicalIdentity{ghostty.device->tty, ghostty.pid};
}

std::optional<ServerInstanceId> SessionRegistry::observed_server_instance(
    const SessionKey& key) const {
  const RegisteredSession* session = current(key);
  if (session == nullptr) return std::nullopt;
  return instance_of(session->observation);
}

std::optional<std::string> SessionRegistry::observed_tmux_version(const SessionKey& key) const {
  const RegisteredSession* session = current(key);
  if (session == nullptr) return std::nullopt;
  const SessionFact* fact = pane_fact(session->observation);
  if (fact == nullptr) return std::nullopt;
  return fact->server_version;
}

std::optional<GuardCheckAnswer> SessionRegistry::observed_remote_guard(
    const SessionKey& key) const {
  const RegisteredSession* session = current(key);
  if (session == nullptr) return std::nullopt;
  const auto* remote = std::get_if<RemoteSessionFact>(&session->observation.fact);
  if (remote == nullptr) return std::nullopt;
  return remote->guard;
}

std::optional<TmuxAttachTarget> SessionRegistry::tmux_attach_target(const SessionKey& key) const {
  if (key.transport != Transport::Tmux) return std::nullopt;
  const RegisteredSession* session = current(key);
  if (session == nullptr) return std::nullopt;
  const auto tmux_session = session->observation.tmux_session();
  if (!tmux_session) return std::nullopt;
  return TmuxAttachTarget{std::string(tmux_session->socket_path),
                          std::get<SessionFact>(session->observation.fact).title};
}

// True only for the same terminal in the same application instance. If the instance is missing on
// either side the answer is false, even when the terminal ids agree.
bool SessionRegistry::matches_ghostty(const SessionKey& key, const GhosttySessionFact& fact) const {
  if (key.transport != Transport::Ghostty) return false;
  const RegisteredSession* session = current(key);
  if (session == nullptr) return false;
  const auto* registered = std::get_if<GhosttySessionFact>(&session->observation.fact);
  return registered != nullptr && registered->terminal == fact.terminal && registered->instance &&
         fact.instance && *registered->instance == *fact.instance;
}

// A surface also counts when it has a tty that cannot be brought to canonical form.
bool SessionRegistry::ghostty_lists_a_surface_without_tty() const {
  return std::any_of(sessions_.begin(), sessions_.end(), [](const auto& entry) {
    return entry.second.key.transport == Transport::Ghostty &&
           !registered_tty(entry.second.observation);
  });
}

bool SessionRegistry::sync_health(std::vector<HealthEntry>& health) const {
  return sync_transport_entries(health, health_.entries());
}

}  // namespace tarnwick::core
