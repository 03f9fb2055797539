#pragma once
// The text a paste act puts into a pane, with the line-break rule that decides between
// a plain and a bracketed paste.

#include <string>

#include "core/actor/drop/block_reason.hpp"
#include "core/model/sessions/session_key.hpp"
#include "support/result.hpp"

namespace tarnwick::core {

struct InjectionRequest {
  SessionKey target;
  std::string text;

  bool operator==(const InjectionRequest&) const = default;

  // A plain paste: the text may hold neither a line feed nor a carriage return
  // (either one is refused as several lines).
  static support::Result<InjectionRequest, PromptShapeProblem> make(SessionKey target,
                                                                    std::string text);
  // For a pane whose program asked for bracketed paste: line feeds are allowed, a
  // carriage return is refused.
  static support::Result<InjectionRequest, PromptShapeProblem> with_bracketed_paste(
      SessionKey target, std::string text);
};

}  // namespace tarnwick::core
