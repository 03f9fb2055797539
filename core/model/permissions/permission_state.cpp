/*
 * Names a state by using its value as the index into the name table: Denied, 5, gives "denied".
 */
#include "core/model/permissions/permission_state.hpp"

#include <string>

#include "support/json.hpp"

namespace tarnwick::core {

std::string_view json_name(PermissionState state) {
  return kPermissionStateNames[static_cast<std::size_t>(state)];
}

support::Json to_json(PermissionState state) { return std::string(json_name(state)); }

}  // namespace tarnwick::core
