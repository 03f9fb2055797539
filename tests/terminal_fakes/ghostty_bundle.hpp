#pragma once
// A fake Ghostty.app bundle on disk for the Ghostty adapter's tests: Contents/Info.plist
// and a scripting definition in Contents/Resources, with the definition Ghostty's
// native process interface has and the ways to spoil it.
//
// Threading: one test thread.

#include <filesystem>
#include <string>
#include <string_view>

namespace tarnwick::testing {

// A scripting definition declaring the terminal class, its five properties and the
// three commands of the native process interface.
std::string native_scripting_definition();

// An XML Info.plist with these values; an empty `definition` leaves the
// "OSAScriptingDefinition" key out.
std::string info_plist(std::string_view version, std::string_view build,
                       std::string_view definition);

// Writes `bytes` to `path`, making its folders.
void write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tarnwick::testing
