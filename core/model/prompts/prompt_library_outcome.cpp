/*
 * Writes the answer to a library edit as JSON tagged by "outcome". to_json visits the variant, and
 * overload resolution picks the outcome_json for the alternative held, so an alternative added
 * without an overload does not compile. Keys are written in the order they are set.
 */
#include "core/model/prompts/prompt_library_outcome.hpp"

#include "support/json.hpp"

namespace tarnwick::core {
namespace {

using support::Json;

Json outcome_json(const PromptLibraryOutcome::Saved& saved) {
  Json json = Json::object();
  json["outcome"] = "saved";
  // Null when no template was created or updated; the key stays so that readers find it either
  // way.
  json["id"] = saved.id ? Json(saved.id->value) : Json(nullptr);
  return json;
}

Json outcome_json(const PromptLibraryOutcome::Unchanged&) {
  Json json = Json::object();
  json["outcome"] = "unchanged";
  return json;
}

Json outcome_json(const PromptLibraryOutcome::Invalid& invalid) {
  Json json = Json::object();
  json["outcome"] = "invalid";
  json["field"] = invalid.field == PromptLibraryField::Name ? "name" : "body";
  json["message"] = invalid.message;
  json["at"] = invalid.at ? Json(*invalid.at) : Json(nullptr);
  // Unlike "at", this key is left out when there is none.
  if (invalid.taken) json["taken"] = invalid.taken->value;
  return json;
}

Json outcome_json(const PromptLibraryOutcome::NeedsConfirmation& confirmation) {
  Json json = Json::object();
  json["outcome"] = "needsConfirmation";
  json["slot"] = confirmation.slot;
  json["occupant"] = confirmation.occupant.value;
  json["occupantName"] = confirmation.occupant_name;
  return json;
}

}  // namespace

Json PromptLibraryOutcome::to_json() const {
  return std::visit([](const auto& outcome) { return outcome_json(outcome); }, value);
}

}  // namespace tarnwick::core
