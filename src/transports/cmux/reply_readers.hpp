#pragma once
// Reading cmux replies and building the parameters the adapter sends. A reply that is
// not JSON, lacks a member or has one of the wrong type makes a reader answer "no" or
// "none"; the caller decides what that means.
//
// Threading: pure functions.

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

#include "support/json_fwd.hpp"

namespace tarnwick::transports::cmux {

// The reply's "id" is a string equal to `id`.
bool reply_id_matches(std::string_view reply, std::string_view id);
// The reply's "ok" is true.
bool reply_reports_ok(std::string_view reply);
// The reply's "result" (of any type) when "ok" is true.
std::optional<support::Json> ok_result(std::string_view reply);
// The result of a reply to `method` about `surface_id`: the id matches, ok, and the
// result's "surface_id" is that surface.
std::optional<support::Json> ok_result_for(std::string_view reply, std::string_view surface_id,
                                           std::string_view method);
// An ok reply to `method` whose result names a surface other than `surface_id`.
bool reply_reported_another_surface(std::string_view reply, std::string_view surface_id,
                                    std::string_view method);

// {"all_windows": true}
nlohmann::json tree_params();
// {"surface_id": surface_id}
nlohmann::json surface_params(std::string_view surface_id);

}  // namespace tarnwick::transports::cmux
