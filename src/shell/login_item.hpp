#pragma once
// Open at login: reading the login item's status, changing it with a tolerant rule for
// failures, and opening the place where the user manages login items. The service is
// the autostart entry; none stands for a service that cannot be had. Blocking; the
// commands run it on the main thread.

#include <optional>

#include "platform/window_shell/app_handle.hpp"
#include "src/shell/app_error.hpp"
#include "src/shell/autostart_entry.hpp"
#include "src/shell/login_item_status.hpp"
#include "support/result.hpp"

namespace tarnwick::shell::login_item {

// Why a change of the login item did not happen, as the settings page shows it.
AppError change_refused();
// Why it cannot be turned on: this program's file was removed or replaced by nothing since
// it started, so no entry could start it.
AppError program_replaced();

LoginItemStatus read_status(const std::optional<AutostartEntry>& service);

// Registers (enabled) or unregisters the entry and answers the status read right after.
// A failed call whose status already says what was asked counts as done; any other
// failure is logged with its error number and refused. Enabling without a program file
// is refused as program_replaced.
support::Result<LoginItemStatus, AppError> change(const std::optional<AutostartEntry>& service,
                                                  bool enabled);

// Opens the autostart folder (created when missing) with the user's default program;
// false when there is no service or nothing opened it.
bool open_login_items_settings(platform::window_shell::AppHandle& app,
                               const std::optional<AutostartEntry>& service);

}  // namespace tarnwick::shell::login_item
