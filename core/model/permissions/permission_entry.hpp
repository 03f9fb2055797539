#pragma once
// The fact the pages show for one permission requirement: its state, the fixed texts
// of the requirement, and an optional explanation and in-app consent prompt.

#include <cstdint>
#include <optional>
#include <string>

#include "core/model/permissions/permission_requirement.hpp"
#include "core/model/permissions/permission_state.hpp"
#include "support/json_fwd.hpp"

namespace tarnwick::core {

// "permission-prompt-" followed by a decimal number.
using PermissionPromptId = std::string;

PermissionPromptId permission_prompt_id(std::uint64_t number);

// An open in-app consent prompt.
struct PermissionPrompt {
  PermissionPromptId id;

  bool operator==(const PermissionPrompt&) const = default;
};

struct PermissionEntry {
  PermissionRequirement requirement;
  PermissionService service;
  PermissionState state;
  std::string purpose;
  std::string target_app;
  std::string denial_result;
  std::optional<std::string> reason;
  std::string system_settings_path;
  std::optional<PermissionPrompt> prompt;
  // The sequence number of the last report that changed this entry; not serialised.
  std::uint64_t observed_sequence = 0;

  // The entry of a requirement nobody has asked about yet: notDetermined, no reason,
  // no prompt, observed sequence 0.
  static PermissionEntry initial(PermissionRequirement requirement);

  // The user has something to do here: an open in-app prompt, or an explanation that is
  // not merely "the application is not running".
  bool needs_attention() const;

  bool operator==(const PermissionEntry&) const = default;
};

// Every key present, "reason" and "prompt" null when absent.
support::Json to_json(const PermissionEntry& entry);

}  // namespace tarnwick::core
