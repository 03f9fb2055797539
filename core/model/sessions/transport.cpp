/*
 * Gives a transport its two names and reads the JSON one back, with the ordinal as the index into
 * both tables.
 */
#include "core/model/sessions/transport.hpp"

#include <array>

#include "support/json_read.hpp"

namespace tarnwick::core {
namespace {

// Must follow the order of the enumeration. A missing name would still compile and leave the last
// entry empty.
constexpr std::array<std::string_view, kTransportCount> kDisplayNames = {
    "tmux", "iTerm2", "Terminal.app", "Ghostty", "cmux", "Muxy", "Other terminals", "SSH tmux"};

}  // namespace

std::string_view json_name(Transport transport) { return kTransportNames[ordinal(transport)]; }

std::string_view display_name(Transport transport) { return kDisplayNames[ordinal(transport)]; }

support::Json to_json(Transport transport) { return std::string(json_name(transport)); }

support::JsonResult<Transport> read_transport(const support::Json& value, const std::string& path) {
  TW_ASSIGN_OR_RETURN(std::size_t index, support::read_enum(value, path, kTransportNames));
  // The position in kTransportNames is the ordinal: "ghostty" is found at 3, which is
  // Transport::Ghostty.
  return static_cast<Transport>(index);
}

}  // namespace tarnwick::core
