/*
 * Turns the autostart entry into a login item the settings page can read and switch. A change
 * checks that a service and, for enabling, a program exist, then writes or removes the entry and
 * reads the status again; that status, not only the call's result, decides between success and a
 * logged refusal. Nothing is cached, so each answer reflects the entry as it is then.
 */
#include "src/shell/login_item.hpp"

#include <filesystem>
#include <string>

#include "support/fatal.hpp"
#include "support/json.hpp"

namespace tarnwick::shell {

std::string_view login_item_status_name(LoginItemStatus status) {
  switch (status) {
    case LoginItemStatus::Enabled:
      return "enabled";
    case LoginItemStatus::RequiresApproval:
      return "requiresApproval";
    case LoginItemStatus::NotRegistered:
      return "notRegistered";
    case LoginItemStatus::NotFound:
      return "notFound";
  }
  // Reached only by a value outside the enumerators.
  return "notFound";
}

support::Json to_json(LoginItemStatus status) {
  return std::string(login_item_status_name(status));
}

namespace login_item {
namespace {

// RequiresApproval counts as on, since registering again would add nothing; NotFound counts as
// off.
bool already_as_asked(LoginItemStatus status, bool enabled) {
  if (enabled) {
    return status == LoginItemStatus::Enabled || status == LoginItemStatus::RequiresApproval;
  }
  return status == LoginItemStatus::NotRegistered || status == LoginItemStatus::NotFound;
}

}  // namespace

AppError change_refused() {
  return {AppErrorCategory::Routing, "Tarnwick could not change its login item.",
          "Try again, or add Tarnwick under System Settings › General › Login Items."};
}

AppError program_replaced() {
  return {AppErrorCategory::Routing,
          "Tarnwick's program file was replaced or removed since it started, and no program "
          "is at its place to open at login.",
          "Quit Tarnwick, start the installed Tarnwick again, then turn on Open at Login."};
}

LoginItemStatus read_status(const std::optional<AutostartEntry>& service) {
  if (!service) return LoginItemStatus::NotFound;
  return service->status();
}

support::Result<LoginItemStatus, AppError> change(const std::optional<AutostartEntry>& service,
                                                  bool enabled) {
  if (!service) return support::unexpected(change_refused());
  // Only enabling needs a program, so an entry can still be removed after its program has gone.
  if (enabled && !service->executable()) return support::unexpected(program_replaced());
  auto called = enabled ? service->write() : service->remove();
  const LoginItemStatus status = read_status(service);
  // Removing an entry that was never written fails, but the status reads NotRegistered, so the
  // change counts as done. Past this line the call has failed, so called.error() may be read.
  if (called || already_as_asked(status, enabled)) return status;
  support::diag(std::string("login item change failed (enabled = ") + (enabled ? "true" : "false") +
                ", code " + std::to_string(called.error().value()) + ")");
  return support::unexpected(change_refused());
}

bool open_login_items_settings(platform::window_shell::AppHandle& app,
                               const std::optional<AutostartEntry>& service) {
  if (!service) return false;
  std::error_code ec;
  // The error code overload does not throw; a folder that could not be made is left for open_url
  // to answer.
  std::filesystem::create_directories(service->folder(), ec);
  return app.open_url(service->folder().string());
}

}  // namespace login_item
}  // namespace tarnwick::shell
