/*
 * Turns the outcome of each transport scan into standing health notices and a record of how the
 * scan went. A scan result or a failure is first reduced to keyed observations, which are then
 * reconciled with those already raised, so that a lasting problem keeps its id and only its
 * wording is renewed. Wording is composed from the key and detail at that moment, and last-success
 * times are joined in when the entries are listed. The two counters belong to the caller and are
 * advanced here, so they must be kept between calls. A last step merges the entries into a wider
 * health list and reports whether it changed.
 */
#include "core/model/registry/transport_health.hpp"

#include <algorithm>
#include <limits>
#include <string_view>

#include "support/fatal.hpp"
#include "support/path.hpp"
#include "support/text.hpp"

namespace tarnwick::core {
namespace {

// Both counters stop the program at this value, so that neither can wrap round to 0 and repeat a
// number.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// A missing socket means the transport as a whole, so it matches only another missing one and
// never a path.
bool same_socket(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (!a || !b) return !a && !b;
  return support::paths_equal(*a, *b);
}

// Paths ordered component by component, each component by its bytes.
bool socket_less(std::string_view a, std::string_view b) {
  // Comparing by component differs from comparing whole strings: "/a/b" comes before "/a-b"
  // because "a" is a prefix of "a-b", although the byte for '-' is lower than the one for '/'.
  const auto left = support::path_components(a);
  const auto right = support::path_components(b);
  return std::lexicographical_compare(
      left.begin(), left.end(), right.begin(), right.end(),
      [](std::string_view x, std::string_view y) { return support::compare_bytes(x, y) < 0; });
}

// Whole-transport observations come first, then sockets by path, then kinds. `raise` hands out new
// ids in this order, so the ids do not depend on the order in which a scan reported its sockets.
bool raise_order(const ObservationKey& a, const ObservationKey& b) {
  if (a.socket.has_value() != b.socket.has_value()) return !a.socket.has_value();
  if (a.socket && b.socket) {
    if (socket_less(*a.socket, *b.socket)) return true;
    if (socket_less(*b.socket, *a.socket)) return false;
  }
  // Follows the declaration order of the enumerators, so reordering `HealthKind` changes which of
  // two new observations on one socket gets the lower id.
  return static_cast<int>(a.kind) < static_cast<int>(b.kind);
}

// Makes a single pass over the pattern and never rereads inserted text, so a detail that itself
// contains "{name}" stays as it is. With name "tmux" and socket "/tmp/s", "{name} at {socket}"
// becomes "tmux at /tmp/s".
std::string fill(std::string_view pattern, std::string_view name, std::string_view socket = {},
                 std::string_view detail = {}) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size();) {
    // Near the end `substr` yields a shorter piece, which cannot equal the placeholder, so no
    // length check is needed.
    if (pattern.substr(i, 6) == "{name}") {
      out += name;
      i += 6;
    } else if (pattern.substr(i, 8) == "{socket}") {
      out += socket;
      i += 8;
    } else if (pattern.substr(i, 8) == "{detail}") {
      out += detail;
      i += 8;
    } else {
      // An unknown placeholder or a lone brace is copied unchanged.
      out += pattern[i++];
    }
  }
  return out;
}

constexpr std::string_view kIterm2Keeps =
    "Tarnwick keeps checking that session and lists it again as soon as it answers. Sessions in "
    "every other terminal are still listed.";
constexpr std::string_view kSocketKeeps =
    "Tarnwick asks that socket again at its next scans and lists its sessions again once it "
    "answers in time. "
    "Every session on every other socket is still listed.";

HealthWording unreachable(Transport transport, std::string_view name,
                          const std::optional<std::string>& socket,
                          const std::optional<std::string>& detail) {
  // For Ghostty the detail is the whole message, not a part of a sentence, and the socket is not
  // mentioned.
  if (transport == Transport::Ghostty) {
    return {detail ? *detail : "Tarnwick could not inspect Ghostty's terminal list.",
            "Check Ghostty's running state, supported version and Automation status. Tarnwick "
            "checks again at the next scan; other terminals are unaffected."};
  }
  // Empty when there is no socket; the patterns chosen in that case have no {socket}, so no gap
  // shows in the text.
  const std::string where = socket ? support::to_valid_utf8(*socket) : std::string();
  const std::string_view text = detail ? std::string_view(*detail) : std::string_view();
  std::string_view pattern;
  if (transport == Transport::Iterm2) {
    if (socket) {
      pattern = detail ? "Tarnwick could not reach {name} at {socket}: {detail}."
                       : "Tarnwick could not reach {name} at {socket}.";
    } else {
      pattern = detail ? "Tarnwick could not reach {name}: {detail}."
                       : "Tarnwick could not reach {name}.";
    }
    return {fill(pattern, name, where, text), std::string(kIterm2Keeps)};
  }
  if (socket) {
    pattern = detail ? "Tarnwick could not reach the {name} server at {socket}: {detail}."
                     : "Tarnwick could not reach the {name} server at {socket}.";
  } else {
    pattern = detail ? "Tarnwick could not reach the {name} server: {detail}."
                     : "Tarnwick could not reach the {name} server.";
  }
  return {fill(pattern, name, where, text), std::string(kSocketKeeps)};
}

// `record_scan` raises this kind for tmux and cmux only. The other branches answer for keys handed
// directly to `compose` or `raise`.
HealthWording forced_on_absent(Transport transport, std::string_view name) {
  switch (transport) {
    case Transport::Tmux:
      return {
          "tmux is set to On in Settings, but Tarnwick found no running tmux server, so no "
          "tmux sessions are listed.",
          "Start tmux and Tarnwick lists its sessions at the next scan. Set tmux to Auto in "
          "Settings to stop this notice while no tmux server is running."};
    case Transport::Cmux:
      return {
          "cmux is set to On in Settings, but Tarnwick could not find cmux running, so no "
          "cmux sessions are listed.",
          "Open cmux and Tarnwick lists its sessions at the next scan. Set cmux to Auto in "
          "Settings to stop this notice while cmux is not running."};
    case Transport::SshTmux:
      return {"Tarnwick could not list tmux panes on your SSH hosts.",
              "Rescan, or check the host in Settings."};
    default:
      return {fill("Tarnwick was asked to always scan {name}, but could not find {name} running, "
                   "so no {name} sessions are listed.",
                   name),
              fill("Open {name} and Tarnwick lists its sessions at the next scan.", name)};
  }
}

// Being noreturn, it can end a switch in a function that must return a wording.
[[noreturn]] void not_a_transport_kind() {
  support::fatal(
      "only the per-transport health family is composed by the registry; every other kind is "
      "worded by the component that observed it");
}

// One scan failure split into the kind shown to the user, the optional detail for its wording, and
// the cause kept in the scan record. The detail views string literals, so it stays valid after the
// row is copied.
struct FailureRow {
  HealthKind kind;
  std::optional<std::string_view> detail;
  StandingCause cause;
};

// The four Ghostty failures share one kind with `ObservationUnavailable` and differ in cause and
// detail. They therefore share one observation key, and a change from one to another keeps the
// health-entry id.
FailureRow failure_row(ScanFailure failure) {
  switch (failure) {
    case ScanFailure::GhosttyTargetMissing:
      return {HealthKind::TransportSocketUnreachable,
              "Ghostty is not running or the selected terminal is gone.",
              StandingCause::GhosttyTargetMissing};
    case ScanFailure::GhosttyPermissionDenied:
      return {HealthKind::TransportSocketUnreachable, "Ghostty Automation use is not authorized.",
              StandingCause::GhosttyPermissionDenied};
    case ScanFailure::GhosttyUnsupportedApi:
      return {HealthKind::TransportSocketUnreachable,
              "This Ghostty build does not expose the native API Tarnwick requires. Use a "
              "compatible Ghostty build or update Tarnwick; changing permissions will not add "
              "missing API support.",
              StandingCause::GhosttyUnsupportedApi};
    case ScanFailure::GhosttyObservationUnavailable:
      return {HealthKind::TransportSocketUnreachable,
              "Ghostty's native observation did not complete.",
              StandingCause::GhosttyObservationUnavailable};
    case ScanFailure::ExecutableMissing:
      return {HealthKind::TransportExecutableMissing, std::nullopt,
              StandingCause::ExecutableMissing};
    case ScanFailure::AdapterUnresponsive:
      return {HealthKind::TransportAdapterUnresponsive, std::nullopt,
              StandingCause::AdapterUnresponsive};
    case ScanFailure::ObservationUnavailable:
      return {HealthKind::TransportSocketUnreachable, std::nullopt,
              StandingCause::ObservationUnavailable};
  }
  // Reached only by a value that is none of the enumerators, which is then treated like
  // `ObservationUnavailable`.
  return {HealthKind::TransportSocketUnreachable, std::nullopt,
          StandingCause::ObservationUnavailable};
}

// Adds or, for a key already present, replaces the detail.
void put(NewObservations& observations, ObservationKey key, std::optional<std::string> detail) {
  // Keeps a key from occurring twice in one batch: if two outcomes name the same socket and both
  // failed, one observation remains, in the first one's place and with the second one's detail.
  for (auto& [existing, existing_detail] : observations) {
    if (existing == key) {
      existing_detail = std::move(detail);
      return;
    }
  }
  observations.emplace_back(std::move(key), std::move(detail));
}

}  // namespace

// The detail is not part of the key, so a problem whose detail changes between scans is still the
// same observation.
bool ObservationKey::operator==(const ObservationKey& other) const {
  return transport == other.transport && kind == other.kind && same_socket(socket, other.socket);
}

// `compose` uses this as its guard and `sync_transport_entries` uses it to decide which entries to
// replace. A new transport kind has to be added here and in both composing switches, otherwise
// composing it ends in the fatal error.
bool is_transport_health_kind(HealthKind kind) {
  switch (kind) {
    case HealthKind::TransportExecutableMissing:
    case HealthKind::TransportSocketPermissionDenied:
    case HealthKind::TransportSocketTimeout:
    case HealthKind::TransportSocketUnreachable:
    case HealthKind::TransportSocketUnreadable:
    case HealthKind::TransportAdapterUnresponsive:
    case HealthKind::TransportForcedOnAbsent:
      return true;
    default:
      return false;
  }
}

// Several kinds share a wording because this text speaks of the process list as a whole, not of a
// socket or a permission.
HealthWording compose_detect_only(HealthKind kind) {
  switch (kind) {
    case HealthKind::TransportExecutableMissing:
    case HealthKind::TransportSocketPermissionDenied:
    case HealthKind::TransportSocketUnreachable:
    case HealthKind::TransportSocketUnreadable:
      return {
          "Tarnwick could not read this Mac's list of running processes, so agents running "
          "in other terminals are missing from the list.",
          "Tarnwick checks again at the next scan. Sessions in every supported terminal are "
          "still listed."};
    case HealthKind::TransportSocketTimeout:
      return {
          "Tarnwick's check for agents in other terminals did not finish in time, so agents "
          "running there are missing from the list.",
          "Tarnwick checks again at the next scan and lists them as soon as the check "
          "finishes. Sessions in every supported terminal are still listed."};
    case HealthKind::TransportAdapterUnresponsive:
      return {
          "Tarnwick asked for a check of other terminals and got no answer, so the agents "
          "listed from other terminals may be out of date.",
          "Tarnwick keeps asking, and the list refreshes by itself as soon as the check "
          "answers again. Sessions in every supported terminal are unaffected."};
    case HealthKind::TransportForcedOnAbsent:
      return {
          "Other terminals are set to On in Settings, but Tarnwick found no agents running "
          "in them.",
          "Tarnwick checks again at the next scan. Set Other terminals to Auto in Settings to "
          "stop this notice."};
    // `compose` has already refused such kinds, but this function can also be called directly.
    default:
      not_a_transport_kind();
  }
}

HealthWording compose(const ObservationKey& key, const std::optional<std::string>& detail) {
  if (!is_transport_health_kind(key.kind)) not_a_transport_kind();
  // Leaves before any name or socket is looked up, so the key's socket and the detail have no
  // effect on this wording.
  if (key.transport == Transport::DetectOnly) return compose_detect_only(key.kind);
  const std::string_view name = display_name(key.transport);
  const bool iterm2 = key.transport == Transport::Iterm2;
  // A path may hold bytes that are not valid UTF-8. Only the text shown is converted; the key
  // keeps the original path for comparisons.
  const std::string socket = key.socket ? support::to_valid_utf8(*key.socket) : std::string();
  switch (key.kind) {
    case HealthKind::TransportExecutableMissing:
      return {fill("Tarnwick could not run {name}, so no {name} sessions are listed.", name),
              fill("Install {name} and make sure it is on PATH. Tarnwick picks it up on the next "
                   "scan — there is nothing to restart.",
                   name)};
    case HealthKind::TransportSocketPermissionDenied:
      if (iterm2) {
        return {fill("Tarnwick is not allowed to talk to {name} at {socket}, so any sessions "
                     "there are missing from the list.",
                     name, socket),
                "Check iTerm2 Automation if those sessions are yours. Sessions in every other "
                "terminal are still listed."};
      }
      return {fill("Tarnwick is not allowed to read the {name} socket at {socket}, so any "
                   "sessions behind it are missing from the list.",
                   name, socket),
              "Check that socket's permissions if the sessions behind it are yours. Every "
              "session on every other socket is still listed."};
    case HealthKind::TransportSocketTimeout:
      if (iterm2) {
        return {fill("The {name} session at {socket} did not answer in time, so its sessions "
                     "are missing from the list.",
                     name, socket),
                std::string(kIterm2Keeps)};
      }
      return {fill("The {name} server at {socket} did not answer in time, so its sessions are "
                   "missing from the list.",
                   name, socket),
              std::string(kSocketKeeps)};
    case HealthKind::TransportSocketUnreachable:
      // Gets the optional socket, not the converted string, because the sentence changes when
      // there is none.
      return unreachable(key.transport, name, key.socket, detail);
    case HealthKind::TransportSocketUnreadable: {
      // Here the detail is printed right after the name, as in "(tmux 3.4)" for a detail of "3.4".
      // An empty detail counts as none, which avoids an empty remark in the brackets.
      const bool versioned = detail && !detail->empty();
      return {fill(versioned ? "The {name} server at {socket} ({name} {detail}) answered with "
                               "panes Tarnwick could not read, so those panes are missing from "
                               "the list."
                             : "The {name} server at {socket} answered with panes Tarnwick could "
                               "not read, so those panes are missing from the list.",
                   name, socket, versioned ? std::string_view(*detail) : std::string_view()),
              "Tarnwick asks that server again at its next scans. Every session it could read, "
              "and every session on every other socket, is still listed."};
    }
    case HealthKind::TransportAdapterUnresponsive:
      return {fill("Tarnwick asked for a {name} scan and got no answer, so the {name} sessions "
                   "listed here may be out of date.",
                   name),
              fill("Tarnwick keeps asking, and the list refreshes by itself as soon as {name} "
                   "answers again. Sessions from every other terminal are unaffected.",
                   name)};
    case HealthKind::TransportForcedOnAbsent:
      return forced_on_absent(key.transport, name);
    default:
      not_a_transport_kind();
  }
}

// Keeps one entry for each transport and socket: a known pair gets the new time, an unknown one is
// appended.
void TransportHealth::set_last_success(Transport transport,
                                       const std::optional<std::string>& socket,
                                       const support::Iso8601Instant& at) {
  for (LastSuccess& entry : last_success_) {
    if (entry.transport == transport && same_socket(entry.socket, socket)) {
      entry.at = at;
      return;
    }
  }
  last_success_.push_back(LastSuccess{transport, socket, at});
}

void TransportHealth::set_scan_record(Transport transport, ScanStanding standing,
                                      std::uint64_t& standing_seq) {
  // Tested before the increment, so the counter may reach the maximum but never passes it.
  if (standing_seq == kMax) support::fatal("standing sequence numbers are strictly increasing");
  ++standing_seq;
  // The record carries the number after the increment: with a counter of 0, the first record is
  // written under 1. It replaces the transport's previous record.
  scan_records_[ordinal(transport)] = ScanRecord{standing_seq, standing};
}

void TransportHealth::record_scan(const ScanResult& scan, TransportActivation activation,
                                  std::uint64_t& standing_seq, std::uint64_t& next_health_id) {
  const Transport transport = scan.transport;

  // Sockets the scan no longer looked at lose their last-success time.
  std::erase_if(last_success_, [&](const LastSuccess& entry) {
    // Other transports' times are not this scan's business, and the time of the transport as a
    // whole has no socket to look for.
    if (entry.transport != transport || !entry.socket) return false;
    // Being among the outcomes is enough, whatever the result: a socket that timed out keeps its
    // earlier time, which its health entry can then show.
    return std::none_of(scan.outcomes.begin(), scan.outcomes.end(), [&](const SocketOutcome& o) {
      return support::paths_equal(o.socket.path, *entry.socket);
    });
  });
  for (const SocketOutcome& outcome : scan.outcomes) {
    // `NoServer` does not count as a success, so such a socket keeps an earlier time or has none.
    if (outcome.result == SocketResultKind::Listed) {
      set_last_success(transport, outcome.socket.path, scan.observed_at);
    }
  }

  NewObservations observations;
  std::optional<FailureRow> failure;
  if (scan.failure) {
    failure = failure_row(*scan.failure);
    std::optional<std::string> detail;
    if (failure->detail) detail = std::string(*failure->detail);
    // The key has no socket, since the failure concerns the whole transport. The detail was copied
    // into a string because observations own their text.
    put(observations, ObservationKey{std::nullopt, transport, failure->kind}, std::move(detail));
  } else {
    // Counts as a success of the transport even if single sockets had problems; those are reported
    // under their own keys.
    set_last_success(transport, std::nullopt, scan.observed_at);
  }

  // Runs after a failure too, so one scan can raise a whole-transport observation along with
  // socket ones.
  for (const SocketOutcome& outcome : scan.outcomes) {
    auto socket_key = [&](HealthKind kind) {
      return ObservationKey{outcome.socket.path, transport, kind};
    };
    switch (outcome.result) {
      // A socket without a server is an ordinary state and raises nothing by itself.
      case SocketResultKind::Listed:
      case SocketResultKind::NoServer:
        break;
      case SocketResultKind::PermissionDenied:
        put(observations, socket_key(HealthKind::TransportSocketPermissionDenied), std::nullopt);
        break;
      case SocketResultKind::TimedOut:
        put(observations, socket_key(HealthKind::TransportSocketTimeout), std::nullopt);
        break;
      case SocketResultKind::Failed:
        put(observations, socket_key(HealthKind::TransportSocketUnreachable), outcome.detail);
        break;
      case SocketResultKind::Unreadable:
        put(observations, socket_key(HealthKind::TransportSocketUnreadable), outcome.detail);
        break;
      case SocketResultKind::Skipped:
        // The socket was not tried this time, but its last refusal still stands. Without this
        // observation `raise` would drop the notice, and the next refusal would come back under a
        // new id.
        if (outcome.last_refused_for_permission) {
          put(observations, socket_key(HealthKind::TransportSocketPermissionDenied), std::nullopt);
        }
        break;
    }
  }

  // A failure outranks everything else. Otherwise one observation on a socket is enough for
  // `Degraded`: one listed and one timed-out socket give `Degraded`, one listed and one without a
  // server give `Complete`.
  ScanStanding standing;
  if (failure) {
    standing = ScanStanding{ScanStanding::State::Unavailable, failure->cause};
  } else {
    const bool on_a_socket = std::any_of(observations.begin(), observations.end(),
                                         [](const auto& o) { return o.first.socket.has_value(); });
    standing.state = on_a_socket ? ScanStanding::State::Degraded : ScanStanding::State::Complete;
  }
  // Written before the forced-on check below, so an absent transport that is forced on is still
  // recorded as `Complete`.
  set_scan_record(transport, standing, standing_seq);

  // Also true when there are no outcomes at all, so a scan that found no socket counts as absent.
  // A skipped socket that last refused access does not, since its permission notice already covers
  // it.
  const bool absent = std::all_of(scan.outcomes.begin(), scan.outcomes.end(), [](const auto& o) {
    return o.result == SocketResultKind::NoServer ||
           (o.result == SocketResultKind::Skipped && !o.last_refused_for_permission);
  });
  if (activation == TransportActivation::ForcedOn &&
      (transport == Transport::Tmux || transport == Transport::Cmux) && !scan.failure && absent) {
    put(observations, ObservationKey{std::nullopt, transport, HealthKind::TransportForcedOnAbsent},
        std::nullopt);
  }

  // Called even with no observations, because that is what clears the notices of problems that
  // have gone.
  raise(transport, observations, next_health_id);
}

// The single observation replaces all that were raised for the transport, including those on its
// sockets. Last-success times are left alone, so the entry can still tell when a scan last went
// well.
void TransportHealth::record_failure(Transport transport, ScanFailure failure,
                                     std::uint64_t& standing_seq, std::uint64_t& next_health_id) {
  const FailureRow row = failure_row(failure);
  set_scan_record(transport, ScanStanding{ScanStanding::State::Unavailable, row.cause},
                  standing_seq);
  raise(transport, {{ObservationKey{std::nullopt, transport, row.kind}, std::nullopt}},
        next_health_id);
}

void TransportHealth::raise(Transport transport, const NewObservations& observations,
                            std::uint64_t& next_health_id) {
  // Removing comes first: whatever this batch does not repeat loses its entry, and with it its id.
  std::erase_if(raised_, [&](const RaisedObservation& raised) {
    if (raised.key.transport != transport) return false;
    return std::none_of(observations.begin(), observations.end(),
                        [&](const auto& o) { return o.first == raised.key; });
  });

  // Pointers into `observations`, which is not changed here, allow sorting without copying the
  // strings.
  std::vector<const std::pair<ObservationKey, std::optional<std::string>>*> ordered;
  for (const auto& observation : observations) ordered.push_back(&observation);
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto* a, const auto* b) { return raise_order(a->first, b->first); });

  for (const auto* observation : ordered) {
    HealthWording wording = compose(observation->first, observation->second);
    auto standing = std::find_if(raised_.begin(), raised_.end(), [&](const auto& raised) {
      return raised.key == observation->first;
    });
    // Still standing: the wording is renewed, since the detail may have changed, while id and
    // place stay.
    if (standing != raised_.end()) {
      standing->message = std::move(wording.message);
      standing->user_action = std::move(wording.user_action);
      continue;
    }
    // The counter holds the next free id. Starting at 7, two new observations get 7 and 8 and
    // leave 9; the maximum itself is never given out.
    if (next_health_id == kMax) {
      support::fatal("health entry ids are strictly increasing and never reused");
    }
    raised_.push_back(RaisedObservation{observation->first, std::move(wording.message),
                                        std::move(wording.user_action), next_health_id});
    ++next_health_id;
  }
}

bool TransportHealth::retire(Transport transport) {
  // Only raised observations count for the result, so dropping just times or a scan record returns
  // false.
  const std::size_t before = raised_.size();
  std::erase_if(raised_, [&](const auto& raised) { return raised.key.transport == transport; });
  std::erase_if(last_success_, [&](const auto& entry) { return entry.transport == transport; });
  scan_records_[ordinal(transport)].reset();
  return raised_.size() != before;
}

// Leaves last-success times and the scan record as they are, unlike `retire`.
bool TransportHealth::withdraw(Transport transport, HealthKind kind) {
  return std::erase_if(raised_, [&](const auto& raised) {
           return raised.key.transport == transport && raised.key.kind == kind;
         }) > 0;
}

// Without a socket this gives the time of the transport as a whole; it does not fall back from an
// unknown socket to that time.
std::optional<support::Iso8601Instant> TransportHealth::last_success_of(
    Transport transport, const std::optional<std::string>& socket) const {
  for (const LastSuccess& entry : last_success_) {
    if (entry.transport == transport && same_socket(entry.socket, socket)) return entry.at;
  }
  return std::nullopt;
}

std::optional<ScanRecord> TransportHealth::scan_record(Transport transport) const {
  return scan_records_[ordinal(transport)];
}

std::vector<HealthEntry> TransportHealth::entries() const {
  std::vector<HealthEntry> entries;
  for (const RaisedObservation& raised : raised_) {
    // The last-success time is looked up at each call and not stored with the observation, so it
    // follows later scans.
    entries.push_back(HealthEntry{raised.id, raised.key.kind, raised.message, raised.user_action,
                                  std::nullopt, std::nullopt, raised.key.transport,
                                  last_success_of(raised.key.transport, raised.key.socket)});
  }
  std::sort(entries.begin(), entries.end(),
            [](const HealthEntry& a, const HealthEntry& b) { return a.id < b.id; });
  return entries;
}

bool sync_transport_entries(std::vector<HealthEntry>& list,
                            const std::vector<HealthEntry>& transport_entries) {
  std::vector<HealthEntry> merged;
  for (const HealthEntry& entry : list) {
    // The kind decides, not the transport named in the entry: each old transport entry is dropped
    // here and comes back only if it is in `transport_entries`.
    if (!is_transport_health_kind(entry.kind)) merged.push_back(entry);
  }
  merged.insert(merged.end(), transport_entries.begin(), transport_entries.end());
  // A mere change of order counts as a change. With T a transport entry, the list A, T, B becomes
  // A, B, T and returns true; the same call again returns false and leaves the list untouched.
  if (merged == list) return false;
  list = std::move(merged);
  return true;
}

}  // namespace tarnwick::core
