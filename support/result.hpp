/*
 * Keeps a value or an error in a variant whose index tells them apart: 0 is the value, 1 the
 * error. Functions return a plain value for success or an Unexpected for failure, and the
 * constructors turn either into a Result. The accessors check the index first and call fatal for
 * the wrong side. The void form has no value to store and uses a flag beside an error object. The
 * macros at the end use has_value, error and value to hand a failure up to the caller.
 */
#pragma once
// Result<T, E>: a value or an error, shaped like std::expected (which g++ 12 lacks).
//
//   Result<int, std::string> parse(std::string_view text);
//   if (auto n = parse("12")) use(*n); else report(n.error());
//
// An error is made with `Unexpected{e}` (or `unexpected(e)`). Asking a Result for the
// side it does not hold is a broken invariant and stops the program.

#include <type_traits>
#include <utility>
#include <variant>

#include "support/fatal.hpp"

namespace tarnwick::support {

// The wrapper marks its content as an error, so a Result can tell the two sides apart even when T
// and E are the same type.
template <typename E>
struct Unexpected {
  E error;
};

// decay_t makes the wrapper own its error instead of referring to the argument: an lvalue
// std::string is copied, and a string literal is kept as a const char*.
template <typename E>
Unexpected<std::decay_t<E>> unexpected(E&& error) {
  return Unexpected<std::decay_t<E>>{std::forward<E>(error)};
}

template <typename T, typename E>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  // A default Result is a success holding a default T, and not an error.
  Result() requires std::is_default_constructible_v<T> : state_(std::in_place_index<0>) {}
  Result(const T& value) : state_(std::in_place_index<0>, value) {}
  Result(T&& value) : state_(std::in_place_index<0>, std::move(value)) {}
  // Takes whatever a T can be built from, such as a const char* for a std::string. The exclusions
  // leave a T, another Result and an Unexpected<E> to the other constructors, so that a copy or an
  // error is not taken for a value.
  template <typename U>
  requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, T> &&
           !std::is_same_v<std::decay_t<U>, Result> &&
           !std::is_same_v<std::decay_t<U>, Unexpected<E>>) Result(U&& value)
      : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  // The error may have another type than E: an Unexpected<const char*> fits a Result whose E is
  // std::string.
  template <typename G>
  requires std::is_constructible_v<E, G> Result(Unexpected<G> error)
      : state_(std::in_place_index<1>, std::move(error.error)) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(checked_value()); }
  const T& value() const& { return std::get<0>(checked_value()); }
  // Called on a temporary, this refers into that temporary, so the result must be moved from or
  // used before the full expression ends.
  T&& value() && { return std::move(std::get<0>(checked_value())); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { return std::get<1>(checked_error()); }
  const E& error() const& { return std::get<1>(checked_error()); }
  E&& error() && { return std::move(std::get<1>(checked_error())); }

  // The held value is copied, even from a temporary Result. The fallback argument is evaluated in
  // both cases but converted to T only on an error.
  template <typename U>
  T value_or(U&& fallback) const& {
    return has_value() ? std::get<0>(state_) : static_cast<T>(std::forward<U>(fallback));
  }

  // Variants compare their index first, so a value never equals an error, even with equal content
  // of the same type.
  bool operator==(const Result&) const = default;

 private:
  using State = std::variant<T, E>;
  // Without this check std::get would throw std::bad_variant_access for the wrong side.
  State& checked_value() {
    if (!has_value()) fatal("a Result holding an error was asked for its value");
    return state_;
  }
  const State& checked_value() const {
    if (!has_value()) fatal("a Result holding an error was asked for its value");
    return state_;
  }
  State& checked_error() {
    if (has_value()) fatal("a Result holding a value was asked for its error");
    return state_;
  }
  const State& checked_error() const {
    if (has_value()) fatal("a Result holding a value was asked for its error");
    return state_;
  }

  State state_;
};

// Result<void, E>: success without a value, or an error.
template <typename E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  template <typename G>
  requires std::is_constructible_v<E, G> Result(Unexpected<G> error)
      : has_error_(true), error_(std::move(error.error)) {}

  bool has_value() const { return !has_error_; }
  explicit operator bool() const { return has_value(); }
  void value() const {
    if (has_error_) fatal("a Result holding an error was asked for its value");
  }
  const E& error() const& {
    if (!has_error_) fatal("a Result holding a value was asked for its error");
    return error_;
  }
  E&& error() && {
    if (!has_error_) fatal("a Result holding a value was asked for its error");
    return std::move(error_);
  }

  bool operator==(const Result&) const = default;

 private:
  bool has_error_ = false;
  // Exists on success too, so the default constructor needs an E that can be default-constructed.
  E error_{};
};

}  // namespace tarnwick::support

// Propagation helpers, in the style of ASSIGN_OR_RETURN:
//   TW_ASSIGN_OR_RETURN(auto id, read_string(value, path));
//   TW_RETURN_IF_ERROR(check(value));
// The enclosing function must return a Result whose error type accepts the error.
#define TW_CONCAT_INNER(a, b) a##b
// The extra step expands __LINE__ before the pasting; direct pasting would give the same name,
// tw_result___LINE__, on every line.
#define TW_CONCAT(a, b) TW_CONCAT_INNER(a, b)
// Expands to several statements, so that a variable declared in `lhs` stays visible afterwards. It
// must not be the body of an `if` without braces, and one source line can hold only one use per
// scope, because the temporary is named after the line.
#define TW_ASSIGN_OR_RETURN(lhs, expr) \
  TW_ASSIGN_OR_RETURN_IMPL(TW_CONCAT(tw_result_, __LINE__), lhs, expr)
#define TW_ASSIGN_OR_RETURN_IMPL(tmp, lhs, expr)                                        \
  auto tmp = (expr);                                                                    \
  if (!tmp.has_value()) return ::tarnwick::support::unexpected(std::move(tmp).error()); \
  lhs = std::move(tmp).value()
// The do-while makes this a single statement that also works under an `if` without braces, and its
// own scope lets the name tw_status be reused.
#define TW_RETURN_IF_ERROR(expr)                                            \
  do {                                                                      \
    auto tw_status = (expr);                                                \
    if (!tw_status.has_value())                                             \
      return ::tarnwick::support::unexpected(std::move(tw_status).error()); \
  } while (false)
