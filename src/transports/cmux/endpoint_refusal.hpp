#pragma once
// Why a cmux endpoint was not used, or why one request to it did not complete. Every
// cmux operation (scan, act, probe) fails with one of these; the scan turns it into the
// outcome of its one transport socket, the act and probe lanes write its debug form
// into their evidence.
//
// Threading: a plain value.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/sessions/socket_outcome.hpp"

namespace tarnwick::transports::cmux {

class EndpointRefusal {
 public:
  enum class Kind {
    NoSocket,               // no candidate socket existed
    Untrusted,              // a candidate failed a trust check (text: the check)
    NotCmux,                // the peer is not cmux, or does not speak its protocol
    AccessDenied,           // the endpoint's access mode does not allow automation
    MissingMethod,          // a required method is not offered (text: its name)
    UnsupportedVersion,     // the protocol number is missing or not 2
    ReplacedEndpoint,       // the peer is not the process the handshake saw
    UnconfirmedAfterWrite,  // written, but no acceptable reply came back
    Transport,              // failed before the write, or an unusable handshake reply
  };

  static EndpointRefusal no_socket() { return EndpointRefusal(Kind::NoSocket); }
  static EndpointRefusal untrusted(std::string check);
  static EndpointRefusal not_cmux() { return EndpointRefusal(Kind::NotCmux); }
  static EndpointRefusal access_denied() { return EndpointRefusal(Kind::AccessDenied); }
  static EndpointRefusal missing_method(std::string method);
  static EndpointRefusal unsupported_version(std::optional<std::int64_t> version);
  static EndpointRefusal replaced_endpoint() { return EndpointRefusal(Kind::ReplacedEndpoint); }
  static EndpointRefusal unconfirmed_after_write(std::string why);
  static EndpointRefusal transport(std::string why);

  Kind kind() const { return kind_; }
  // The text of Untrusted, MissingMethod, UnconfirmedAfterWrite and Transport.
  const std::string& text() const { return text_; }
  // The protocol number of UnsupportedVersion, when the endpoint gave one.
  std::optional<std::int64_t> version() const { return version_; }

  // The variant's name, with its payload in parentheses when it has one:
  // Untrusted("socket path is a symlink"), UnsupportedVersion(None), NotCmux.
  std::string debug() const;

  bool operator==(const EndpointRefusal&) const = default;

 private:
  explicit EndpointRefusal(Kind kind) : kind_(kind) {}

  Kind kind_;
  std::string text_;
  std::optional<std::int64_t> version_;
};

// The address a cmux scan reports when it did not get as far as a workspace.
inline constexpr std::string_view kTransportSocketPath = "cmux://transport";
inline constexpr std::string_view kTransportSocketLabel = "cmux";

// The outcome a scan reports for a refused endpoint, on the transport's own socket:
// no server for NoSocket, not permitted for AccessDenied, otherwise a failure with the
// refusal's reason.
core::SocketOutcome refusal_reason(const EndpointRefusal& refusal);

}  // namespace tarnwick::transports::cmux
