// Reading property lists in their three forms, and refusing broken ones.
#include "platform/property_list.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace tarnwick::platform {
namespace {

// Binary mode keeps the bytes as they lie on disk, which the binary fixture needs. A file that
// cannot be opened gives an empty string, so a wrong path shows up as a refused document and not
// as a file error.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(TARNWICK_PLATFORM_TESTDATA) + "/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The three fixtures hold the same Info.plist; the text form has no booleans, numbers
// or dates, so those keys read as strings there.
TEST(ReadPropertyList, ReadsAnInfoPlistInEveryForm) {
  for (const char* name : {"info_xml.plist", "info_binary.plist", "info_text.plist"}) {
    SCOPED_TRACE(name);
    auto read = read_property_list(fixture(name));
    // A failed ASSERT leaves the whole test, so `read` is not dereferenced after a failure and the
    // remaining fixtures are not tried.
    ASSERT_TRUE(read.has_value()) << read.error();
    const PropertyListDictionary* info = read->dictionary();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(dictionary_string(*info, "CFBundleShortVersionString"), "1.3.1");
    EXPECT_EQ(dictionary_string(*info, "CFBundleVersion"), "15212");
    EXPECT_EQ(dictionary_string(*info, "OSAScriptingDefinition"), "Ghostty.sdef");
    EXPECT_EQ(dictionary_string(*info, "Missing"), std::nullopt);
    // The length 4 is needed because the first byte is NUL: without it the string would end there
    // and be empty. The literal is split because "\xffab" would be taken as one long hex escape.
    // The four bytes are 00, ff, 'a', 'b'.
    EXPECT_EQ(info->at("Blob"), PropertyListValue{PropertyListData{std::string("\0\xff"
                                                                               "ab",
                                                                               4)}});
    const PropertyListValue types{PropertyListArray{
        PropertyListValue{std::string("public.text")},
        PropertyListValue{
            PropertyListDictionary{{"Role", PropertyListValue{std::string("Viewer")}}}}}};
    EXPECT_EQ(info->at("Types"), types);
  }
}

TEST(ReadPropertyList, KeepsTheKindsOfXmlAndBinaryValues) {
  for (const char* name : {"info_xml.plist", "info_binary.plist"}) {
    SCOPED_TRACE(name);
    auto read = read_property_list(fixture(name));
    ASSERT_TRUE(read.has_value()) << read.error();
    const PropertyListDictionary& info = *read->dictionary();
    EXPECT_EQ(info.at("NSHighResolutionCapable"), PropertyListValue{true});
    // Equality compares the variant's alternative before its content, so the double 3.0 or the
    // string "3" would not match here.
    EXPECT_EQ(info.at("Count"), PropertyListValue{std::uint64_t{3}});
    // A string-valued lookup does not take a number or boolean for text.
    EXPECT_EQ(dictionary_string(info, "Count"), std::nullopt);
    // 86400 seconds is one day past the epoch of the format, so the stamp is 2001-01-02 00:00:00
    // UTC.
    EXPECT_EQ(info.at("Stamp"), PropertyListValue{PropertyListDate{86400}});
  }
}

// One accepted text document with the tree it must give; `why` labels the case in failure
// messages.
struct TextCase {
  const char* why;
  std::string text;
  PropertyListValue expected;
};

TEST(ReadPropertyList, ReadsTheTextFormsPieces) {
  using D = PropertyListDictionary;
  using A = PropertyListArray;
  auto s = [](std::string text) { return PropertyListValue{std::move(text)}; };
  // The raw literal passes its backslashes on to the reader. There \101 is octal for 65, 'A', and
  // \U00e9 is the code point U+00E9, expected back as the UTF-8 bytes C3 A9. The hex case mixes
  // letter case and puts blanks between bytes, which must not end up in the data.
  const TextCase cases[] = {
      {"a bare string", "  abc-1.2/x:y_$+ ", s("abc-1.2/x:y_$+")},
      {"escapes in a quoted string", R"("a\"b\\c\n\t\101\U00e9")", s("a\"b\\c\n\tA\xC3\xA9")},
      {"single quotes", "'it is'", s("it is")},
      {"an empty dictionary and array", "{ a = {}; b = (); }",
       PropertyListValue{D{{"a", PropertyListValue{D{}}}, {"b", PropertyListValue{A{}}}}}},
      {"a repeated key keeps its last value", "{ k = 1; k = 2; }",
       PropertyListValue{D{{"k", s("2")}}}},
      {"comments anywhere", "/* c */ ( a, // line\n b )", PropertyListValue{A{s("a"), s("b")}}},
      {"data with spaces", "<0a 0B\n0c>", PropertyListValue{PropertyListData{"\x0a\x0b\x0c"}}},
  };
  for (const auto& c : cases) {
    auto read = read_property_list(c.text);
    ASSERT_TRUE(read.has_value()) << c.why << ": " << read.error();
    EXPECT_EQ(*read, c.expected) << c.why;
  }
}

TEST(ReadPropertyList, RefusesBrokenDocuments) {
  // With a limit of 64 this makes 66 opening and 66 closing parentheses. They balance, so depth is
  // the only ground for refusing the document.
  const std::string deep =
      std::string(kMaxPropertyListDepth + 2, '(') + std::string(kMaxPropertyListDepth + 2, ')');
  const std::pair<const char*, std::string> cases[] = {
      {"empty input", ""},
      {"unclosed dictionary", "{ a = b;"},
      {"missing semicolon", "{ a = b }"},
      {"missing equals", "{ a b; }"},
      {"a dictionary as a key", "{ {} = b; }"},
      {"unclosed string", "\"abc"},
      {"unclosed comment", "( a /* )"},
      {"odd hex digits", "<abc>"},
      {"not hex", "<zz>"},
      {"text after the document", "a b"},
      {"a stray character", "{ a = #; }"},
      {"nesting past the limit", deep},
      {"broken XML", "<?xml version=\"1.0\"?><plist><dict><key>a</key>"},
      {"broken binary", "bplist00\x01\x02"},
  };
  for (const auto& [why, text] : cases) {
    // Only the refusal is checked, not its wording, so reasons can be reworded freely. EXPECT lets
    // the later cases run after a failure.
    EXPECT_FALSE(read_property_list(text).has_value()) << why;
  }
}

}  // namespace
}  // namespace tarnwick::platform
