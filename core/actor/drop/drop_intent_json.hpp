#pragma once
// The JSON form of a Drop's intent, as a target choice names it: "attachOnly" or
// "attachAndSend".

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/actor/drop_handlers/drop_orchestration.hpp"
#include "support/json_fwd.hpp"

namespace tarnwick::core {

inline constexpr std::array<std::string_view, 2> kDropIntentNames = {"attachOnly", "attachAndSend"};

support::Json to_json(DropIntent intent);
// Any other string, or a value that is not a string, is refused.
support::JsonResult<DropIntent> read_drop_intent(const support::Json& value,
                                                 const std::string& path = "$");
// As the optional argument of a target choice: null reads as no intent.
support::JsonResult<std::optional<DropIntent>> read_optional_drop_intent(
    const support::Json& value, const std::string& path = "$");

}  // namespace tarnwick::core
