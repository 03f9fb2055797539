#include "src/updater/inspect_app.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/property_list.hpp"
#include "src/exec/run.hpp"
#include "src/updater/build_marker.hpp"
#include "src/updater/sem_ver.hpp"
#include "support/read_regular_file.hpp"
#include "support/sha256.hpp"
#include "support/text.hpp"

namespace tarnwick::updater {
namespace {

constexpr std::string_view kBundleIdentifier = "io.orvane.tarnwick";
constexpr std::string_view kExecutableName = "tarnwick";
constexpr std::string_view kMissingIdentity = "Missing app identity.";
constexpr std::string_view kWrongIdentity = "Wrong updater app identity.";
constexpr std::string_view kToolFailed = "App signature/notarization tool failed.";
// No file of an acceptable archive is larger; a larger installed file is refused, never
// read in part.
constexpr std::size_t kMaxBundleFile = std::size_t{1} << 30;

// The whole regular file at `path`, read without following a link and without waiting on
// a FIFO or device that stands in its place; none when it cannot be read or is too large.
std::optional<std::string> read_bundle_file(const std::filesystem::path& path) {
  auto bytes = support::read_regular_file(path, kMaxBundleFile + 1, {.no_follow = true});
  if (!bytes || bytes->size() > kMaxBundleFile) return std::nullopt;
  return std::move(*bytes);
}

// The standard output and standard error of one tool run, or none when the run does not
// pass: it must exit with status 0 before the deadline, with both streams read whole.
std::optional<exec::Bounded> run_tool(const std::string& program, const exec::Arguments& args,
                                      const InspectionTools& tools) {
  exec::Bounded run = exec::run(program, args, std::nullopt, tools.deadline);
  if (!run.succeeded() || !run.abandoned.empty()) return std::nullopt;
  return run;
}

// Lines split at line feeds, a carriage return before a line feed dropped, and no empty
// last line after a final line feed.
std::vector<std::string_view> tool_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

bool is_hex_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit) return false;
  }
  return true;
}

// The code-directory hash of a signature display made with the maker's Developer ID
// Application certificate for `team_id`. The display's text is standard error, one line
// feed and standard output; its lines are compared as they are, untrimmed, and only the
// first hash line counts.
Verified<std::string> signing_identity(const exec::Bounded& display, std::string_view team_id) {
  const std::string text = display.stderr + "\n" + support::to_valid_utf8(display.stdout);
  const std::vector<std::string_view> lines = tool_lines(text);
  const std::string team_line = "TeamIdentifier=" + std::string(team_id);
  auto has_line = [&](auto&& matches) { return std::any_of(lines.begin(), lines.end(), matches); };
  if (!has_line([&](std::string_view line) { return line == team_line; }) ||
      !has_line([](std::string_view line) {
        return line.starts_with("Authority=Developer ID Application:");
      }))
    return rejected("Wrong updater Developer ID.");
  auto hash_line = std::find_if(lines.begin(), lines.end(),
                                [](std::string_view line) { return line.starts_with("CDHash="); });
  if (hash_line == lines.end() || !is_hex_digits(hash_line->substr(7)))
    return rejected("Missing app code identity.");
  return std::string(hash_line->substr(7));
}

// Whether the assessment names a notarized Developer ID as the source, on a line of
// standard error or then of standard output, white space around it aside.
bool notarized(const exec::Bounded& assessment) {
  const std::string output = support::to_valid_utf8(assessment.stdout);
  for (std::string_view text : {std::string_view(assessment.stderr), std::string_view(output)})
    for (std::string_view line : tool_lines(text))
      if (support::trim_white_space(line) == "source=Notarized Developer ID") return true;
  return false;
}

}  // namespace

Verified<Identity> inspect_app(const std::filesystem::path& bundle,
                               const AppInspection& inspection) {
  const std::filesystem::path contents = bundle / "Contents";
  const std::filesystem::path info_plist = contents / "Info.plist";
  const std::filesystem::path executable_path = contents / "MacOS" / kExecutableName;
  for (const auto& path : {bundle, contents, info_plist, contents / "MacOS", executable_path}) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return rejected("Missing app identity path.");
    if (S_ISLNK(status.st_mode)) return rejected("App identity paths must not be symbolic links.");
  }

  auto info_bytes = read_bundle_file(info_plist);
  if (!info_bytes) return rejected("Invalid app Info.plist.");
  auto info = platform::read_property_list(*info_bytes);
  if (!info) return rejected("Invalid app Info.plist.");
  const platform::PropertyListDictionary* keys = info->dictionary();
  if (keys == nullptr) return rejected(kMissingIdentity);
  auto bundle_id = platform::dictionary_string(*keys, "CFBundleIdentifier");
  if (!bundle_id) return rejected(kMissingIdentity);
  if (*bundle_id != kBundleIdentifier) return rejected(kWrongIdentity);
  auto executable_name = platform::dictionary_string(*keys, "CFBundleExecutable");
  if (!executable_name) return rejected(kMissingIdentity);
  if (*executable_name != kExecutableName) return rejected(kWrongIdentity);

  auto executable = read_bundle_file(executable_path);
  if (!executable) return rejected("Unreadable app executable.");

  auto version = platform::dictionary_string(*keys, "CFBundleShortVersionString");
  if (!version) return rejected(kMissingIdentity);
  if (!SemVer::parse(*version)) return rejected("Invalid app version.");

  auto channel = marker(*executable, marker_prefix("UPDATE_CHANNEL"));
  if (!channel) return rejected(channel.error());
  auto endpoint = marker(*executable, marker_prefix("UPDATE_ENDPOINT"));
  if (!endpoint) return rejected(endpoint.error());
  auto key_id = marker(*executable, marker_prefix("UPDATER_KEY_ID"));
  if (!key_id) return rejected(key_id.error());

  const InspectionTools& tools = inspection.tools;
  const std::string bundle_text = bundle.string();
  auto architectures = run_tool(tools.lipo, {"-archs", executable_path.string()}, tools);
  if (!architectures) return rejected(kToolFailed);
  if (!support::is_valid_utf8(architectures->stdout) ||
      support::trim_white_space(architectures->stdout) != "arm64")
    return rejected("Wrong updater architecture.");

  if (!run_tool(tools.codesign, {"--verify", "--deep", "--strict", bundle_text}, tools))
    return rejected(kToolFailed);

  auto display = run_tool(tools.codesign, {"-d", "--verbose=4", bundle_text}, tools);
  if (!display) return rejected(kToolFailed);
  auto cdhash = signing_identity(*display, inspection.team_id);
  if (!cdhash) return rejected(cdhash.error());

  if (!run_tool(tools.xcrun, {"stapler", "validate", bundle_text}, tools))
    return rejected(kToolFailed);

  auto assessment = run_tool(tools.spctl, {"-a", "-vvv", "-t", "exec", bundle_text}, tools);
  if (!assessment) return rejected(kToolFailed);
  if (!notarized(*assessment)) return rejected("Updater app is not notarized.");

  return Identity{.version = std::string(*version),
                  .channel = std::move(*channel),
                  .update_endpoint = std::move(*endpoint),
                  .key_id = std::move(*key_id),
                  .bundle_id = std::string(kBundleIdentifier),
                  .arch = "aarch64",
                  .executable_sha256 = support::sha256_hex(*executable),
                  .cdhash = std::move(*cdhash)};
}

}  // namespace tarnwick::updater
