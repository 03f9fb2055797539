// The strict reading and the writing of Ghostty's inventory and error record.
#include "src/transports/ghostty/inventory.hpp"

#include <gtest/gtest.h>

namespace tarnwick::transports::ghostty {
namespace {

constexpr const char* kId = "0A1B2C3D-4E5F-6789-ABCD-EF0123456789";

// One inventory is given in two notations, and both must equal the same expected value. The object
// has its keys out of table order at each level; the arrays follow the tables.
TEST(ReadInventory, ReadsObjectsInAnyOrderAndPositionalArrays) {
  // The text has a line break between keys and two blanks after the last brace. Such white space
  // must pass, unlike the trailing x among the refused cases below.
  const std::string object =
      R"({"terminals":[{"tty":"/dev/ttys003","pid":42,"cwd":"/w","name":"t","id":")" +
      std::string(kId) +
      R"(","parent":{"tabIndex":2,"tabName":"b","tabId":"T","windowIndex":1,"windowName":"a","windowId":"W"}}],
          "native_api":true,"build":"9","version":"1.4","start":1700000000,"pid":7}  )";
  const std::string positional = R"([7,1700000000,"1.4","9",true,[[")" + std::string(kId) +
                                 R"(","t","/w",["W","a",1,"T","b",2],42,"/dev/ttys003"]]])";
  const Inventory expected{
      7,
      1700000000,
      "1.4",
      "9",
      true,
      {Terminal{kId, "t", "/w", TerminalParent{"W", "a", 1, "T", "b", 2}, 42, "/dev/ttys003"}}};
  for (const auto& text : {object, positional}) {
    auto read = read_inventory(text);
    ASSERT_TRUE(read.has_value()) << text << ": " << read.error().describe();
    EXPECT_EQ(*read, expected);
  }
}

TEST(ReadInventory, OptionalKeysMayBeAbsentOrNull) {
  // x mixes explicit nulls with a missing tty, and y is an array that stops after its three
  // required elements. The two notations may thus be mixed within one document.
  const std::string text = R"({"pid":7,"start":1,"version":"","build":"","native_api":false,
      "terminals":[{"id":"x","name":"","cwd":"","parent":null,"pid":null},
                   ["y","",""]]})";
  auto read = read_inventory(text);
  ASSERT_TRUE(read.has_value()) << read.error().describe();
  // Both must equal terminals built from three strings alone, so null and absent cannot be told
  // apart after reading.
  EXPECT_EQ(read->terminals, (std::vector<Terminal>{Terminal{"x", "", ""}, Terminal{"y", "", ""}}));
}

TEST(ReadInventory, RefusesWholeDocumentOnAnyFault) {
  // A valid beginning with five of the six top-level keys; a case built on it adds the terminals
  // and one fault. Cases about one of these five keys spell out the document themselves.
  const std::string head = R"({"pid":7,"start":1,"version":"v","build":"b","native_api":true,)";
  const std::pair<const char*, std::string> cases[] = {
      {"an error record read as an inventory", R"({"error":-600})"},
      {"an unknown terminal key",
       head + R"("terminals":[{"id":"x","name":"","cwd":"","title":""}]})"},
      {"an unknown parent key",
       head + R"("terminals":[{"id":"x","name":"","cwd":"","parent":["W","a",1,"T","b",2,3]}]})"},
      {"an unknown top-level key", head + R"("terminals":[],"extra":1})"},
      {"a repeated key", head + R"("terminals":[],"pid":8})"},
      {"a missing required key", R"({"pid":7,"start":1,"version":"v","build":"b","terminals":[]})"},
      {"pid beyond 32 bits",
       R"({"pid":4294967296,"start":1,"version":"v","build":"b","native_api":true,"terminals":[]})"},
      {"a windowIndex beyond 16 bits",
       head + R"("terminals":[{"id":"x","name":"","cwd":"","parent":["W","a",70000,"T","b",2]}]})"},
      {"a negative pid",
       R"({"pid":-1,"start":1,"version":"v","build":"b","native_api":true,"terminals":[]})"},
      {"a fraction",
       R"({"pid":7.0,"start":1,"version":"v","build":"b","native_api":true,"terminals":[]})"},
      {"a required key null",
       R"({"pid":7,"start":1,"version":null,"build":"b","native_api":true,"terminals":[]})"},
      {"text after the document", head + R"("terminals":[]} x)"},
      {"a second document", head + R"("terminals":[]}{})"},
  };
  for (const auto& [why, text] : cases) {
    // Only the refusal is checked, not its reason. A case must therefore hold a single fault, as a
    // second one would hide that the first is accepted.
    EXPECT_FALSE(read_inventory(text).has_value()) << why;
  }
}

TEST(ReadNativeError, ReadsSigned32BitCodesOnly) {
  EXPECT_EQ(read_native_error(R"({"error":-1728})").value(), NativeError{-1728});
  // Zero is a code like others and does not read as missing. The positional form and a final line
  // break pass too.
  EXPECT_EQ(read_native_error("[0]\n").value(), NativeError{0});
  // 2147483648 is one above the largest 32-bit value. The others show that a valid error key does
  // not excuse an extra one, that the key is required and that a quoted number is not converted.
  for (const char* text :
       {R"({"error":2147483648})", R"({"error":-600,"pid":1})", R"({})", R"({"error":"-600"})"}) {
    EXPECT_FALSE(read_native_error(text).has_value()) << text;
  }
}

TEST(WriteInventory, WritesEveryKeyInOrderAndReadsBack) {
  // The first terminal has none of the optional values and the second has all three, so the null
  // and the filled form of each are written.
  const Inventory inventory{
      9,
      1700000001,
      "1.4",
      "42",
      true,
      {Terminal{kId, "", ""},
       Terminal{"b", "n", "c", TerminalParent{"W", "a", 1, "T", "", 3}, 5, "/dev/ttys001"}}};
  const std::string written = write_inventory(inventory);
  // The text is compared as a whole, so key order, the nulls and the absence of blanks all count.
  EXPECT_EQ(
      written,
      R"({"pid":9,"start":1700000001,"version":"1.4","build":"42","native_api":true,"terminals":[)"
      R"({"id":")" +
          std::string(kId) +
          R"(","name":"","cwd":"","parent":null,"pid":null,"tty":null},)"
          R"({"id":"b","name":"n","cwd":"c","parent":{"windowId":"W","windowName":"a","windowIndex":1,)"
          R"("tabId":"T","tabName":"","tabIndex":3},"pid":5,"tty":"/dev/ttys001"}]})");
  EXPECT_EQ(read_inventory(written).value(), inventory);
}

}  // namespace
}  // namespace tarnwick::transports::ghostty
