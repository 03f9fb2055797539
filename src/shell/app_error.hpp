#pragma once
// The one error value a command returns to a page: a category and two sentences, what
// happened and what the user can do. Pages recognise it by its three keys. A plain
// value; any thread.

#include <string>
#include <string_view>

#include "core/actor/drop/block_reason.hpp"
#include "support/json_fwd.hpp"

namespace tarnwick::core {
struct CoreError;
}

namespace tarnwick::shell {

// In this order; each is written as its lower-case word.
enum class AppErrorCategory { Capture, Discovery, Routing, Injection, Storage };

std::string_view app_error_category_word(AppErrorCategory category);

struct AppError {
  AppErrorCategory category = AppErrorCategory::Routing;
  std::string message;
  std::string user_action;

  bool operator==(const AppError&) const = default;

  // A request that did not get through to the core actor.
  static AppError core_offline();
  // A command that did not run: no thread could be started for it.
  static AppError no_thread();
  // A command that came before start-up had put the core under management.
  static AppError still_starting();
  // A command that needs something start-up did not make in this run.
  static AppError not_set_up();
  // A Drop stopped by `reason` at validation point `stage` (0 for the designations).
  static AppError injection_blocked(const core::BlockReason& reason, core::PointIndex stage);
  // A core reply's error: stale → discovery with the refresh advice, refusal → routing
  // with both texts kept.
  static AppError from_core(const core::CoreError& error);

  // {"category", "message", "userAction"}, in that order.
  support::Json to_json() const;
  // The reply to the page: the object above, or, when it cannot be serialised (text
  // that is not UTF-8), the JSON string holding the serialiser's error.
  support::Json into() &&;
};

// The user action of a stale core error.
inline constexpr std::string_view kStaleUserAction =
    "Refresh the session list and choose the session again before retrying.";

}  // namespace tarnwick::shell
