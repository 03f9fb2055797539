/*
 * Converts a Transport to and from its JSON name through one table, kTransportNames, whose order
 * must match the enumerator values because reading casts the index found straight back.
 */
#include "core/model/transport.hpp"

#include "support/json_read.hpp"

namespace tarnwick::core {

std::string_view json_name(Transport transport) { return kTransportNames[ordinal(transport)]; }

support::Json to_json(Transport transport) { return std::string(json_name(transport)); }

support::JsonResult<Transport> read_transport(const support::Json& value, const std::string& path) {
  TW_ASSIGN_OR_RETURN(std::size_t index, support::read_enum(value, path, kTransportNames));
  return static_cast<Transport>(index);
}

}  // namespace tarnwick::core
