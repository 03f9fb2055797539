/*
 * Checks the pretty writer against a golden file, the compact writer against literal text, and
 * both on invalid UTF-8. sample_document supplies one document of awkward values for the golden
 * comparison and for the round trip through parse_json. A change to that document therefore needs
 * the same change in the golden file.
 */
#include "support/json_write.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/json_parse.hpp"

namespace tarnwick::support {
namespace {

// A file that cannot be opened gives an empty string, which is why the caller asserts that the
// text is not empty before comparing.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

Json sample_document() {
  Json doc = Json::object();
  doc["schemaVersion"] = 1;
  doc["name"] = "caf\xc3\xa9 \"quoted\"\ttab";
  doc["empty"] = Json::array();
  doc["nothing"] = Json::object();
  doc["flag"] = false;
  doc["none"] = nullptr;
  doc["ratio"] = 0.5;
  // The largest unsigned 64-bit value, which neither a signed integer nor a double could hold
  // exactly.
  doc["big"] = std::uint64_t{18446744073709551615u};
  doc["negative"] = -3;
  doc["list"] = Json::array({1, "two", Json::object({{"three", 3}}), Json::array()});
  doc["control"] = std::string("\x01\x1f\x7f");
  return doc;
}

TEST(JsonWrite, PrettyTextMatchesTheGoldenFile) {
  std::string golden = read_file(TARNWICK_SUPPORT_TESTDATA "/pretty.json");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(to_pretty_json(sample_document()), golden);
}

TEST(JsonWrite, CompactTextHasNoSpaces) {
  EXPECT_EQ(to_compact_json(Json::object({{"a", Json::array({1, 2})}, {"b", Json::object()}})),
            R"({"a":[1,2],"b":{}})");
}

TEST(JsonWrite, WritesWhatTheReaderReadsBack) {
  Json doc = sample_document();
  auto back = parse_json(to_pretty_json(doc));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, doc);
}

TEST(JsonWrite, ReplacesInvalidUtf8InsteadOfThrowing) {
  // The literal is split because "b" is a hex digit and would join the \xff escape. 0xFF never
  // occurs in UTF-8, and 0xC3 starts a two-byte character that the end of the text cuts off; each
  // becomes one U+FFFD, the bytes EF BF BD.
  Json doc = Json::object({{"bad", std::string("a\xff"
                                               "b\xc3")}});
  EXPECT_EQ(to_compact_json(doc),
            "{\"bad\":\"a\xef\xbf\xbd"
            "b\xef\xbf\xbd\"}");
  EXPECT_EQ(to_pretty_json(doc),
            "{\n  \"bad\": \"a\xef\xbf\xbd"
            "b\xef\xbf\xbd\"\n}\n");
}

}  // namespace
}  // namespace tarnwick::support
