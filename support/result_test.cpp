/*
 * Exercises Result through three small helpers that chain digit parsing: one creates the error,
 * one unwraps two results in turn, and one keeps only success or failure. The tests check which
 * error comes out, a Result whose value and error types are equal, a value that can only be moved,
 * and the stop on asking for the absent side.
 */
#include "support/result.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tarnwick::support {
namespace {

Result<int, std::string> parse_digit(char c) {
  if (c < '0' || c > '9') return unexpected(std::string("not a digit: ") + c);
  return c - '0';
}

Result<int, std::string> sum_of_digits(char a, char b) {
  // A failed parse leaves the function here, so for 'x' and 'y' the second character is not parsed
  // and the error names x.
  TW_ASSIGN_OR_RETURN(int x, parse_digit(a));
  TW_ASSIGN_OR_RETURN(int y, parse_digit(b));
  return x + y;
}

Result<void, std::string> check_digit(char c) {
  TW_RETURN_IF_ERROR(parse_digit(c));
  return {};
}

TEST(Result, PropagatesTheFirstError) {
  EXPECT_EQ(*sum_of_digits('3', '4'), 7);
  EXPECT_EQ(sum_of_digits('x', 'y').error(), "not a digit: x");
  EXPECT_EQ(sum_of_digits('1', 'y').error(), "not a digit: y");
  EXPECT_TRUE(check_digit('5').has_value());
  EXPECT_EQ(check_digit('z').error(), "not a digit: z");
}

TEST(Result, SameTypeOnBothSidesStaysApart) {
  // With equal types only the unexpected wrapper marks a string as the error; a bare string
  // becomes the value.
  Result<std::string, std::string> ok = std::string("value");
  Result<std::string, std::string> bad = unexpected(std::string("error"));
  EXPECT_TRUE(ok.has_value());
  EXPECT_FALSE(bad.has_value());
  EXPECT_EQ(bad.value_or("fallback"), "fallback");
}

TEST(Result, HoldsMoveOnlyValues) {
  Result<std::unique_ptr<int>, std::string> r = std::make_unique<int>(4);
  // unique_ptr cannot be copied, so value() is called on an rvalue to let the pointer move out.
  std::unique_ptr<int> taken = std::move(r).value();
  EXPECT_EQ(*taken, 4);
}

TEST(ResultDeathTest, AskingForTheMissingSideStopsTheProgram) {
  Result<int, std::string> bad = unexpected(std::string("e"));
  EXPECT_DEATH((void)bad.value(), "a Result holding an error was asked for its value");
  Result<int, std::string> ok = 1;
  EXPECT_DEATH((void)ok.error(), "a Result holding a value was asked for its error");
}

}  // namespace
}  // namespace tarnwick::support
