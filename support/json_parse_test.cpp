/*
 * Feeds short texts to `parse_json` and checks the value or the error that comes back. The cases
 * sit on the edges of what the reader accepts: repeated keys, the ends of the integer ranges, the
 * nesting limit and broken syntax.
 */
#include "support/json_parse.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tarnwick::support {
namespace {

TEST(ParseJson, RefusesADuplicateKeyAtAnyDepth) {
  struct Case {
    const char* text;
    const char* path;
  };
  // In the third text the outer array already holds one value, so the open object is element 1;
  // `k` holds an array whose object is element 0, and the second `z` fails there, which gives
  // `$[1].k[0].z`.
  const Case cases[] = {
      {R"({"a":1,"a":2})", "$.a"},
      {R"({"x":{"b":true,"c":0,"b":false}})", "$.x.b"},
      {R"([1,{"k":[{"z":1,"z":1}]}])", "$[1].k[0].z"},
      {R"({"x":[0,0,{"a b":1,"a b":2}]})", R"($.x[2]["a b"])"},
  };
  for (const Case& c : cases) {
    auto parsed = parse_json(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed.error().path, c.path) << c.text;
    EXPECT_NE(parsed.error().message.find("duplicate key"), std::string::npos) << c.text;
  }
}

TEST(ParseJson, TheSameKeyInSiblingObjectsIsFine) {
  // Each open object has its own set of seen keys, so `k` may appear four times here because no
  // two share an object.
  auto parsed = parse_json(R"({"a":{"k":1},"b":{"k":2},"c":[{"k":3},{"k":4}]})");
  ASSERT_TRUE(parsed.has_value()) << parsed.error().describe();
  EXPECT_EQ((*parsed)["c"][1]["k"], 4);
}

TEST(ParseJson, LastValueWinsWhenAsked) {
  struct Case {
    const char* text;
    const char* expected;  // the value as written back
  };
  // A repeated key erases the earlier member before the new value is appended, which is why `a`
  // ends up behind `b` in the first case.
  const Case cases[] = {
      // A top-level key twice: its last value, in the place of its last occurrence.
      {R"({"a":1,"b":2,"a":3})", R"({"b":2,"a":3})"},
      // A container replaced by a scalar and the other way round.
      {R"({"x":{"y":[1,2]},"x":0})", R"({"x":0})"},
      {R"({"x":0,"x":{"y":{"z":1,"z":2}}})", R"({"x":{"y":{"z":2}}})"},
      // Inside an array element.
      {R"([{"k":true,"k":false}])", R"([{"k":false}])"},
  };
  for (const Case& c : cases) {
    auto parsed = parse_json(c.text, DuplicateKeys::LastWins);
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error().describe();
    EXPECT_EQ(parsed->dump(), c.expected) << c.text;
  }
  // Depth and exact integers hold under either policy.
  std::string deep = std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']');
  EXPECT_FALSE(parse_json(deep, DuplicateKeys::LastWins).has_value());
  // The second value is the largest u64. A detour through a double would round it up by one, so
  // the exact comparison below shows that it stayed an integer.
  auto big = parse_json(R"({"n":1,"n":18446744073709551615})", DuplicateKeys::LastWins);
  ASSERT_TRUE(big.has_value());
  EXPECT_TRUE((*big)["n"].is_number_unsigned());
  EXPECT_EQ((*big)["n"].get<std::uint64_t>(), 18446744073709551615u);
}

TEST(ParseJson, TellsIntegersFromFractions) {
  auto parsed = parse_json(R"([1, 1.0, 1e2, 18446744073709551616, 18446744073709551615,
                                -9223372036854775808, -9223372036854775809])");
  ASSERT_TRUE(parsed.has_value());
  const Json& v = *parsed;
  EXPECT_TRUE(v[0].is_number_unsigned());
  EXPECT_EQ(v[0].get<std::uint64_t>(), 1u);
  EXPECT_TRUE(v[1].is_number_float());
  EXPECT_TRUE(v[2].is_number_float());
  EXPECT_EQ(v[2].get<double>(), 100.0);
  EXPECT_TRUE(v[3].is_number_float());  // one past u64: no longer an integer
  EXPECT_TRUE(v[4].is_number_unsigned());
  EXPECT_EQ(v[4].get<std::uint64_t>(), 18446744073709551615u);
  // `is_number_integer` also holds for unsigned numbers, so the second test is what shows that the
  // value is stored as signed.
  EXPECT_TRUE(v[5].is_number_integer() && !v[5].is_number_unsigned());
  EXPECT_EQ(v[5].get<std::int64_t>(), INT64_MIN);
  EXPECT_TRUE(v[6].is_number_float());  // one past i64
}

TEST(ParseJson, KeepsMemberOrder) {
  auto parsed = parse_json(R"({"z":1,"a":2,"m":3})");
  ASSERT_TRUE(parsed.has_value());
  std::string keys;
  for (const auto& [k, v] : parsed->items()) keys += k;
  // An object sorted by key would give `amz`.
  EXPECT_EQ(keys, "zam");
}

TEST(ParseJson, SyntaxErrorsSayWhereTheyAre) {
  auto parsed = parse_json("{\n  \"a\": 1,\n  \"b\": x\n}");
  ASSERT_FALSE(parsed.has_value());
  // The stray `x` follows two spaces, `"b"`, a colon and a space, which puts it in column 8.
  EXPECT_NE(parsed.error().message.find("line 3, column 8"), std::string::npos)
      << parsed.error().message;
  EXPECT_EQ(parsed.error().message.find("json.exception"), std::string::npos);

  // In turn: no value, a second value after the first, a trailing comma, a missing colon, a byte
  // that is not UTF-8, and a literal cut short.
  for (const char* bad : {"", "{} {}", "[1,]", "{\"a\" 1}", "\"\xff\"", "nul"}) {
    EXPECT_FALSE(parse_json(bad).has_value()) << bad;
  }
}

TEST(ParseJson, LimitsNesting) {
  // The depth is checked before a container is pushed, so the 128th array still meets 127 open
  // ones and passes, while the 129th meets 128 and is refused.
  std::string ok = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
  EXPECT_TRUE(parse_json(ok).has_value());
  std::string deep = std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']');
  auto parsed = parse_json(deep);
  ASSERT_FALSE(parsed.has_value());
  EXPECT_NE(parsed.error().message.find("nesting deeper than 128"), std::string::npos);

  // Far past the limit the text is refused as quickly, without a deep stack, whether it
  // is closed or not.
  for (const std::string& opening : {std::string("["), std::string("{\"a\":")}) {
    std::string open_only;
    for (int i = 0; i < 100'000; ++i) open_only += opening;
    EXPECT_FALSE(parse_json(open_only).has_value());
    // The closers match the opener and the `1` fills the innermost container, so this text is well
    // formed and its depth is the one reason to refuse it.
    EXPECT_FALSE(
        parse_json(open_only + "1" + std::string(100'000, opening == "[" ? ']' : '}')).has_value());
  }
}

}  // namespace
}  // namespace tarnwick::support
