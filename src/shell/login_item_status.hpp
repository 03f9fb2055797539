#pragma once
// Whether the application starts when the user logs in, as the settings page reads it.
// Written to pages as a JSON string. A plain value; any thread.

#include <string_view>

#include "support/json_fwd.hpp"

namespace tarnwick::shell {

enum class LoginItemStatus { Enabled, RequiresApproval, NotRegistered, NotFound };

// "enabled", "requiresApproval", "notRegistered", "notFound".
std::string_view login_item_status_name(LoginItemStatus status);
support::Json to_json(LoginItemStatus status);

}  // namespace tarnwick::shell
