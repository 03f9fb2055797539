/*
 * Builds the refusals of a cmux endpoint and turns them into text or a scan outcome. The kind
 * decides which payload a refusal has: the factories fill either the text or the version, and
 * debug() and refusal_reason() switch on the same kind to read the matching one. A new kind
 * therefore has to be added to the name table and to both switches.
 */
#include "src/transports/cmux/endpoint_refusal.hpp"

#include <fmt/format.h>

#include <array>

namespace tarnwick::transports::cmux {
namespace {

// Indexed by the value of Kind, so the names must stay in the order of the enum. A swapped pair
// would compile and print wrong names.
constexpr std::array<std::string_view, 9> kRefusalNames = {
    "NoSocket",      "Untrusted",          "NotCmux",          "AccessDenied",
    "MissingMethod", "UnsupportedVersion", "ReplacedEndpoint", "UnconfirmedAfterWrite",
    "Transport"};

// A text in double quotes with the usual escapes; other control characters as \u{hex}.
std::string quoted_for_debug(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative,
        // count as below 0x20 and be escaped instead of copied.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(static_cast<unsigned char>(c)));
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

}  // namespace

EndpointRefusal EndpointRefusal::untrusted(std::string check) {
  EndpointRefusal refusal(Kind::Untrusted);
  refusal.text_ = std::move(check);
  return refusal;
}

EndpointRefusal EndpointRefusal::missing_method(std::string method) {
  EndpointRefusal refusal(Kind::MissingMethod);
  refusal.text_ = std::move(method);
  return refusal;
}

// An empty version is a valid argument and means that the endpoint gave no number.
EndpointRefusal EndpointRefusal::unsupported_version(std::optional<std::int64_t> version) {
  EndpointRefusal refusal(Kind::UnsupportedVersion);
  refusal.version_ = version;
  return refusal;
}

EndpointRefusal EndpointRefusal::unconfirmed_after_write(std::string why) {
  EndpointRefusal refusal(Kind::UnconfirmedAfterWrite);
  refusal.text_ = std::move(why);
  return refusal;
}

EndpointRefusal EndpointRefusal::transport(std::string why) {
  EndpointRefusal refusal(Kind::Transport);
  refusal.text_ = std::move(why);
  return refusal;
}

std::string EndpointRefusal::debug() const {
  const std::string_view name = kRefusalNames[static_cast<std::size_t>(kind_)];
  switch (kind_) {
    case Kind::Untrusted:
    case Kind::MissingMethod:
    case Kind::UnconfirmedAfterWrite:
    case Kind::Transport:
      return fmt::format("{}({})", name, quoted_for_debug(text_));
    case Kind::UnsupportedVersion:
      // Version 3 gives UnsupportedVersion(Some(3)), a missing one UnsupportedVersion(None).
      return version_ ? fmt::format("{}(Some({}))", name, *version_)
                      : fmt::format("{}(None)", name);
    // Kinds without a payload end here. A new kind with one would too, and its payload would be
    // left out.
    default:
      return std::string(name);
  }
}

core::SocketOutcome refusal_reason(const EndpointRefusal& refusal) {
  core::SocketOutcome outcome;
  // Set before the switch, because two of the cases return early and need the socket as well.
  outcome.socket =
      core::SocketRef::with_container_label(kTransportSocketPath, kTransportSocketLabel);
  using Kind = EndpointRefusal::Kind;
  switch (refusal.kind()) {
    case Kind::NoSocket:
      outcome.result = core::SocketResultKind::NoServer;
      return outcome;
    case Kind::AccessDenied:
      outcome.result = core::SocketResultKind::PermissionDenied;
      return outcome;
    case Kind::NotCmux:
      outcome.detail = "endpoint did not answer as the cmux socket protocol";
      break;
    case Kind::MissingMethod:
      outcome.detail = fmt::format("cmux socket does not offer {}", refusal.text());
      break;
    case Kind::UnsupportedVersion:
      outcome.detail =
          refusal.version()
              ? fmt::format("cmux socket protocol version {} is not supported", *refusal.version())
              : std::string("cmux socket did not report a protocol version");
      break;
    case Kind::ReplacedEndpoint:
      outcome.detail = "cmux socket peer was replaced during the request";
      break;
    case Kind::Untrusted:
    case Kind::UnconfirmedAfterWrite:
    case Kind::Transport:
      // The text goes out as it is, without the quotes and escapes that debug() adds.
      outcome.detail = refusal.text();
      break;
  }
  // Reached by each case that breaks; NoSocket and AccessDenied have returned with their own
  // result and no detail.
  outcome.result = core::SocketResultKind::Failed;
  return outcome;
}

}  // namespace tarnwick::transports::cmux
