#pragma once
// The capability handshake every cmux scan, act and probe performs first: find a
// trusted socket among the candidates, ask it "system.capabilities", and accept it only
// when it speaks protocol 2 of the cmux socket, allows automation and offers
// "system.tree". The accepted endpoint carries what later requests and the core need:
// the peer pid (so a replaced cmux is noticed), the methods, and the application's
// version when that can be trusted.
//
// Threading: blocks on the socket, the process table and the bundle's files; call it
// from blocking work.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/sessions/native_adapter_facts.hpp"
#include "src/transports/cmux/endpoint_refusal.hpp"
#include "src/transports/cmux/round_trip.hpp"
#include "src/transports/cmux/socket_environment.hpp"
#include "support/result.hpp"

namespace tarnwick::transports::cmux {

inline constexpr std::int64_t kProtocolVersion = 2;

struct CmuxHandshake {
  std::string socket_path;
  std::vector<std::string> capabilities;
  std::vector<std::string> methods;
  // The application's short version, only when its bundle was not changed since the
  // peer started (a version read from a newer file says nothing about the process).
  std::optional<std::string> version;
  std::optional<std::int32_t> peer_pid;
  std::int64_t protocol = kProtocolVersion;

  // Whether "system.tree" is offered.
  bool has_method() const;
  bool offers(std::string_view method) const;

  bool operator==(const CmuxHandshake&) const = default;
};

// Why a candidate path is not trusted, on the path itself (links are not followed):
// a link, not a socket, another owner, or writable by group or others. None when it
// passes, and for a path whose status cannot be read (the handshake skips those).
std::optional<EndpointRefusal> trust_refusal(const std::string& path, std::uint32_t euid);

support::Result<CmuxHandshake, EndpointRefusal> handshake(const SocketEnvironment& environment,
                                                          Deadline deadline);

// The peer's application version, when the peer is cmux, its bundle's Info.plist was
// not changed while it was read, and not since the peer started.
std::optional<std::string> trusted_application_version(std::int32_t peer_pid);

// A version of three plain numbers, at least 0.65.1: that cmux says whether a paste was
// delivered or only queued.
bool version_reports_delivery(const CmuxHandshake& handshake);
bool version_reports_delivery(std::string_view version);

// The six abilities in their order, each 1 or 0: the two flags given, then delivery
// reports, "surface.send_key", "surface.read_text" and "surface.focus".
core::NativeAdapterFacts adapter_facts(const CmuxHandshake& handshake, bool same_generation,
                                       bool in_window);

}  // namespace tarnwick::transports::cmux
