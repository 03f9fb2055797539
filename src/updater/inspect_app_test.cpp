// Inspecting a bundle on disk, with fake signing tools.
#include "src/updater/inspect_app.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "src/updater/test_bundle.hpp"
#include "support/sha256.hpp"
#include "support/test_folder.hpp"

namespace tarnwick::updater {
namespace {

namespace fs = std::filesystem;

// A binary property list ("bplist00") of one dictionary of short ASCII strings.
std::string binary_plist(const std::map<std::string, std::string>& strings) {
  // The bytes run in the order the format needs: header, dictionary object, key strings, value
  // strings, offset table, trailer. `offsets` records where each object begins, so its index is
  // the object's number, and the dictionary, added first at byte 8, is object 0.
  std::string bytes = "bplist00";
  std::vector<std::size_t> offsets;
  const std::size_t count = strings.size();
  offsets.push_back(bytes.size());
  // The low four bits hold the entry count, so this works for at most 14 entries: 15 there means
  // that a longer count follows. Three entries give 0xd3.
  bytes += static_cast<char>(0xd0 | count);
  // One-byte references, the keys' before the values': with three entries the keys are objects 1
  // to 3 and the values 4 to 6.
  for (std::size_t i = 0; i < 2 * count; ++i) bytes += static_cast<char>(1 + i);
  auto add_string = [&](const std::string& text) {
    offsets.push_back(bytes.size());
    // Up to 14 characters the length fits into the marker, as 0x55 for "1.4.0". Beyond that 0x5f
    // announces an integer, 0x10 makes it one byte wide, and the 18 characters of
    // "io.orvane.tarnwick" give 5f 10 12.
    if (text.size() < 15) {
      bytes += static_cast<char>(0x50 | text.size());
    } else {
      bytes += "\x5f\x10";
      bytes += static_cast<char>(text.size());
    }
    bytes += text;
  };
  // Both loops walk the map in the same key order, which is what matches key and value under the
  // references written above.
  for (const auto& entry : strings) add_string(entry.first);
  for (const auto& entry : strings) add_string(entry.second);
  const std::size_t table = bytes.size();
  // Two bytes an offset, high byte first, so the objects must begin below 64 KiB.
  for (std::size_t offset : offsets) {
    bytes += static_cast<char>(offset >> 8);
    bytes += static_cast<char>(offset & 0xff);
  }
  auto big_endian = [&](std::uint64_t value) {
    for (int shift = 56; shift >= 0; shift -= 8)
      bytes += static_cast<char>((value >> shift) & 0xff);
  };
  // The trailer has a fixed 32 bytes: six zeros, two sizes, then the object count (seven for three
  // entries), the number of the top object and the position of the offset table. A reader finds it
  // from the end of the data, so nothing may follow it.
  bytes.append(6, '\0');
  bytes += '\x02';  // offset size
  bytes += '\x01';  // object reference size
  big_endian(offsets.size());
  big_endian(0);
  big_endian(table);
  return bytes;
}

// A bundle "Tarnwick.app" in a test folder, as the inspection accepts it until a case
// changes it.
struct TestBundle {
  support::TestFolder folder;
  // Initialised from `folder`, which must therefore stay declared above it.
  fs::path path = folder.path() / "Tarnwick.app";
  // Read at each `inspect` call, so a case changes it beforehand.
  FakeToolScript script;

  TestBundle() {
    fs::create_directories(path / "Contents/MacOS");
    write("Contents/Info.plist", info_plist_xml(good_info_keys()));
    write("Contents/MacOS/tarnwick", marked_executable());
  }
  void write(const std::string& name, const std::string& bytes) const {
    // Removing first gives a new plain file: opening a FIFO for writing would block, and a link
    // would be followed. The temporary stream closes at the end of its statement, so the bytes are
    // written before an inspection starts.
    fs::remove(path / name);
    std::ofstream(path / name, std::ios::binary) << bytes;
  }
  void fifo(const std::string& name) const {
    // mkfifo fails on a name that exists.
    fs::remove(path / name);
    ASSERT_EQ(::mkfifo((path / name).c_str(), 0644), 0);
  }
  Verified<Identity> inspect(std::chrono::nanoseconds deadline = std::chrono::seconds(60)) const {
    AppInspection inspection = fake_inspection(folder.path() / "tools", script);
    inspection.tools.deadline = deadline;
    return inspect_app(path, inspection);
  }
};

// Folds acceptance and refusal into one text, so a table needs a single expected string and a
// failed comparison shows the refusal met instead.
std::string outcome(const Verified<Identity>& result) {
  return result ? "accepted " + result->version : result.error();
}

TEST(InspectApp, AcceptedBundleGivesItsIdentity) {
  TestBundle bundle;
  auto identity = bundle.inspect();
  ASSERT_TRUE(identity) << identity.error();
  const std::string executable = marked_executable();
  // The expected cdhash is taken from the result itself; the comparisons with `copy` below are
  // what tie it to the executable.
  EXPECT_EQ(*identity, (Identity{.version = "1.4.0",
                                 .channel = "beta",
                                 .update_endpoint = std::string(kTestEndpoint),
                                 .key_id = std::string(kTestKeyId),
                                 .bundle_id = "io.orvane.tarnwick",
                                 .arch = "aarch64",
                                 .executable_sha256 = support::sha256_hex(executable),
                                 .cdhash = identity->cdhash}));
  // The fake codesign derives the hash from the executable: a copy agrees, another
  // executable does not.
  TestBundle copy;
  EXPECT_EQ(copy.inspect()->cdhash, identity->cdhash);
  // The changed executable must still carry good markers, since `->cdhash` needs an accepted
  // result.
  copy.write("Contents/MacOS/tarnwick", marked_executable("other code"));
  EXPECT_NE(copy.inspect()->cdhash, identity->cdhash);
}

struct BundleCase {
  const char* why;
  std::function<void(TestBundle&)> change;
  std::string expected;  // "accepted <version>" or the refusal
};

// Each case starts from an acceptable bundle, so the expected text comes from its change alone.
// Cases with two faults at once pin the order of the checks: paths, then the names in Info.plist,
// then reading the executable, then the form of the version.
TEST(InspectApp, ChecksLayoutInfoPlistAndMarkers) {
  const std::string accepted = "accepted 1.4.0";
  const std::string symlink = "App identity paths must not be symbolic links.";
  const std::string missing = "Missing app identity.";
  const std::string wrong = "Wrong updater app identity.";
  auto info = [](std::string text) {
    return [text](TestBundle& b) { b.write("Contents/Info.plist", text); };
  };
  auto keys_with = [](std::string key, std::string value) {
    auto keys = good_info_keys();
    keys[key] = value;
    return info_plist_xml(keys);
  };
  // Gives the keys, not the XML as `keys_with` does, so that a case can hand extra raw XML to
  // info_plist_xml, such as an identifier that is an integer.
  auto keys_without = [](std::string key) {
    auto keys = good_info_keys();
    keys.erase(key);
    return keys;
  };
  const BundleCase cases[] = {
      {"the MacOS folder a link to a folder inside the bundle",
       [](TestBundle& b) {
         // The target is read relative to the link's own folder, so Contents/MacOS/tarnwick still
         // resolves; the refusal is for the link itself.
         fs::rename(b.path / "Contents/MacOS", b.path / "Contents/Real");
         fs::create_directory_symlink("Real", b.path / "Contents/MacOS");
       },
       symlink},
      {"the bundle itself a link",
       [](TestBundle& b) {
         fs::rename(b.path, b.folder.path() / "Real.app");
         fs::create_directory_symlink("Real.app", b.path);
       },
       symlink},
      {"Info.plist a link",
       [](TestBundle& b) {
         fs::rename(b.path / "Contents/Info.plist", b.path / "Contents/Real.plist");
         fs::create_symlink("Real.plist", b.path / "Contents/Info.plist");
       },
       symlink},
      {"a missing executable is found before Info.plist is read",
       [](TestBundle& b) {
         fs::remove(b.path / "Contents/MacOS/tarnwick");
         b.write("Contents/Info.plist", "not a property list (");
       },
       "Missing app identity path."},
      {"no bundle folder", [](TestBundle& b) { fs::remove_all(b.path); },
       "Missing app identity path."},
      {"binary form", info(binary_plist(good_info_keys())), accepted},
      {"old-style text form",
       info("{ CFBundleIdentifier = \"io.orvane.tarnwick\"; CFBundleExecutable = tarnwick;\n"
            "  CFBundleShortVersionString = \"1.4.0\"; }"),
       accepted},
      {"not a property list", info("<plist><dict><key>x</key>"), "Invalid app Info.plist."},
      {"Info.plist a folder",
       [](TestBundle& b) {
         // The path still exists and is no link, so the layout check lets it through and the
         // refusal comes from reading it.
         fs::remove(b.path / "Contents/Info.plist");
         fs::create_directory(b.path / "Contents/Info.plist");
       },
       "Invalid app Info.plist."},
      {"Info.plist a FIFO, refused without waiting for a writer",
       [](TestBundle& b) { b.fifo("Contents/Info.plist"); }, "Invalid app Info.plist."},
      {"a top-level array", info("( \"io.orvane.tarnwick\" )"), missing},
      {"the identifier given as a number",
       info(info_plist_xml(keys_without("CFBundleIdentifier"),
                           "  <key>CFBundleIdentifier</key><integer>7</integer>\n")),
       missing},
      {"another identifier", info(keys_with("CFBundleIdentifier", "io.orvane.Tarnwick")), wrong},
      {"no executable name", info(info_plist_xml(keys_without("CFBundleExecutable"))), missing},
      {"another executable name", info(keys_with("CFBundleExecutable", "tarnwick-helper")), wrong},
      {"an identity refusal comes before the executable is read",
       [&](TestBundle& b) {
         // Either change alone would be refused, the FIFO with "Unreadable app executable."; the
         // text that comes back shows which check runs first.
         b.write("Contents/Info.plist", keys_with("CFBundleExecutable", "other"));
         b.fifo("Contents/MacOS/tarnwick");
       },
       wrong},
      {"a FIFO in place of the executable returns at once",
       [](TestBundle& b) { b.fifo("Contents/MacOS/tarnwick"); }, "Unreadable app executable."},
      {"an unreadable executable comes before the version",
       [&](TestBundle& b) {
         b.write("Contents/Info.plist", keys_with("CFBundleShortVersionString", "1.2"));
         b.fifo("Contents/MacOS/tarnwick");
       },
       "Unreadable app executable."},
      {"no version", info(info_plist_xml(keys_without("CFBundleShortVersionString"))), missing},
      {"a version of two numbers", info(keys_with("CFBundleShortVersionString", "1.2")),
       "Invalid app version."},
      {"a pre-release version, recorded as written",
       info(keys_with("CFBundleShortVersionString", "1.4.0-beta.2")), "accepted 1.4.0-beta.2"},
      {"an executable without build markers",
       [](TestBundle& b) { b.write("Contents/MacOS/tarnwick", "plain code"); },
       "Missing or conflicting build markers."},
      {"an executable with two channels",
       [](TestBundle& b) {
         // Adding the character '\0' appends one zero byte, which the string literal "\0" would
         // not. It separates what stands before from a second channel, "stable", beside the
         // fixture's "beta".
         b.write("Contents/MacOS/tarnwick",
                 marked_executable() + '\0' + marker_prefix("UPDATE_CHANNEL") + "stable");
       },
       "Missing or conflicting build markers."},
  };
  for (const auto& c : cases) {
    TestBundle bundle;
    c.change(bundle);
    EXPECT_EQ(outcome(bundle.inspect()), c.expected) << c.why;
  }
}

struct ToolCase {
  const char* why;
  std::function<void(FakeToolScript&)> change;
  std::string expected;
};

TEST(InspectApp, ReadsTheToolsAnswers) {
  const std::string accepted = "accepted 1.4.0";
  const std::string tool_failed = "App signature/notarization tool failed.";
  const std::string developer_id = "Wrong updater Developer ID.";
  const std::string code_identity = "Missing app code identity.";
  const std::string team = "TeamIdentifier=TESTTEAM01\n";
  const std::string authority = "Authority=Developer ID Application: Orvane Labs (TESTTEAM01)\n";
  // Replaces both output streams of codesign's display run, so a case must supply each line it
  // wants accepted: authority, team and hash.
  auto display = [](std::string err, std::string out = "") {
    return [err, out](FakeToolScript& s) {
      s.display_err = err;
      s.display_out = out;
    };
  };
  // The cases show where white space is forgiven: around lipo's answer and spctl's source line,
  // and as a carriage return at a line's end, but not as spaces after the team identifier. The
  // first CDHash line decides, in either letter case: "AB12cd" passes, "ab12g" does not.
  const ToolCase cases[] = {
      {"lipo with both architectures", [](FakeToolScript& s) { s.lipo_out = "x86_64 arm64\n"; },
       "Wrong updater architecture."},
      {"lipo with white space around arm64", [](FakeToolScript& s) { s.lipo_out = " \tarm64\r\n"; },
       accepted},
      {"lipo's output not UTF-8", [](FakeToolScript& s) { s.lipo_out = "arm64\xff"; },
       "Wrong updater architecture."},
      {"a failed verification", [](FakeToolScript& s) { s.verify_status = 1; }, tool_failed},
      {"only an Apple Development authority, with the right team",
       display("Authority=Apple Development: Someone (TESTTEAM01)\n" + team + "CDHash=ab12\n"),
       developer_id},
      {"a team line with trailing spaces",
       display(authority + "TeamIdentifier=TESTTEAM01  \nCDHash=ab12\n"), developer_id},
      {"another team", display(authority + "TeamIdentifier=OTHERTEAM1\nCDHash=ab12\n"),
       developer_id},
      {"lines on standard output and CR LF endings count too",
       display("Executable=x\r\n", authority + "TeamIdentifier=TESTTEAM01\r\nCDHash=AB12cd\r\n"),
       accepted},
      {"an empty first hash line, however good a later one",
       display(authority + team + "CDHash=\nCDHash=ab12\n"), code_identity},
      {"a hash that is not hexadecimal", display(authority + team + "CDHash=ab12g\n"),
       code_identity},
      {"no hash line", display(authority + team), code_identity},
      {"a failed stapler validation", [](FakeToolScript& s) { s.stapler_status = 65; },
       tool_failed},
      {"the source line with spaces around it, on standard output",
       [](FakeToolScript& s) {
         s.spctl_err = "accepted\n";
         s.spctl_out = "  source=Notarized Developer ID \r\n";
       },
       accepted},
      {"a Developer ID source without notarisation",
       [](FakeToolScript& s) { s.spctl_err = "accepted\nsource=Developer ID\n"; },
       "Updater app is not notarized."},
  };
  for (const auto& c : cases) {
    TestBundle bundle;
    c.change(bundle.script);
    EXPECT_EQ(outcome(bundle.inspect()), c.expected) << c.why;
  }
}

TEST(InspectApp, EveryToolRunMustPass) {
  // Each tool in turn exits with status 9, as the fakes do for wrong arguments.
  for (const char* tool : {"lipo", "codesign", "xcrun", "spctl"}) {
    TestBundle bundle;
    // Made here and passed to inspect_app directly, because `bundle.inspect()` would call
    // fake_inspection again after the replacement below.
    AppInspection inspection = fake_inspection(bundle.folder.path() / "tools", bundle.script);
    std::ofstream(bundle.folder.path() / "tools" / tool) << "#!/bin/sh\nexit 9\n";
    EXPECT_EQ(outcome(inspect_app(bundle.path, inspection)),
              "App signature/notarization tool failed.")
        << tool;
  }
  // Without the system's tools, as on Linux, every inspection ends here.
  TestBundle bundle;
  AppInspection system_tools;
  system_tools.team_id = std::string(kTestTeamId);
  // A path that does not exist gives the same result on a machine that has the system's tools.
  system_tools.tools.lipo = (bundle.folder.path() / "no-such-lipo").string();
  EXPECT_EQ(outcome(inspect_app(bundle.path, system_tools)),
            "App signature/notarization tool failed.");
}

TEST(InspectApp, ToolOutlivingItsDeadlineIsKilled) {
  for (const char* tool : {"lipo", "spctl"}) {
    TestBundle bundle;
    // The deadline holds for each run, so tools before the slow one use up none of its 300 ms.
    bundle.script.slow_tool = tool;
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(outcome(bundle.inspect(std::chrono::milliseconds(300))),
              "App signature/notarization tool failed.")
        << tool;
    // Twenty seconds leaves room for a loaded machine yet lies well below the default deadline of
    // 60 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << tool;
  }
}

}  // namespace
}  // namespace tarnwick::updater
