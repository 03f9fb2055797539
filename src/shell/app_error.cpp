/*
 * Turns the ways a request can fail into a category with two sentences, and that value into the
 * JSON a page receives. Some builders carry fixed text; the others take it from a block reason or
 * a core error. to_json lays out the keys, and into, the last step, also tests that the result can
 * be written.
 */
#include "src/shell/app_error.hpp"

#include "core/model/core_error.hpp"
#include "support/json.hpp"

namespace tarnwick::shell {

// The switch has no default, so a compiler can warn when a new category lacks a word. The return
// after it covers a value outside the enumerators.
std::string_view app_error_category_word(AppErrorCategory category) {
  switch (category) {
    case AppErrorCategory::Capture:
      return "capture";
    case AppErrorCategory::Discovery:
      return "discovery";
    case AppErrorCategory::Routing:
      return "routing";
    case AppErrorCategory::Injection:
      return "injection";
    case AppErrorCategory::Storage:
      return "storage";
  }
  return "routing";
}

AppError AppError::core_offline() {
  return AppError{AppErrorCategory::Routing,
                  "Tarnwick's background service is not running, so it did not receive this "
                  "request.",
                  "Quit Tarnwick from the menu bar icon and start it again."};
}

AppError AppError::still_starting() {
  return AppError{AppErrorCategory::Routing,
                  "Tarnwick is still starting, so it did not receive this request.",
                  "Wait a moment and try again."};
}

AppError AppError::not_set_up() {
  return AppError{AppErrorCategory::Routing,
                  "Tarnwick could not set up what this request needs when it started.",
                  "Quit Tarnwick from the menu bar icon and start it again."};
}

AppError AppError::no_thread() {
  return AppError{AppErrorCategory::Routing,
                  "Tarnwick did not run this request, because the system could not start a "
                  "thread for it.",
                  "Wait a moment and try again. If it keeps failing, quit Tarnwick from the menu "
                  "bar icon and start it again."};
}

// The message depends on the reason alone, the advice on the stage as well.
AppError AppError::injection_blocked(const core::BlockReason& reason, core::PointIndex stage) {
  return AppError{AppErrorCategory::Injection, std::string(reason.message()),
                  reason.action(stage).display()};
}

AppError AppError::from_core(const core::CoreError& error) {
  switch (error.kind) {
    case core::CoreError::Kind::Stale:
      return AppError{AppErrorCategory::Discovery, error.message, std::string(kStaleUserAction)};
    case core::CoreError::Kind::Refused:
      return AppError{AppErrorCategory::Routing, error.message, error.user_action};
  }
  // Reached only when kind holds neither enumerator; such an error is treated as a refusal.
  return AppError{AppErrorCategory::Routing, error.message, error.user_action};
}

support::Json AppError::to_json() const {
  support::Json object = support::Json::object();
  object["category"] = std::string(app_error_category_word(category));
  object["message"] = message;
  object["userAction"] = user_action;
  return object;
}

// Does a trial dump and discards the text, so that bad UTF-8 shows up here, where it can still
// become a reply, and not when the reply is written. The catch relies on the strict handler, which
// throws where the replacing or ignoring ones would not.
support::Json AppError::into() && {
  support::Json object = to_json();
  try {
    // The strict serialiser refuses text that is not UTF-8, as the page's JSON would.
    (void)object.dump(-1, ' ', false, support::Json::error_handler_t::strict);
  } catch (const support::Json::exception& error) {
    return support::Json(std::string(error.what()));
  }
  return object;
}

}  // namespace tarnwick::shell
