/*
 * Builds toast buttons and writes toasts as JSON. One table, indexed by the active alternative of
 * the action's variant, supplies the fixed key, the label and the JSON name, so for_kind() and
 * to_json() draw on the same row. The toast then writes its buttons in the order it holds them.
 */
#include "core/model/snapshot/toast.hpp"

#include <utility>

#include "core/model/overloaded.hpp"
#include "support/json.hpp"

namespace tarnwick::core {
namespace {

struct KeyAndLabel {
  std::string_view kind;
  std::string_view key;
  std::string_view label;
};

// By kind, in the order of ToastActionKind's alternatives.
constexpr KeyAndLabel kButtons[] = {
    {"installUpdate", "Enter", "Install and Restart"},  {"laterUpdate", "Esc", "Later"},
    {"revealBackupInFinder", "F", "Reveal in Finder"},  {"copyCapturePath", "C", "Copy path"},
    {"revealCaptureInFinder", "F", "Reveal in Finder"}, {"chooseAnotherSession", "R", "Retarget"},
    {"copyAttachCommand", "C", "Copy command"},         {"dismissToast", "Esc", "Dismiss"},
};
// Checks the number of rows only. Two rows in the wrong order would still compile and give buttons
// each other's text.
static_assert(std::size(kButtons) == std::variant_size_v<decltype(ToastActionKind::value)>);

}  // namespace

support::Json to_json(ToastOutcome outcome) {
  return std::string(kToastOutcomeNames[static_cast<std::size_t>(outcome)]);
}

support::Json to_json(ToastDwell dwell) {
  return std::string(kToastDwellNames[static_cast<std::size_t>(dwell)]);
}

ToastAction ToastAction::for_kind(ToastActionKind kind) {
  // The reference is into the static table, not into the argument, so it stays valid when the kind
  // is moved below.
  const KeyAndLabel& button = kButtons[kind.value.index()];
  return ToastAction{std::string(button.key), std::string(button.label), std::move(kind)};
}

support::Json ToastAction::to_json() const {
  support::Json json = support::Json::object();
  json["key"] = key;
  json["label"] = label;
  json["kind"] = std::string(kButtons[kind.value.index()].kind);
  // The kind's data goes beside the key and label, not into a nested object. There is no catch-all
  // handler, so a new alternative fails to compile until it gets one here. DismissToast has its
  // own empty handler because it carries no data.
  std::visit(
      Overloaded{
          [&](const ToastActionKind::InstallUpdate& k) { json["offerId"] = k.offer_id; },
          [&](const ToastActionKind::LaterUpdate& k) { json["offerId"] = k.offer_id; },
          [&](const ToastActionKind::RevealBackupInFinder& k) { json["path"] = k.path; },
          [&](const ToastActionKind::CopyCapturePath& k) { json["captureId"] = k.capture_id; },
          [&](const ToastActionKind::RevealCaptureInFinder& k) {
            json["captureId"] = k.capture_id;
          },
          [&](const ToastActionKind::ChooseAnotherSession& k) { json["dropId"] = k.drop_id; },
          [&](const ToastActionKind::CopyAttachCommand& k) { json["command"] = k.command; },
          [](const ToastActionKind::DismissToast&) {},
      },
      kind.value);
  return json;
}

support::Json Toast::to_json() const {
  support::Json json = support::Json::object();
  json["id"] = id;
  json["outcome"] = core::to_json(outcome);
  json["message"] = message;
  json["userAction"] = user_action;
  support::Json buttons = support::Json::array();
  for (const ToastAction& action : actions) buttons.push_back(action.to_json());
  json["actions"] = std::move(buttons);
  json["dwell"] = core::to_json(dwell);
  return json;
}

}  // namespace tarnwick::core
