#pragma once
// What the capture tool left in the staging file: a complete PNG, nothing, a file that
// cannot be read, or a damaged PNG. Stateless; touches the file system on the calling
// thread.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

namespace tarnwick::capture {

// The first check a staged file fails, in the order they run.
enum class PngDefect : std::uint8_t {
  Empty = 0,
  TooSmall = 1,
  NotPng = 2,
  BadHeader = 3,
  Truncated = 4
};

std::string_view png_defect_text(PngDefect defect);

// The smallest file that can be a complete PNG (signature, IHDR chunk, IEND chunk and
// at least some image data in between) is 67 bytes.
inline constexpr std::size_t kSmallestPng = 67;

struct ProbeComplete {
  std::string bytes;
};
struct ProbeMissing {};
struct ProbeUnreadable {
  std::error_code error;
};
struct ProbeDefect {
  PngDefect defect;
  std::uint64_t size = 0;
};
using ProbeResult = std::variant<ProbeComplete, ProbeMissing, ProbeUnreadable, ProbeDefect>;

namespace staging {
ProbeResult probe(const std::filesystem::path& path);
}  // namespace staging

}  // namespace tarnwick::capture
