#pragma once
// The identity of one inspected application bundle: what decides whether it may replace
// the running build. A plain value, compared field by field; safe to copy between threads.

#include <string>

namespace tarnwick::updater {

struct Identity {
  std::string version;          // "CFBundleShortVersionString", exactly as stored
  std::string channel;          // the "UPDATE_CHANNEL" build marker
  std::string update_endpoint;  // the "UPDATE_ENDPOINT" build marker
  std::string key_id;           // the "UPDATER_KEY_ID" build marker
  std::string bundle_id;
  std::string arch;
  std::string executable_sha256;  // of the main executable, lower-case hexadecimal
  std::string cdhash;             // the code-directory hash, as printed

  bool operator==(const Identity&) const = default;
};

}  // namespace tarnwick::updater
