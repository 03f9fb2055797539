/*
 * Builds the record that explains why a Drop has paused and writes it as JSON. The reason selects
 * a row of fixed text, and the display name goes between the two halves of that row's sentence.
 * Both optional texts start empty, so a caller that wants them sets them on the returned record.
 */
#include "core/model/snapshot/drop_confirmation.hpp"

#include <utility>

#include "support/json.hpp"
#include "support/json_optional.hpp"

namespace tarnwick::core {
namespace {

// A space beside the display name belongs to these halves, since because() joins the three pieces
// without adding one.
struct ReasonText {
  std::string_view status;
  std::string_view before;  // the sentence up to the display name
  std::string_view after;   // the rest of it
};

// By reason, in declaration order.
constexpr ReasonText kReasons[] = {
    {"Busy", "When Tarnwick paused, the agent in ",
     " was busy, so anything sent then would have arrived in the middle of its work."},
    {"Unknown", "When Tarnwick paused, it could not tell what the agent in ", " was doing."},
    {"Unverified", "When Tarnwick paused, the pane in ",
     " had asked for bracketed paste and Tarnwick could not tell which program asked."},
    {"Preview",
     "When Tarnwick paused, the text below was what it was ready to paste into the "
     "agent in ",
     "."},
    {"First use", "When Tarnwick paused, it had not sent to the agent in ",
     " through this terminal before."},
    {"Combination", "When Tarnwick paused for the agent in ",
     ", automatic sole-target selection and Attach & Send were both enabled."},
};

}  // namespace

DropConfirmation DropConfirmation::because(ConfirmationReason reason, std::string_view target,
                                           std::string id) {
  // The enum value is the row index, so a reason inserted in the enum needs its row at the same
  // position.
  const ReasonText& text = kReasons[static_cast<std::size_t>(reason)];
  std::string sentence(text.before);
  sentence.append(target);
  sentence.append(text.after);
  // The values follow the field order of the struct; the first five are all strings, so a swapped
  // pair would still compile.
  return DropConfirmation{std::move(id),
                          std::string(target),
                          std::string(text.status),
                          std::move(sentence),
                          std::string(kConfirmationKeys),
                          std::nullopt,
                          std::nullopt};
}

support::Json DropConfirmation::to_json() const {
  support::Json json = support::Json::object();
  json["id"] = id;
  json["target"] = target;
  json["status"] = status;
  json["reason"] = reason;
  json["keys"] = keys;
  json["preview"] = support::optional_text(preview);
  json["firstUseNotice"] = support::optional_text(first_use_notice);
  return json;
}

}  // namespace tarnwick::core
