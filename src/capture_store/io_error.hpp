#pragma once
// A failed file-system call of the capture store, or a refusal of the cache deletion
// boundary: the platform error code and, for a refusal or a failure the platform has no
// word for, the text that says why. A plain value; any thread.

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

namespace tarnwick::capture_store {

struct IoError {
  std::error_code code;
  std::string text;  // empty: the code's own message is the message

  static IoError of_errno(int number) {
    return {std::error_code(number, std::generic_category()), {}};
  }
  static IoError last() { return of_errno(errno); }
  static IoError with_text(std::errc kind, std::string text) {
    return {std::make_error_code(kind), std::move(text)};
  }

  bool is(std::errc kind) const { return code == std::make_error_condition(kind); }
  std::string message() const { return text.empty() ? code.message() : text; }

  bool operator==(const IoError&) const = default;
};

}  // namespace tarnwick::capture_store
