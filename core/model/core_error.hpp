#pragma once
// The error value of the core's replies. A refusal carries a message (what happened)
// and a user action (what the user can do); both are shown to the user as they are. A
// stale answer carries one sentence and no user action.

#include <string>
#include <string_view>

namespace tarnwick::core {

struct SessionKey;

struct CoreError {
  enum class Kind { Refused, Stale };

  Kind kind = Kind::Refused;
  std::string message;
  std::string user_action;  // empty for a stale answer

  bool operator==(const CoreError&) const = default;

  static CoreError stale(std::string_view sentence);
  // The chosen session is not listed any more.
  static CoreError stale_unknown_session(const SessionKey& key);
  // Designating the agent "unknown" by hand.
  static CoreError refused_unknown_agent_designation();
};

// A refusal holding copies of both texts.
CoreError refused(std::string_view message, std::string_view user_action);

}  // namespace tarnwick::core
