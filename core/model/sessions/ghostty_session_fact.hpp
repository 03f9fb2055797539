#pragma once
// One Ghostty terminal surface as the Ghostty adapter lists it. Its session id is
// built here, from the application instance and Ghostty's own terminal identifier.

#include <cstdint>
#include <optional>
#include <string>

#include "core/model/agents/agent_fact.hpp"
#include "core/model/sessions/ghostty_observation.hpp"
#include "core/model/sessions/server_instance_id.hpp"
#include "core/model/sessions/session_key.hpp"

namespace tarnwick::core {

// Where a Ghostty terminal lives.
struct GhosttyParentFact {
  std::string window_name;
  std::string container_label;

  bool operator==(const GhosttyParentFact&) const = default;
};

// The terminal device of a surface and the second text the adapter keeps with it.
struct GhosttyTerminalDevice {
  std::string tty;
  std::string detail;  // empty when the adapter builds the fact

  bool operator==(const GhosttyTerminalDevice&) const = default;
};

struct GhosttySessionFact {
  std::optional<ServerInstanceId> instance;  // the Ghostty application
  std::string terminal;                      // Ghostty's identifier of the terminal
  std::string name;
  std::string cwd;
  std::optional<GhosttyTerminalDevice> device;
  std::uint32_t pid = 0;
  AgentFact agent;
  std::optional<GhosttyParentFact> parent;
  // The adapter's native observation of Ghostty when it listed the surface; the
  // capability rules judge the surface by it.
  GhosttyObservation observation;
  std::optional<GhosttyMeasuredColumn> measured_column;  // none for an unknown build

  bool operator==(const GhosttySessionFact&) const = default;

  // "ghostty:com.mitchellh.ghostty:{pid}-{start}:{terminal}", with "unknown" in place
  // of the instance when it is not known. Nothing is escaped.
  std::string canonical_id() const;
  // Whether a probe or act for `key` is meant for this surface. A surface whose
  // instance is unknown addresses no key at all.
  bool addresses(const SessionKey& key) const;
};

}  // namespace tarnwick::core
