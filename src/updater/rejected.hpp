#pragma once
// The result of one update-verification step: success (with the step's value) or the
// fixed refusal text the user is shown. Plain values, safe on any thread.

#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tarnwick::updater {

template <typename T = void>
using Verified = support::Result<T, std::string>;

// The failure value of a verification step, holding a copy of `text`; it converts to
// every `Verified<T>`.
inline support::Unexpected<std::string> rejected(std::string_view text) {
  return support::Unexpected<std::string>{std::string(text)};
}

}  // namespace tarnwick::updater
