#pragma once
// The macOS source: Spotlight's screen-capture query (mdfind), its indexing state for the
// home volume (mdutil) and the screen-capture location preference (defaults), each run
// through the command runner under its own deadline. Blocking; any thread.

#include <chrono>
#include <optional>
#include <string>

#include "src/exec/command_runner.hpp"
#include "src/screenshot_discovery/screenshot_source.hpp"

namespace tarnwick::screenshot_discovery {

struct SpotlightSettings {
  std::string mdfind = "/usr/bin/mdfind";
  std::string mdutil = "/usr/bin/mdutil";
  std::string defaults = "/usr/bin/defaults";
  std::chrono::nanoseconds query_deadline = std::chrono::seconds(3);
  // mdutil and defaults each.
  std::chrono::nanoseconds probe_deadline = std::chrono::seconds(2);
  // The user's home folder ($HOME); none when unset.
  std::optional<std::string> home;
};

class SpotlightSource final : public ScreenshotSource {
 public:
  SpotlightSource(SpotlightSettings settings, exec::CommandRunner runner,
                  FileInspector inspect = read_file_facts)
      : ScreenshotSource(std::move(inspect)),
        settings_(std::move(settings)),
        runner_(std::move(runner)) {}

  // mdfind -0 -attr kMDItemContentCreationDate "kMDItemIsScreenCapture == 1".
  support::Result<std::vector<RawRecord>, DiscoveryError> query() const override;
  // mdutil -s $HOME: Indexing when it says "Indexing enabled" anywhere.
  IndexState index_state() const override;
  // defaults read com.apple.screencapture location, "~/" expanded; else $HOME/Desktop.
  std::optional<std::filesystem::path> screenshot_location() const override;

 private:
  SpotlightSettings settings_;
  exec::CommandRunner runner_;
};

}  // namespace tarnwick::screenshot_discovery
