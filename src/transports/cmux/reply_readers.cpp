/*
 * Parses cmux reply lines and answers narrow questions about them, and builds two small parameter
 * objects. Each reader starts from the raw text and parses it anew, so no state passes between
 * calls. The surface-specific readers combine the id check, the ok check and the surface check in
 * that order, and stop at the first that fails.
 */
#include "src/transports/cmux/reply_readers.hpp"

#include <nlohmann/json.hpp>

#include "support/json.hpp"
#include "support/json_parse.hpp"

namespace tarnwick::transports::cmux {
namespace {

std::optional<support::Json> parsed_reply(std::string_view reply) {
  auto parsed = support::parse_json(reply);
  // Arrays and bare values are refused here, so the readers below can go straight to looking up
  // members.
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return std::move(*parsed);
}

bool is_string_equal(const support::Json& object, const char* key, std::string_view expected) {
  auto member = object.find(key);
  return member != object.end() && member->is_string() &&
         member->get_ref<const std::string&>() == expected;
}

// The result's "surface_id" when it is a string.
std::optional<std::string> result_surface(const support::Json& result) {
  if (!result.is_object()) return std::nullopt;
  auto member = result.find("surface_id");
  if (member == result.end() || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

}  // namespace

bool reply_id_matches(std::string_view reply, std::string_view id) {
  auto parsed = parsed_reply(reply);
  return parsed && is_string_equal(*parsed, "id", id);
}

bool reply_reports_ok(std::string_view reply) {
  auto parsed = parsed_reply(reply);
  if (!parsed) return false;
  auto ok = parsed->find("ok");
  return ok != parsed->end() && ok->is_boolean() && ok->get<bool>();
}

std::optional<support::Json> ok_result(std::string_view reply) {
  auto parsed = parsed_reply(reply);
  if (!parsed) return std::nullopt;
  auto ok = parsed->find("ok");
  if (ok == parsed->end() || !ok->is_boolean() || !ok->get<bool>()) return std::nullopt;
  auto result = parsed->find("result");
  // Only a missing member gives none; a "result" that holds JSON null comes back as a present null
  // value.
  if (result == parsed->end()) return std::nullopt;
  return *result;
}

std::optional<support::Json> ok_result_for(std::string_view reply, std::string_view surface_id,
                                           std::string_view method) {
  // Requests carry their method name as their id, so the method is what the reply's id is compared
  // with.
  if (!reply_id_matches(reply, method)) return std::nullopt;
  auto result = ok_result(reply);
  if (!result) return std::nullopt;
  auto surface = result_surface(*result);
  if (!surface || *surface != surface_id) return std::nullopt;
  return result;
}

bool reply_reported_another_surface(std::string_view reply, std::string_view surface_id,
                                    std::string_view method) {
  if (!reply_id_matches(reply, method)) return false;
  auto result = ok_result(reply);
  if (!result) return false;
  auto surface = result_surface(*result);
  // A result without a string "surface_id" is not evidence of another surface. For such a reply
  // this answers false and ok_result_for answers none, so the two are not opposites.
  return surface && *surface != surface_id;
}

nlohmann::json tree_params() { return nlohmann::json{{"all_windows", true}}; }

nlohmann::json surface_params(std::string_view surface_id) {
  return nlohmann::json{{"surface_id", std::string(surface_id)}};
}

}  // namespace tarnwick::transports::cmux
