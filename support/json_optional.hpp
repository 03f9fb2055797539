#pragma once
// Writers for optional members of records: the member's JSON form, or JSON null when
// it is absent.

#include <optional>
#include <string>

#include "support/json.hpp"

namespace tarnwick::support {

inline Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

// For records that write themselves with `to_json()`.
template <typename T>
Json optional_record(const std::optional<T>& value) {
  return value ? value->to_json() : Json(nullptr);
}

}  // namespace tarnwick::support
