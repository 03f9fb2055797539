#pragma once
// Test helper: the pieces of a bundle the inspection accepts (Info.plist, an executable
// carrying the test channel's build markers) and fake signing tools, small scripts that
// check their arguments and print scripted output. The fake codesign derives the
// CDHash from the executable's bytes, so a bundle and a copy of it agree.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>

#include "src/updater/build_marker.hpp"
#include "src/updater/inspect_app.hpp"

namespace tarnwick::updater {

inline constexpr std::string_view kTestTeamId = "TESTTEAM01";
inline constexpr std::string_view kTestKeyId =
    "3afcfe4e8c8c2f8952d0cb2787900349b9e19b5e13a2b21a1562a3377ef1a998";
inline constexpr std::string_view kTestEndpoint =
    "https://updates.tarnwick.test/beta/public/channel.json";

// An XML Info.plist with these string keys (others can be added raw through `extra`).
inline std::string info_plist_xml(const std::map<std::string, std::string>& strings,
                                  std::string_view extra = "") {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
  for (const auto& [key, value] : strings)
    text += "  <key>" + key + "</key><string>" + value + "</string>\n";
  text += std::string(extra) + "</dict>\n</plist>\n";
  return text;
}

inline std::map<std::string, std::string> good_info_keys(std::string version = "1.4.0") {
  return {{"CFBundleIdentifier", "io.orvane.tarnwick"},
          {"CFBundleExecutable", "tarnwick"},
          {"CFBundleShortVersionString", std::move(version)}};
}

// Executable bytes holding each build marker once, as a channel build's do.
inline std::string marked_executable(std::string_view body =
                                         "\x7f"
                                         "ELF machine code") {
  std::string bytes(body);
  auto add = [&](std::string_view name, std::string_view value) {
    bytes += '\0' + marker_prefix(name) + std::string(value) + '\0';
  };
  add("UPDATE_CHANNEL", "beta");
  add("UPDATE_ENDPOINT", kTestEndpoint);
  add("UPDATER_KEY_ID", kTestKeyId);
  return bytes + "more code";
}

// What the fake tools print and how they end.
struct FakeToolScript {
  std::string lipo_out = "arm64\n";
  int verify_status = 0;
  // The display's standard error; "@CDHASH@" stands for the hash of the executable.
  std::string display_err =
      "Executable=/Applications/Tarnwick.app/Contents/MacOS/tarnwick\n"
      "Identifier=io.orvane.tarnwick\n"
      "Authority=Developer ID Application: Orvane Labs (TESTTEAM01)\n"
      "Authority=Developer ID Certification Authority\n"
      "TeamIdentifier=TESTTEAM01\n"
      "CDHash=@CDHASH@\n";
  std::string display_out;
  int stapler_status = 0;
  std::string spctl_err = "/Applications/Tarnwick.app: accepted\nsource=Notarized Developer ID\n";
  std::string spctl_out;
  // A tool named here sleeps this long instead of answering.
  std::string slow_tool;
  int slow_seconds = 30;
};

// Writes the four fake tools into `folder` and returns settings that use them.
inline AppInspection fake_inspection(const std::filesystem::path& folder,
                                     const FakeToolScript& script = {}) {
  std::filesystem::create_directories(folder);
  auto write = [&](const std::string& name, const std::string& content) {
    std::ofstream(folder / name, std::ios::binary) << content;
  };
  auto tool = [&](const std::string& name, const std::string& body) {
    std::string slow =
        script.slow_tool == name ? "exec sleep " + std::to_string(script.slow_seconds) + "\n" : "";
    write(name, "#!/bin/sh\nhere=\"$(dirname \"$0\")\"\n" + slow + body);
    std::filesystem::permissions(folder / name, std::filesystem::perms::owner_all);
  };
  write("lipo.out", script.lipo_out);
  write("display.err", script.display_err);
  write("display.out", script.display_out);
  write("spctl.err", script.spctl_err);
  write("spctl.out", script.spctl_out);
  // Wrong arguments end with status 9, which no scripted case uses.
  tool("lipo",
       "[ $# -eq 2 ] && [ \"$1\" = -archs ] || exit 9\n"
       "case \"$2\" in */Tarnwick.app/Contents/MacOS/tarnwick) ;; *) exit 9 ;; esac\n"
       "cat \"$here/lipo.out\"\n");
  tool("codesign",
       "if [ $# -eq 4 ] && [ \"$1\" = --verify ] && [ \"$2\" = --deep ] && [ \"$3\" = --strict ]; "
       "then exit " +
           std::to_string(script.verify_status) +
           "; fi\n"
           "[ $# -eq 3 ] && [ \"$1\" = -d ] && [ \"$2\" = --verbose=4 ] || exit 9\n"
           "hash=$(sha1sum \"$3/Contents/MacOS/tarnwick\" | cut -c1-40)\n"
           "sed \"s/@CDHASH@/$hash/\" \"$here/display.err\" >&2\n"
           "cat \"$here/display.out\"\n");
  tool("xcrun",
       "[ $# -eq 3 ] && [ \"$1\" = stapler ] && [ \"$2\" = validate ] || exit 9\n"
       "exit " +
           std::to_string(script.stapler_status) + "\n");
  tool("spctl",
       "[ $# -eq 5 ] && [ \"$1\" = -a ] && [ \"$2\" = -vvv ] && [ \"$3\" = -t ] && "
       "[ \"$4\" = exec ] || exit 9\n"
       "cat \"$here/spctl.err\" >&2\n"
       "cat \"$here/spctl.out\"\n");
  AppInspection inspection;
  inspection.team_id = std::string(kTestTeamId);
  inspection.tools.lipo = (folder / "lipo").string();
  inspection.tools.codesign = (folder / "codesign").string();
  inspection.tools.xcrun = (folder / "xcrun").string();
  inspection.tools.spctl = (folder / "spctl").string();
  return inspection;
}

}  // namespace tarnwick::updater
