/*
 * Converts a Drop's intent to and from its JSON string; both directions use the same name table,
 * so a renamed entry changes what is written and what is accepted together.
 */
#include "core/actor/drop/drop_intent_json.hpp"

#include "support/json_read.hpp"

namespace tarnwick::core {

support::Json to_json(DropIntent intent) {
  return std::string(
      support::enum_name(intent, std::span<const std::string_view>(kDropIntentNames)));
}

support::JsonResult<DropIntent> read_drop_intent(const support::Json& value,
                                                 const std::string& path) {
  return support::read_enum_as<DropIntent>(value, path, kDropIntentNames);
}

support::JsonResult<std::optional<DropIntent>> read_optional_drop_intent(const support::Json& value,
                                                                         const std::string& path) {
  // Null has to be caught before the strict reader, which refuses it like any other value that is
  // not a string.
  if (value.is_null()) return std::optional<DropIntent>();
  TW_ASSIGN_OR_RETURN(DropIntent intent, read_drop_intent(value, path));
  return std::optional<DropIntent>(intent);
}

}  // namespace tarnwick::core
