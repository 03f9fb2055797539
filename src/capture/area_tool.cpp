#include "src/capture/area_tool.hpp"

#include <cstdlib>
#include <optional>
#include <string_view>

#include "support/find_on_path.hpp"

namespace tarnwick::capture::command {
namespace {

// A failing tool's message goes to standard error on one line, so that the first line
// the attempt keeps for the log is all of it (maim says "Maim encountered an error:" on a
// line of its own before the reason).

// $1 the staging file, $2 slurp, $3 grim. slurp prints the region on standard output,
// or fails with its message; only its own "selection cancelled" is a cancel. A failure
// of slurp exits 1, one of grim 2.
constexpr std::string_view kWaylandScript = R"(selection=$("$2" 2>&1)
if [ $? -ne 0 ]; then
  case "$selection" in
    *"selection cancelled"*) exit 0 ;;
  esac
  printf '%s\n' "$selection" | tr '\n' ' ' >&2
  exit 1
fi
region=$(printf '%s\n' "$selection" | tail -n 1)
message=$("$3" -t png -g "$region" "$1" 2>&1 >/dev/null)
if [ $? -ne 0 ]; then
  printf '%s\n' "$message" | tr '\n' ' ' >&2
  exit 2
fi
exit 0
)";

// $1 the staging file, $2 maim. Only maim's own cancel message is a cancel; it is
// never asked to be quiet (-q would hide it). A failure of maim exits 1.
constexpr std::string_view kX11Script = R"(message=$("$2" -s -f png "$1" 2>&1 >/dev/null)
if [ $? -ne 0 ]; then
  case "$message" in
    *"Selection was cancelled by keystroke or right-click."*) rm -f "$1"; exit 0 ;;
  esac
  printf '%s\n' "$message" | tr '\n' ' ' >&2
  exit 1
fi
exit 0
)";

}  // namespace
}  // namespace tarnwick::capture::command

namespace tarnwick::capture {

SessionEnvironment session_environment_of_process() {
  auto read = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value == nullptr ? "" : value);
  };
  return {read("PATH"), read("WAYLAND_DISPLAY"), read("DISPLAY")};
}

}  // namespace tarnwick::capture

namespace tarnwick::capture::command {

CaptureCommand area_capture(const SessionEnvironment& session,
                            const std::filesystem::path& staging_file) {
  if (!session.wayland_display.empty()) {
    auto slurp = support::find_on_path(session.path, "slurp");
    auto grim = support::find_on_path(session.path, "grim");
    if (slurp && grim) {
      return CaptureCommand{"/bin/sh",
                            {"-c", std::string(kWaylandScript), "tarnwick-capture",
                             staging_file.string(), *slurp, *grim},
                            std::nullopt,
                            {"slurp", "grim"}};
    }
  }
  if (!session.display.empty()) {
    if (auto maim = support::find_on_path(session.path, "maim")) {
      return CaptureCommand{
          "/bin/sh",
          {"-c", std::string(kX11Script), "tarnwick-capture", staging_file.string(), *maim},
          std::nullopt,
          {"maim"}};
    }
  }
  return CaptureCommand{
      {},
      {},
      "no screen-capture tool for this session on PATH (looked for grim with slurp under "
      "Wayland and maim under X11)"};
}

}  // namespace tarnwick::capture::command
