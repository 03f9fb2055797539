#pragma once
// Whether a folder on disk is a genuine, complete build of this application for this
// machine: layout without symbolic links, Info.plist naming this product, a semantic
// version, one value per build marker, Apple silicon only, a Developer ID signature of
// the maker's team, a stapled notarisation ticket and the system's assessment. Blocking
// (file reads and up to five child processes, one after another); stateless, so calls
// on different threads share nothing.

#include <chrono>
#include <filesystem>
#include <string>

#include "src/updater/identity.hpp"
#include "src/updater/rejected.hpp"

namespace tarnwick::updater {

// Where the signing and assessment tools live, and how long each run may take. The
// defaults are the system's own; tests point them at fake programs.
struct InspectionTools {
  std::string lipo = "/usr/bin/lipo";
  std::string codesign = "/usr/bin/codesign";
  std::string xcrun = "/usr/bin/xcrun";
  std::string spctl = "/usr/sbin/spctl";
  std::chrono::nanoseconds deadline = std::chrono::seconds(60);
};

// What an inspection compares a bundle with, beside the fixed product names.
struct AppInspection {
  std::string team_id;  // the maker's team identifier, from the update channel
  InspectionTools tools;
};

// The bundle folder's `Identity`, or the one-sentence refusal of the first check that
// fails ("Missing app identity path.", "App identity paths must not be symbolic links.",
// "Invalid app Info.plist.", "Missing app identity.", "Wrong updater app identity.",
// "Unreadable app executable.", "Invalid app version.", a build marker's refusal,
// "App signature/notarization tool failed.", "Wrong updater architecture.", "Wrong
// updater Developer ID.", "Missing app code identity.", "Updater app is not notarized.").
// Reads the bundle and changes nothing in it.
Verified<Identity> inspect_app(const std::filesystem::path& bundle,
                               const AppInspection& inspection);

}  // namespace tarnwick::updater
