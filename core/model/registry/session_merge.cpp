/*
 * Works out which registered sessions are the same terminal seen twice, and builds the rows and
 * the focus target from that. merge_verdict joins tmux clients to terminals by canonical device
 * and to panes by socket and tmux session, then looks for detect-only duplicates. project_views
 * uses the verdict to split the rows into all and visible, and focus_host uses it to pick the one
 * terminal to bring forward for a pane. Nothing is cached, so each call reflects the registry's
 * sessions and tmux clients as they stand.
 */
#include "core/model/registry/session_merge.hpp"

#include <algorithm>
#include <array>
#include <variant>

#include "core/model/registry/session_registry.hpp"
#include "core/model/sessions/terminal_device.hpp"
#include "support/path.hpp"
#include "support/text.hpp"

namespace tarnwick::core {
namespace {

// The tmux session a terminal's client shows; conflicting once two clients on the same
// device show different sessions.
struct Attachment {
  std::string socket;
  std::string session_id;
  bool conflicting = false;
};

struct PaneGroup {
  std::string socket;
  std::string session_id;
  std::vector<std::string> panes;
};

bool is_host_transport(Transport transport) {
  switch (transport) {
    case Transport::Iterm2:
    case Transport::AppleTerminal:
    case Transport::Ghostty:
    case Transport::Cmux:
    case Transport::Muxy:
      return true;
    default:
      return false;
  }
}

// The containers of terminals whose agents a driven transport already lists.
constexpr std::array<std::string_view, 5> kDrivenContainers = {
    "tmux", "com.cmuxterm.app", "com.apple.Terminal", "com.googlecode.iterm2",
    "com.mitchellh.ghostty"};

}  // namespace

// Only the argument is brought to canonical form, so the stored tty must already be in it: both
// "/dev/ttys003" and "ttys003" match a host holding "ttys003". A name with no canonical form
// matches nothing.
bool FocusHost::runs_client(std::string_view device) const {
  const auto canonical = canonical_tty(device);
  return canonical && *canonical == tty;
}

// The steps build on each other: clients give device to tmux session, panes give tmux session to
// pane ids, and the third step joins the two through each terminal's device. The fourth is
// independent of them and only adds to the hidden set.
MergeVerdict SessionRegistry::merge_verdict() const {
  MergeVerdict verdict;

  // 1. Clients by terminal device.
  std::map<std::string, std::int64_t> activity;
  std::map<std::string, Attachment> attachment;
  if (tmux_clients_) {
    for (const auto& [socket, clients] : tmux_clients_->sockets()) {
      for (const TmuxClient& client : clients) {
        const auto device = canonical_tty(client.tty);
        // A client without a usable device or session id cannot link a terminal to a pane.
        if (!device || support::trim_white_space(client.session_id).empty()) continue;
        // Several clients may report one device; the highest activity is kept, so 10 and then 30
        // leaves 30.
        auto [level, first_seen] = activity.try_emplace(*device, client.activity);
        if (!first_seen) level->second = std::max(level->second, client.activity);
        auto [attached, first] =
            attachment.try_emplace(*device, Attachment{socket, client.session_id});
        // The first client's session stays recorded, but one disagreement marks the device for
        // good, whatever later clients say. Sockets are compared as paths, session ids as plain
        // text.
        if (!first && (!support::paths_equal(attached->second.socket, socket) ||
                       attached->second.session_id != client.session_id)) {
          attached->second.conflicting = true;
        }
      }
    }
  }

  // 2. Panes by tmux session.
  std::vector<PaneGroup> groups;
  // A linear search instead of a map lookup, because two socket spellings may be equal as paths
  // without being equal as strings.
  auto group_of = [&](std::string_view socket, std::string_view session_id) -> PaneGroup* {
    for (PaneGroup& group : groups) {
      if (group.session_id == session_id && support::paths_equal(group.socket, socket)) {
        return &group;
      }
    }
    return nullptr;
  };
  for (const auto& [id, session] : sessions_) {
    if (session.key.transport != Transport::Tmux) continue;
    const auto tmux_session = session.observation.tmux_session();
    if (!tmux_session) continue;
    PaneGroup* group = group_of(tmux_session->socket_path, tmux_session->session_id);
    if (group == nullptr) {
      groups.push_back(PaneGroup{
          std::string(tmux_session->socket_path), std::string(tmux_session->session_id), {}});
      // This pointer lasts only until the next push_back, which may move the groups; each pass
      // therefore looks its group up again.
      group = &groups.back();
    }
    group->panes.push_back(id);
  }

  // 3. Terminals that show a pane.
  for (const auto& [id, session] : sessions_) {
    if (!is_host_transport(session.key.transport)) continue;
    const auto device = registered_tty(session.observation);
    if (!device) continue;
    auto attached = attachment.find(*device);
    // A device whose clients disagree is left unmerged, since there is no telling which session
    // the terminal shows.
    if (attached == attachment.end() || attached->second.conflicting) continue;
    const PaneGroup* group = group_of(attached->second.socket, attached->second.session_id);
    // A terminal whose tmux session has no registered pane stays visible; hiding it would leave no
    // row to stand for it.
    if (group == nullptr || group->panes.empty()) continue;
    verdict.hidden.insert(id);
    // A client shows a whole tmux session, so the terminal is credited to every pane of it, not
    // just to one.
    for (const std::string& pane : group->panes) {
      auto& transports = verdict.auxiliary[pane];
      if (std::find(transports.begin(), transports.end(), session.key.transport) ==
          transports.end()) {
        transports.push_back(session.key.transport);
      }
      // The device is known to be in the activity map, because the first step fills both maps
      // together, so this lookup never inserts a zero.
      verdict.hosts[pane].emplace_back(activity[*device], session.key);
    }
  }
  for (auto& [pane, transports] : verdict.auxiliary) {
    std::sort(transports.begin(), transports.end());
  }

  // 4. Detect-only duplicates of driven sessions.
  std::set<std::string> devices;
  std::set<std::uint32_t> pids;
  for (const auto& [id, session] : sessions_) {
    const Transport transport = session.key.transport;
    // Remote sessions are left out because their devices and pids belong to another machine and
    // could coincide with local ones by chance.
    if (transport == Transport::DetectOnly || transport == Transport::SshTmux) continue;
    const auto* ghostty = std::get_if<GhosttySessionFact>(&session.observation.fact);
    // A Ghostty surface without a device vouches for nothing, not even through its pid.
    if (ghostty != nullptr && !ghostty->device) continue;
    // The pid is recorded only when there is no canonical tty, and a pid of 0 counts as unknown.
    // The test for duplicates below follows the same order, so a pid never overrules a device that
    // differs.
    if (auto device = registered_tty(session.observation)) {
      devices.insert(std::move(*device));
    } else if (auto pid = session.observation.physical_identity().pid; pid && *pid != 0) {
      pids.insert(*pid);
    }
  }
  for (const auto& [id, session] : sessions_) {
    if (session.key.transport != Transport::DetectOnly) continue;
    const auto device = registered_tty(session.observation);
    const auto pid = session.observation.physical_identity().pid;
    const std::string_view container = session.observation.container();
    // The container alone is enough to hide a detect-only session, even if no driven session from
    // that terminal is registered at the moment.
    const bool duplicate = (device && devices.contains(*device)) ||
                           (!device && pid && *pid != 0 && pids.contains(*pid)) ||
                           std::find(kDrivenContainers.begin(), kDrivenContainers.end(),
                                     container) != kDrivenContainers.end();
    if (duplicate) verdict.hidden.insert(id);
  }
  return verdict;
}

SessionViews SessionRegistry::project_views(const AliasesDocument& designations) const {
  const MergeVerdict verdict = merge_verdict();
  SessionViews views;
  // The registry's map is ordered by the ids' bytes, the order of the rows.
  for (const auto& [id, session] : sessions_) {
    const SessionObservation& observation = session.observation;
    const SessionJudgement& judgement = session.judgement;
    SessionEntry row;
    row.key = session.key;
    row.title = observed_title(observation);
    row.window_name = observation.window();
    row.container = observation.container();
    row.current_command = observed_command(observation);
    row.cwd = observed_cwd(observation);
    row.pane_dead = observed_pane_dead(observation);
    row.detected_agent = judgement.detected_agent;
    // The designation is looked up by id without the generation, so it also applies to a later
    // session that takes over the same id.
    if (const auto designation = designations.manual_agent(id)) {
      row.agent = designation->agent;
      row.agent_source = AgentSource::Manual;
      // A manual Codex on a session detected as Unknown counts as a mismatch too.
      row.agent_mismatch = designation->agent != judgement.detected_agent;
    } else {
      row.agent = judgement.detected_agent;
      row.agent_source = AgentSource::Detected;
    }
    row.status = judgement.status;
    row.attachability = judgement.attachability;
    if (judgement.blocker) {
      row.unavailable_reason = std::string(judgement.blocker->sentence()) + " " +
                               std::string(judgement.blocker->remedy());
    }
    row.locality = judgement.locality;
    row.last_seen_at = session.last_seen;
    if (auto aux = verdict.auxiliary.find(id); aux != verdict.auxiliary.end()) {
      row.auxiliary_transports = aux->second;
    }
    if (const auto* remote = std::get_if<RemoteSessionFact>(&observation.fact)) {
      row.remote_host = RemoteHostDisplay{remote->alias, std::nullopt};
    }
    // The visible copy has to be made first, because the next line moves the row away.
    if (!verdict.hidden.contains(id)) views.visible.push_back(row);
    views.all.push_back(std::move(row));
  }
  return views;
}

// Gives an answer only when exactly one terminal stands out. Terminals known to show the pane are
// tried first, then the socket's only client; ties and unusable devices give none.
std::optional<FocusHost> SessionRegistry::focus_host(const SessionKey& key) const {
  if (key.transport != Transport::Tmux) return std::nullopt;
  const RegisteredSession* pane = current(key);
  if (pane == nullptr) return std::nullopt;

  const MergeVerdict verdict = merge_verdict();
  std::vector<std::pair<std::int64_t, SessionKey>> candidates;
  if (auto hosts = verdict.hosts.find(key.id); hosts != verdict.hosts.end()) {
    candidates = hosts->second;
  } else {
    // Fall back to the single tmux client of the pane's socket.
    const auto tmux_session = pane->observation.tmux_session();
    // Reached when no terminal shows this pane's tmux session. If the socket has exactly one
    // client, its terminal can stand in, although it currently shows another session; with two or
    // more the choice would be a guess.
    if (!tmux_session || !tmux_clients_) return std::nullopt;
    const auto* clients = tmux_clients_->clients_on(tmux_session->socket_path);
    if (clients == nullptr || clients->size() != 1) return std::nullopt;
    const TmuxClient& client = clients->front();
    const auto device = canonical_tty(client.tty);
    if (!device) return std::nullopt;
    for (const auto& [id, session] : sessions_) {
      // Only a hidden session qualifies, meaning one the verdict already folded into another. The
      // client's device is known to be set here, so a session without a tty cannot match.
      if (verdict.hidden.contains(id) && registered_tty(session.observation) == device) {
        candidates.emplace_back(client.activity, session.key);
      }
    }
  }

  // Runs before the most active terminal is chosen, so a Muxy terminal at activity 30 does not
  // shut out an iTerm2 tab at 10.
  std::erase_if(candidates, [](const auto& candidate) {
    const Transport transport = candidate.second.transport;
    return transport != Transport::Iterm2 && transport != Transport::AppleTerminal &&
           transport != Transport::Ghostty && transport != Transport::Cmux;
  });
  if (candidates.empty()) return std::nullopt;
  const auto best =
      std::max_element(candidates.begin(), candidates.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
  // The best candidate counts itself, so more than one means a tie: 20 and 10 gives the terminal
  // at 20, while 10 and 10 gives none.
  const auto ties = std::count_if(candidates.begin(), candidates.end(),
                                  [&](const auto& c) { return c.first == best->first; });
  if (ties > 1) return std::nullopt;

  auto winner = sessions_.find(best->second.id);
  if (winner == sessions_.end()) return std::nullopt;
  auto device = registered_tty(winner->second.observation);
  if (!device) return std::nullopt;
  return FocusHost{best->second, std::move(*device)};
}

}  // namespace tarnwick::core
