/*
 * Gives the same fuzzed text to two independent parsers, parse_upload and parse_sweep, and checks
 * only what they accept. A text that both turn down passes without a report.
 */
#include "fuzz/broken_promise.hpp"
#include "fuzz/checks.hpp"
#include "src/transports/ssh/framed_answer.hpp"
#include "src/transports/ssh/staging_area.hpp"
#include "src/transports/ssh/sweep_counts.hpp"
#include "src/transports/ssh/upload_answer.hpp"

namespace tarnwick::fuzz {

int check_ssh_staging(const std::uint8_t* data, std::size_t size) {
  namespace ssh = tarnwick::transports::ssh;
  using tarnwick::fuzz::broken_promise;
  const std::string_view input = tarnwick::fuzz::as_text(data, size);
  constexpr std::string_view kFile = "001-0011223344556677.png";
  if (auto answer = ssh::parse_upload(input, "f0", kFile)) {
    // The path must be absolute and end in the root tail, "f0/" and the file name; what precedes
    // the tail is left open.
    const std::string tail = std::string(ssh::kStagingRootTail) + "f0/" + std::string(kFile);
    if (!answer->path.starts_with('/') || !answer->path.ends_with(tail)) {
      broken_promise("an uploaded file lies in the staging folder asked", input);
    }
    for (char c : answer->path) {
      // Without the cast, bytes from 0x80 up would be negative where char is signed and would
      // count as control characters.
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
        broken_promise("an uploaded file's path has no control characters", input);
      }
    }
  }
  if (ssh::parse_sweep(input)) {
    // If no framed answer is found although the sweep parsed, the empty fallback leaves lines at 0
    // and the check for three fails.
    const std::string_view answer = ssh::framed_answer(input).value_or("");
    std::size_t lines = 0;
    for (char c : answer) {
      if (c == '\n') {
        ++lines;
      } else if (c < '0' || c > '9') {
        broken_promise("sweep counts come from digits and line feeds only", input);
      }
    }
    // Line feeds are counted, so the third line needs its own: "1\n2\n3\n" passes and "1\n2\n3"
    // does not.
    if (lines != 3) broken_promise("sweep counts come from three lines", input);
  }
  return 0;
}

}  // namespace tarnwick::fuzz
