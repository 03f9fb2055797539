#pragma once
// Where recent screenshots are looked for: the query that lists possible screenshots,
// whether that query covers the user's files at all, and the folder screenshots are
// saved into, for when it does not. On macOS that is Spotlight and the screen-capture
// preference; on Linux the pictures folder stands for all three. Each method blocks
// (processes, directory reads) and keeps no state between calls; any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "src/screenshot_discovery/discovery_error.hpp"
#include "src/screenshot_discovery/file_facts.hpp"
#include "src/screenshot_discovery/screenshot_candidate.hpp"
#include "support/result.hpp"

namespace tarnwick::screenshot_discovery {

// Whether the query indexes the user's home volume.
enum class IndexState : std::uint8_t { Indexing, NotIndexing, Unknown };

class ScreenshotSource {
 public:
  explicit ScreenshotSource(FileInspector inspect = read_file_facts)
      : inspect_(std::move(inspect)) {}
  virtual ~ScreenshotSource() = default;

  // The query's results, unfiltered and unordered.
  virtual support::Result<std::vector<RawRecord>, DiscoveryError> query() const = 0;
  // Never fails: a state that cannot be learnt is Unknown.
  virtual IndexState index_state() const = 0;
  // The screenshot folder; none when it cannot be named.
  virtual std::optional<std::filesystem::path> screenshot_location() const = 0;

  // How the source's files are looked at.
  const FileInspector& inspect() const { return inspect_; }

 private:
  FileInspector inspect_;
};

}  // namespace tarnwick::screenshot_discovery
