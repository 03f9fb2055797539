#pragma once
// What an application bundle says about itself: its version and build from
// Contents/Info.plist, and whether its scripting definition declares Ghostty's native
// process interface (the terminal class with its id, name, working directory, tty and
// process id, and the input, send-key and focus commands). Bundles are outside input:
// every file is read bounded, the scripting-definition name must be a plain file name,
// and the XML is parsed without network or entity loading.
//
// Threading: blocking file reads; safe from any thread. Nothing is cached.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/property_list.hpp"
#include "support/result.hpp"

namespace tarnwick::transports::ghostty {

// The most bytes read from any bundle file.
inline constexpr std::size_t kMetadataBound = 1'048'576;

struct BundleMetadata {
  std::string version;  // "CFBundleShortVersionString"
  std::string build;    // "CFBundleVersion"
  bool native_api = false;

  bool operator==(const BundleMetadata&) const = default;
};

// The native error code of a failed read; every failure here is the unspecific one.
using NativeCode = std::int32_t;
inline constexpr NativeCode kUnspecificFailure = 0;

// The whole file, at most kMetadataBound bytes; 0 for a longer file or any failure.
support::Result<std::string, NativeCode> read_metadata(const std::filesystem::path& path);
// The string under `key`; 0 when missing or not a string.
support::Result<std::string, NativeCode> plist_string(
    const platform::PropertyListDictionary& dictionary, std::string_view key);

support::Result<BundleMetadata, NativeCode> bundle_metadata(const std::filesystem::path& bundle);
// The bundle's "CFBundleShortVersionString"; none on any failure.
std::optional<std::string> bundle_short_version(const std::filesystem::path& bundle);

}  // namespace tarnwick::transports::ghostty
