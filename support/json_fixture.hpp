#pragma once
// For tests: JSON fixtures written as text. A fixture that does not parse fails the
// test that uses it instead of reading as null.

#include <gtest/gtest.h>

#include <string_view>

#include "support/json.hpp"
#include "support/json_parse.hpp"

namespace tarnwick::support {

inline Json parse_fixture(std::string_view text) {
  auto value = parse_json(text);
  if (!value) ADD_FAILURE() << "fixture does not parse: " << value.error().describe();
  return value ? *value : Json();
}

}  // namespace tarnwick::support
