#pragma once
// What the settings page shows for each configured SSH host: the result of the last
// connection check, of the last pane scan, and the health of the host's staging folder.
// The adapters' reports are turned into these rows by the functions below; only the core
// actor calls them. Each list holds at most one row per alias, in the order the rows were
// first created.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/model/remote_hosts/remote_failure_class.hpp"
#include "core/model/remote_hosts/remote_health_failure.hpp"
#include "core/model/sessions/remote_session_fact.hpp"
#include "support/json_fwd.hpp"

namespace tarnwick::core {

// Whether the connection can be shared through a connection master.
enum class Multiplex { Shared, Unavailable };
inline constexpr std::array<std::string_view, 2> kMultiplexNames = {"shared", "unavailable"};
support::Json to_json(Multiplex multiplex);

// A failed check or scan as the user sees it:
// {"state": "failed", "class", "message", "userAction", "command"}.
struct RemoteFailedState {
  RemoteFailureClass failure_class = RemoteFailureClass::Unclassified;
  std::string message;
  std::string user_action;
  std::string command;

  bool operator==(const RemoteFailedState&) const = default;

  // The texts of the class for the alias.
  static RemoteFailedState of(RemoteFailureClass failure_class, std::string_view alias);
};

// ---- Connection checks ------------------------------------------------------------

struct RemoteCheckState {
  struct Checking {
    bool operator==(const Checking&) const = default;
  };
  struct Connected {
    std::string hostname;
    std::string user;
    std::string port;
    Multiplex multiplex = Multiplex::Shared;
    std::optional<std::string> note;
    bool operator==(const Connected&) const = default;
  };

  std::variant<Checking, Connected, RemoteFailedState> value;

  bool operator==(const RemoteCheckState&) const = default;

  // {"state": "checking" | "connected" | "failed", then the variant's keys}.
  support::Json to_json() const;
};

// The check adapter's report for one host.
struct RemoteCheckOutcome {
  struct Connected {
    std::string hostname;  // the three texts are what ssh resolves for the alias
    std::string user;
    std::string port;
    Multiplex multiplex = Multiplex::Shared;
    bool operator==(const Connected&) const = default;
  };

  std::variant<Connected, RemoteFailureClass> value;

  bool operator==(const RemoteCheckOutcome&) const = default;

  // The state to show for the host.
  RemoteCheckState into_state(std::string_view alias) &&;
};

inline constexpr std::string_view kMultiplexUnavailableNote =
    "Connection sharing is unavailable for this account.";

struct RemoteHostCheck {
  std::string alias;
  RemoteCheckState state;

  bool operator==(const RemoteHostCheck&) const = default;

  // {"alias", "state": {...}}.
  support::Json to_json() const;
};

// Replaces the state of the alias's row (compared byte for byte) in place, or appends a
// new row.
void set_state(std::vector<RemoteHostCheck>& rows, std::string_view alias, RemoteCheckState state);

// The answer to a check request; written as the bare string "started" or
// "alreadyChecking".
enum class RemoteCheckStart { Started, AlreadyChecking };
inline constexpr std::array<std::string_view, 2> kRemoteCheckStartNames = {"started",
                                                                           "alreadyChecking"};
support::Json to_json(RemoteCheckStart start);

// ---- Pane scans ---------------------------------------------------------------------

struct RemoteScanState {
  struct Scanned {
    std::string at;
    std::uint32_t pane_count = 0;
    std::optional<std::string> note;
    bool operator==(const Scanned&) const = default;
  };
  struct NoTmux {
    std::string message;
    std::string user_action;
    bool operator==(const NoTmux&) const = default;
  };

  std::variant<Scanned, NoTmux, RemoteFailedState> value;

  bool operator==(const RemoteScanState&) const = default;

  // {"state": "scanned" | "noTmux" | "failed", then the variant's keys}.
  support::Json to_json() const;
};

// The scan adapter's report for one host.
// Pane rows a host's tmux printed that could not be read, and the tmux version the rows
// gave (empty when none did).
struct UnreadablePaneRows {
  std::uint32_t count = 0;
  std::string version;
  bool operator==(const UnreadablePaneRows&) const = default;
};

struct RemoteScanOutcome {
  struct Panes {
    std::vector<RemoteSessionFact> facts;  // possibly empty
    UnreadablePaneRows unreadable;
    bool operator==(const Panes&) const = default;
  };
  // tmux is there, but its pane list could not be read.
  struct PaneListUnreadable {
    bool operator==(const PaneListUnreadable&) const = default;
  };
  struct TmuxMissing {
    bool operator==(const TmuxMissing&) const = default;
  };

  std::variant<Panes, PaneListUnreadable, TmuxMissing, RemoteFailureClass> value;

  bool operator==(const RemoteScanOutcome&) const = default;

  // The state to show for the host; `at` is the report's time text.
  RemoteScanState state(std::string_view alias, std::string_view at) const;
};

inline constexpr std::string_view kPaneListUnreadableNote =
    "tmux is installed, but Tarnwick could not read a pane list on this host.";
inline constexpr std::string_view kTmuxMissingMessage = "tmux was not found on this host.";
inline constexpr std::string_view kTmuxMissingUserAction =
    "Install tmux, or make it available to non-interactive shells, then rescan.";

struct RemoteHostScan {
  std::string alias;
  RemoteScanState state;

  bool operator==(const RemoteHostScan&) const = default;

  // {"alias", "state": {...}}.
  support::Json to_json() const;
};

// As set_state, for scan rows.
void set_scan_state(std::vector<RemoteHostScan>& rows, std::string_view alias,
                    RemoteScanState state);

// ---- Staging health -----------------------------------------------------------------

// How the host verified the last uploaded files.
enum class StageVerify { Sha256, SizeOnly };
inline constexpr std::array<std::string_view, 2> kStageVerifyNames = {"sha256", "sizeOnly"};
support::Json to_json(StageVerify verify);

// What the staging folder held at the last measurement: {"dirs", "kib"}.
struct RemoteStagingUsage {
  std::uint64_t kib = 0;
  std::uint32_t dirs = 0;

  bool operator==(const RemoteStagingUsage&) const = default;

  support::Json to_json() const;
};

// The result of the last cleanup: {"result": "removed", "count"}, {"result": "left"} or
// {"result": "failed"}.
struct RemoteCleanupResult {
  struct Removed {
    std::uint32_t count = 0;  // staging folders removed
    bool operator==(const Removed&) const = default;
  };
  // Staged files were left on the host.
  struct Left {
    bool operator==(const Left&) const = default;
  };
  // The cleanup itself failed; the reason is the row's last failure.
  struct Failed {
    bool operator==(const Failed&) const = default;
  };

  std::variant<Removed, Left, Failed> value;

  bool operator==(const RemoteCleanupResult&) const = default;

  support::Json to_json() const;
};

// The cleanup ("sweep") adapter's report for one host.
struct RemoteSweepOutcome {
  struct Removed {
    std::uint32_t count = 0;
    std::uint64_t kib = 0;
    std::uint32_t dirs = 0;
    bool operator==(const Removed&) const = default;
  };
  // The folder was measured, but not every folder due for removal could be removed.
  struct Left {
    std::uint64_t kib = 0;
    std::uint32_t dirs = 0;
    bool operator==(const Left&) const = default;
  };

  std::variant<Removed, Left, RemoteStageFailure> value;

  bool operator==(const RemoteSweepOutcome&) const = default;
};

struct RemoteHostHealth {
  std::string alias;
  std::optional<std::string> last_scan_at;  // the last cleanup that measured the folder
  std::optional<RemoteHealthFailure> last_failure;
  std::optional<RemoteStagingUsage> usage;
  std::optional<RemoteCleanupResult> last_cleanup;
  std::optional<StageVerify> verify;  // how the last successful staging was verified

  bool operator==(const RemoteHostHealth&) const = default;

  // Records a cleanup report made at `at`. A removal clears the last failure, a failed
  // cleanup keeps the previous measurement; `verify` is never changed.
  void fold_sweep(std::string_view at, const RemoteSweepOutcome& outcome);

  // {"alias", "lastScanAt", "lastFailure", "usage", "lastCleanup", "verify"}, absent
  // values as null.
  support::Json to_json() const;
};

// The alias's row, appended empty at the end when there is none.
RemoteHostHealth& health_mut(std::vector<RemoteHostHealth>& rows, std::string_view alias);

}  // namespace tarnwick::core
