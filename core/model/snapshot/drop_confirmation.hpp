#pragma once
// The pause in which the user is asked to confirm a Drop, and the reasons for it.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "support/json_fwd.hpp"

namespace tarnwick::core {

enum class ConfirmationReason { Busy, Unknown, Unverified, Preview, FirstUse, Combination };

inline constexpr std::string_view kConfirmationKeys =
    "Press ⌘Enter to send anyway, or Esc to cancel.";

struct DropConfirmation {
  std::string id;      // "confirmation-" and a decimal number; the page sends it back
  std::string target;  // the target's display name
  std::string status;  // the reason's short label
  std::string reason;  // the sentence explaining the pause
  std::string keys;    // the keyboard hint
  std::optional<std::string> preview;           // the text that would be pasted
  std::optional<std::string> first_use_notice;  // the first-use notice, when shown

  bool operator==(const DropConfirmation&) const = default;

  // The pause for `reason`. The display name goes into the sentence as it is; pages
  // show it as text.
  static DropConfirmation because(ConfirmationReason reason, std::string_view target,
                                  std::string id);

  // {"id", "target", "status", "reason", "keys", "preview", "firstUseNotice"}.
  support::Json to_json() const;
};

}  // namespace tarnwick::core
