#pragma once
// The three open enumerations of a drop history record: the action the user chose, the
// Drop's result and the outcome of each attempt.
//
// An open enumeration holds one of its known values or any other text. Other text comes
// from files written by other versions of the program; it is kept verbatim and written
// back verbatim, so reading and saving a history never loses what it did not understand.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "support/json.hpp"
#include "support/json_read.hpp"

namespace tarnwick::core {

// `Spelling` supplies `enum class Known` and `names`, the known spellings in the order
// of the enumerators.
template <typename Spelling>
class HistoryOpenEnum {
 public:
  using Known = typename Spelling::Known;

  HistoryOpenEnum(Known value) : value_(value) {}

  // The known value spelled exactly `text`, or an unknown value holding `text`.
  static HistoryOpenEnum from_text(std::string text) {
    if (auto position = position_of(text)) return HistoryOpenEnum(static_cast<Known>(*position));
    return HistoryOpenEnum(std::move(text));
  }

  // Accepts a string (known or not), the position of a known value as a non-negative
  // integer, or the one-member object {"knownName": null}; anything else fails.
  static support::JsonResult<HistoryOpenEnum> from_json(const support::Json& value,
                                                        const std::string& path) {
    if (value.is_string()) return from_text(value.get<std::string>());
    TW_ASSIGN_OR_RETURN(
        std::size_t position,
        support::read_enum(value, path, names(), support::EnumForms{.index = true}));
    return HistoryOpenEnum(static_cast<Known>(position));
  }

  // The known value, or none for an unknown text.
  std::optional<Known> known() const {
    if (const Known* value = std::get_if<Known>(&value_)) return *value;
    return std::nullopt;
  }

  // The known value's name, or the kept text.
  std::string_view text() const {
    if (const Known* value = std::get_if<Known>(&value_)) {
      return names()[static_cast<std::size_t>(*value)];
    }
    return std::get<std::string>(value_);
  }

  support::Json to_json() const { return support::Json(std::string(text())); }

  bool operator==(const HistoryOpenEnum&) const = default;

 private:
  explicit HistoryOpenEnum(std::string unknown_text) : value_(std::move(unknown_text)) {}

  static std::span<const std::string_view> names() { return Spelling::names; }
  static std::optional<std::size_t> position_of(std::string_view text) {
    auto it = std::find(names().begin(), names().end(), text);
    if (it == names().end()) return std::nullopt;
    return static_cast<std::size_t>(it - names().begin());
  }

  std::variant<Known, std::string> value_;
};

struct HistoryActionSpelling {
  enum class Known : std::uint8_t { AttachOnly, AttachAndSend };
  static constexpr std::string_view names[] = {"attachOnly", "attachAndSend"};
};

// "unknown" is one of the known results: a Drop whose end could not be told. It is not
// the same as an unknown value, which is a text outside this list.
struct HistoryResultSpelling {
  enum class Known : std::uint8_t { Done, Failed, Cancelled, Abandoned, Unknown };
  static constexpr std::string_view names[] = {"done", "failed", "cancelled", "abandoned",
                                               "unknown"};
};

struct HistoryAttemptOutcomeSpelling {
  enum class Known : std::uint8_t {
    Delivered,
    Attached,
    Blocked,
    ActFailed,
    ActUndispatched,
    Misbound,
    Declined,
    Cancelled,
  };
  static constexpr std::string_view names[] = {"delivered", "attached",        "blocked",
                                               "actFailed", "actUndispatched", "misbound",
                                               "declined",  "cancelled"};
};

using HistoryAction = HistoryOpenEnum<HistoryActionSpelling>;
using HistoryResult = HistoryOpenEnum<HistoryResultSpelling>;
using HistoryAttemptOutcome = HistoryOpenEnum<HistoryAttemptOutcomeSpelling>;

}  // namespace tarnwick::core
