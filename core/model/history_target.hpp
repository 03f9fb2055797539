#pragma once
// The target of a drop history record: the session the Drop was aimed at, as it was
// remembered when the user chose it. Its JSON is that of a remembered last target:
// {"descriptor": {"key", "physical"}, "display": {...}}.
//
// The nested types are the stored forms of the session key, the physical identity and
// the display fields of a remembered target, kept here until the history can use the
// shared session and target values directly.

#include <cstdint>
#include <optional>
#include <string>

#include "support/json.hpp"
#include "support/json_read.hpp"

namespace tarnwick::core {

struct HistoryTarget {
  // The ways a session is reached, in ordinal order.
  enum class Transport : std::uint8_t {
    Tmux,
    Iterm2,
    AppleTerminal,
    Ghostty,
    Cmux,
    Muxy,
    DetectOnly,
    SshTmux,
  };

  enum class AgentKind : std::uint8_t { ClaudeCode, Codex, Grok, OpenCode, Unknown };

  enum class Locality : std::uint8_t { Local, RemoteShell };

  // {"transport", "id", "generation"}; its reader refuses keys it does not know.
  struct SessionKey {
    Transport transport = Transport::Tmux;
    std::string id;
    std::uint64_t generation = 0;
    bool operator==(const SessionKey&) const = default;
  };

  // {"tty", "pid"}, each null when unknown.
  struct PhysicalIdentity {
    std::optional<std::string> tty;
    std::optional<std::uint32_t> pid;
    bool operator==(const PhysicalIdentity&) const = default;
  };

  struct TargetDescriptor {
    SessionKey key;
    PhysicalIdentity physical;
    bool operator==(const TargetDescriptor&) const = default;
  };

  // {"alias", "label"}, the label null when the host has none.
  struct RemoteHostDisplay {
    std::string alias;
    std::optional<std::string> label;
    bool operator==(const RemoteHostDisplay&) const = default;
  };

  struct TargetDisplay {
    std::string title;
    std::string window_name;
    std::string container;
    std::string cwd;
    AgentKind agent = AgentKind::Unknown;
    Locality locality = Locality::Local;
    std::optional<RemoteHostDisplay> remote_host;
    bool operator==(const TargetDisplay&) const = default;
  };

  TargetDescriptor descriptor;
  TargetDisplay display;

  // Reads {"descriptor", "display"} (other keys are ignored, so they are not written
  // back) or the two-element array [descriptor, display].
  static support::JsonResult<HistoryTarget> from_json(const support::Json& value,
                                                      const std::string& path);
  support::Json to_json() const;

  bool operator==(const HistoryTarget&) const = default;
};

}  // namespace tarnwick::core
