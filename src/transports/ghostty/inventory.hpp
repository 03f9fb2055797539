#pragma once
// The document in which everything the Ghostty adapter learns about Ghostty arrives:
// the inventory (the running instance, its build and its terminal surfaces) and the
// error record the control program prints when a probe fails. Both are read strictly:
// any key order or a positional array; an unknown or repeated key, a missing required
// key or a number out of its width fails the whole document.
//
// Threading: pure functions on values.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json_fwd.hpp"

namespace tarnwick::transports::ghostty {

// The one window and tab holding a terminal.
struct TerminalParent {
  std::string window_id;
  std::string window_name;
  std::uint16_t window_index = 0;  // 1-based position in Ghostty's window list
  std::string tab_id;
  std::string tab_name;
  std::uint16_t tab_index = 0;

  bool operator==(const TerminalParent&) const = default;
};

struct Terminal {
  std::string id;
  std::string name;  // empty when the operation does not read it
  std::string cwd;   // empty when not read
  std::optional<TerminalParent> parent = std::nullopt;
  std::optional<std::uint32_t> pid = std::nullopt;
  std::optional<std::string> tty = std::nullopt;

  bool operator==(const Terminal&) const = default;
};

struct Inventory {
  std::uint32_t pid = 0;
  std::uint64_t start = 0;  // launch time, whole seconds since 1970
  std::string version;      // "CFBundleShortVersionString"
  std::string build;        // "CFBundleVersion"
  bool native_api = false;  // the scripting definition offers the native process interface
  std::vector<Terminal> terminals;

  bool operator==(const Inventory&) const = default;
};

// {"error": n}: the native code of a failed probe.
struct NativeError {
  std::int32_t error = 0;

  bool operator==(const NativeError&) const = default;
};

support::JsonResult<Inventory> read_inventory(std::string_view bytes);
support::JsonResult<NativeError> read_native_error(std::string_view bytes);

// Compact JSON, keys in the reading order, every optional key written (null when absent).
std::string write_inventory(const Inventory& inventory);

}  // namespace tarnwick::transports::ghostty
