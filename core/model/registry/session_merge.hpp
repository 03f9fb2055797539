#pragma once
// One terminal seen by several transports (a tmux pane and the terminal tab whose tmux
// client shows it, or a detect-only agent in a driven terminal) becomes one session row.
// The verdict says which sessions are hidden behind another and which terminals host
// which tmux panes; it is computed afresh from the registry on every call.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/sessions/session_key.hpp"
#include "core/model/sessions/transport.hpp"
#include "core/model/snapshot/session_entry.hpp"

namespace tarnwick::core {

struct MergeVerdict {
  // Terminal sessions that show a registered tmux pane, and detect-only sessions that
  // duplicate a driven one.
  std::set<std::string> hidden;
  // By tmux pane session id: the transports of the terminals showing it, in
  // `Transport` order, each once.
  std::map<std::string, std::vector<Transport>> auxiliary;
  // By tmux pane session id: every terminal session showing it, with the activity of
  // the tmux client on that terminal.
  std::map<std::string, std::vector<std::pair<std::int64_t, SessionKey>>> hosts;

  bool operator==(const MergeVerdict&) const = default;
};

// The terminal session that shows a tmux pane, with its canonical terminal device.
struct FocusHost {
  SessionKey key;
  std::string tty;

  bool operator==(const FocusHost&) const = default;

  // Whether `tty`, in canonical form, is this host's device.
  bool runs_client(std::string_view tty) const;
};

// Every registered session as a row, and the rows left visible once the hidden ones
// are taken out; both ordered by the sessions' ids.
struct SessionViews {
  std::vector<SessionEntry> all;
  std::vector<SessionEntry> visible;

  bool operator==(const SessionViews&) const = default;
};

}  // namespace tarnwick::core
