#pragma once
// A short notice shown in the toast panel, with its buttons. Each button's key and label
// are fixed by its kind (ToastAction::for_kind).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/json_fwd.hpp"

namespace tarnwick::core {

enum class ToastOutcome { UpdateAvailable, Success, Failure, Refusal, ActionRequired };
inline constexpr std::array<std::string_view, 5> kToastOutcomeNames = {
    "updateAvailable", "success", "failure", "refusal", "actionRequired"};
support::Json to_json(ToastOutcome outcome);

// How long the notice stays; "persistent" stays until it is dismissed.
enum class ToastDwell { Success, Extended, Assistive, Persistent };
inline constexpr std::array<std::string_view, 4> kToastDwellNames = {"success", "extended",
                                                                     "assistive", "persistent"};
support::Json to_json(ToastDwell dwell);

// What a button does, with the data it needs.
struct ToastActionKind {
  struct InstallUpdate {
    std::uint64_t offer_id = 0;
    bool operator==(const InstallUpdate&) const = default;
  };
  struct LaterUpdate {
    std::uint64_t offer_id = 0;
    bool operator==(const LaterUpdate&) const = default;
  };
  struct RevealBackupInFinder {
    std::string path;
    bool operator==(const RevealBackupInFinder&) const = default;
  };
  struct CopyCapturePath {
    std::string capture_id;
    bool operator==(const CopyCapturePath&) const = default;
  };
  struct RevealCaptureInFinder {
    std::string capture_id;
    bool operator==(const RevealCaptureInFinder&) const = default;
  };
  struct ChooseAnotherSession {
    std::string drop_id;
    bool operator==(const ChooseAnotherSession&) const = default;
  };
  struct CopyAttachCommand {
    std::string command;
    bool operator==(const CopyAttachCommand&) const = default;
  };
  struct DismissToast {
    bool operator==(const DismissToast&) const = default;
  };

  std::variant<InstallUpdate, LaterUpdate, RevealBackupInFinder, CopyCapturePath,
               RevealCaptureInFinder, ChooseAnotherSession, CopyAttachCommand, DismissToast>
      value;

  bool operator==(const ToastActionKind&) const = default;
};

struct ToastAction {
  std::string key;  // the keyboard key shown on the button
  std::string label;
  ToastActionKind kind;

  bool operator==(const ToastAction&) const = default;

  // The button of this kind, with the kind's fixed key and label.
  static ToastAction for_kind(ToastActionKind kind);

  // {"key", "label", "kind", then the kind's own keys}.
  support::Json to_json() const;
};

struct Toast {
  std::uint64_t id = 0;
  ToastOutcome outcome = ToastOutcome::Success;
  std::string message;
  std::string user_action;
  std::vector<ToastAction> actions;  // in display order
  ToastDwell dwell = ToastDwell::Success;

  bool operator==(const Toast&) const = default;

  // {"id", "outcome", "message", "userAction", "actions", "dwell"}.
  support::Json to_json() const;
};

}  // namespace tarnwick::core
