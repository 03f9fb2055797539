// Reading a bundle's version, build and scripting definition.
#include "src/transports/ghostty/bundle_metadata.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/test_folder.hpp"
#include "tests/terminal_fakes/ghostty_bundle.hpp"

namespace tarnwick::transports::ghostty {
namespace {

namespace fs = std::filesystem;
using testing::info_plist;
using testing::native_scripting_definition;
using testing::write_file;

// Replaces the first occurrence only. `from` must be present: otherwise find gives npos and
// replace throws std::out_of_range, so a fixture that has drifted from the text expected here
// fails the test instead of passing unchanged.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

// The three Info.plist forms of the platform's fixtures name "Ghostty.sdef", version
// "1.3.1" and build "15212".
TEST(BundleMetadata, ReadsInfoPlistsInEveryForm) {
  // The same expected values for the XML, binary and text forms show that the form has no
  // influence on the result.
  for (const char* form : {"info_xml.plist", "info_binary.plist", "info_text.plist"}) {
    support::TestFolder folder;
    const fs::path bundle = folder.path() / "Ghostty.app";
    // copy_file does not create missing folders, so Contents has to exist first.
    fs::create_directories(bundle / "Contents");
    fs::copy_file(fs::path(TARNWICK_PLATFORM_TESTDATA) / form, bundle / "Contents" / "Info.plist");
    write_file(bundle / "Contents" / "Resources" / "Ghostty.sdef", native_scripting_definition());
    auto metadata = bundle_metadata(bundle);
    ASSERT_TRUE(metadata.has_value()) << form;
    EXPECT_EQ(*metadata, (BundleMetadata{"1.3.1", "15212", true})) << form;
    EXPECT_EQ(bundle_short_version(bundle), "1.3.1") << form;
  }
}

// One bundle to build and the answer expected of it. The reader follows the file name written
// inside `info`; `definition_name` only says where the test puts the file.
struct BundleCase {
  const char* why;
  std::string info;  // empty: no Info.plist at all
  std::string definition_name;
  std::string definition;                  // empty: no file
  std::optional<BundleMetadata> metadata;  // none: the read fails with 0
};

TEST(BundleMetadata, JudgesTheScriptingDefinition) {
  const std::string sdef = native_scripting_definition();
  // Has to match the fixture's text exactly, because it is searched for in order to double it.
  const std::string tty = R"(<property name="tty" code="Gtty" type="text" access="r"/>)";
  // The rows fall into two groups. A definition that parses but misses a query gives native_api
  // false and keeps the version and build; one that is badly named, missing, too long or not XML
  // fails the whole read. The overlong definition is padded with an XML comment of kMetadataBound
  // spaces, so it stays well formed and only its size can be the reason. In the last row the text
  // "<string>1</string>" matches the build alone, as the version's string is "1.4.0".
  const BundleCase cases[] = {
      {"the native interface", info_plist("1.4.0", "20000", "Ghostty.sdef"), "Ghostty.sdef", sdef,
       BundleMetadata{"1.4.0", "20000", true}},
      {"no scripting definition named", info_plist("1.3.1", "15212", ""), "", "",
       BundleMetadata{"1.3.1", "15212", false}},
      {"the tty property declared twice", info_plist("1.4.0", "1", "Ghostty.sdef"), "Ghostty.sdef",
       replaced(sdef, tty, tty + tty), BundleMetadata{"1.4.0", "1", false}},
      {"a property of the wrong type", info_plist("1.4.0", "1", "Ghostty.sdef"), "Ghostty.sdef",
       replaced(sdef, R"(type="integer")", R"(type="text")"), BundleMetadata{"1.4.0", "1", false}},
      {"the focus command missing", info_plist("1.4.0", "1", "G.sdef"), "G.sdef",
       replaced(sdef, "GhstFcus", "GhstFcuz"), BundleMetadata{"1.4.0", "1", false}},
      {"a name with a slash", info_plist("1.4.0", "1", "../Ghostty.sdef"), "", "", std::nullopt},
      {"a name that is only the extension", info_plist("1.4.0", "1", ".sdef"), "", "",
       std::nullopt},
      {"a name with a space", info_plist("1.4.0", "1", "My Ghostty.sdef"), "", "", std::nullopt},
      {"another extension", info_plist("1.4.0", "1", "Ghostty.xml"), "", "", std::nullopt},
      {"the definition missing", info_plist("1.4.0", "1", "Ghostty.sdef"), "", "", std::nullopt},
      {"the definition not XML", info_plist("1.4.0", "1", "Ghostty.sdef"), "Ghostty.sdef",
       "<dictionary><suite>", std::nullopt},
      {"the definition over 1 MiB", info_plist("1.4.0", "1", "Ghostty.sdef"), "Ghostty.sdef",
       replaced(sdef, "<dictionary", "<!--" + std::string(kMetadataBound, ' ') + "--><dictionary"),
       std::nullopt},
      {"no Info.plist", "", "", "", std::nullopt},
      {"an Info.plist that is not a dictionary", "( a, b )", "", "", std::nullopt},
      {"no build",
       replaced(info_plist("1.4.0", "1", ""), "<key>CFBundleVersion</key><string>1</string>", ""),
       "", "", std::nullopt},
      {"a build that is a number",
       replaced(info_plist("1.4.0", "1", ""), "<string>1</string>", "<integer>1</integer>"), "", "",
       std::nullopt},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so that no file of an earlier bundle can be found by a later
    // one.
    support::TestFolder folder;
    const fs::path bundle = folder.path() / "Ghostty.app";
    fs::create_directories(bundle / "Contents");
    if (!c.info.empty()) write_file(bundle / "Contents" / "Info.plist", c.info);
    // With an empty definition nothing is written, which is how the case of a named but missing
    // file comes about.
    if (!c.definition.empty()) {
      write_file(bundle / "Contents" / "Resources" / c.definition_name, c.definition);
    }
    auto metadata = bundle_metadata(bundle);
    if (c.metadata) {
      ASSERT_TRUE(metadata.has_value()) << c.why << ": " << metadata.error();
      EXPECT_EQ(*metadata, *c.metadata) << c.why;
    } else {
      // A success is mapped to 1, which differs from the expected 0, so one comparison checks both
      // that the read failed and that its code is the unspecific one.
      EXPECT_EQ(metadata.has_value() ? 1 : metadata.error(), 0) << c.why;
    }
  }
}

// Plants an entity whose file holds a second terminal class. Were it loaded, the first query would
// count two nodes and native_api would be false, so the true expected at the end proves that the
// file was left alone.
TEST(BundleMetadata, NeverLoadsAnExternalEntity) {
  support::TestFolder folder;
  const fs::path bundle = folder.path() / "Ghostty.app";
  write_file(bundle / "Contents" / "Info.plist", info_plist("1.4.0", "1", "Ghostty.sdef"));
  // The entity's file would add a second terminal class if it were read.
  write_file(folder.path() / "extra.xml", R"(<class name="terminal" code="Gtrm"/>)");
  std::string sdef = native_scripting_definition();
  // The DOCTYPE is swapped for one that declares the entity. The entity is then used directly
  // inside the suite, the place where the class query looks.
  sdef = replaced(sdef,
                  R"(<!DOCTYPE dictionary SYSTEM "file://localhost/System/Library/DTDs/sdef.dtd">)",
                  "<!DOCTYPE dictionary [<!ENTITY extra SYSTEM \"" +
                      (folder.path() / "extra.xml").string() + "\">]>");
  sdef = replaced(sdef, "<suite name=\"Ghostty Suite\" code=\"Ghst\">",
                  "<suite name=\"Ghostty Suite\" code=\"Ghst\">&extra;");
  write_file(bundle / "Contents" / "Resources" / "Ghostty.sdef", sdef);
  auto metadata = bundle_metadata(bundle);
  ASSERT_TRUE(metadata.has_value());
  EXPECT_TRUE(metadata->native_api);
}

// Covers a missing bundle, a property list without the key, and one with the key but no build. The
// last still gives "0.9.2", although bundle_metadata would refuse it.
TEST(BundleShortVersion, IsNoneOnAnyFailure) {
  support::TestFolder folder;
  EXPECT_EQ(bundle_short_version(folder.path() / "Missing.app"), std::nullopt);
  write_file(folder.path() / "A.app" / "Contents" / "Info.plist", "{ CFBundleVersion = 3; }");
  EXPECT_EQ(bundle_short_version(folder.path() / "A.app"), std::nullopt);
  write_file(folder.path() / "B.app" / "Contents" / "Info.plist",
             "{ CFBundleShortVersionString = \"0.9.2\"; }");
  EXPECT_EQ(bundle_short_version(folder.path() / "B.app"), "0.9.2");
}

}  // namespace
}  // namespace tarnwick::transports::ghostty
