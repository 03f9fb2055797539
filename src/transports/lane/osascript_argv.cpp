/*
 * Walks the script once, from line feed to line feed, and turns each kept line into its own "-e"
 * pair.
 */
#include "src/transports/lane/osascript_argv.hpp"

#include "support/text.hpp"

namespace tarnwick::transports::lane {

std::vector<std::string> osascript_argv(std::string_view script,
                                        const std::vector<std::string>& extra) {
  std::vector<std::string> args;
  std::size_t at = 0;
  // The bound includes size() so that text after the last line feed is visited; `at` then becomes
  // size() + 1 and the loop ends.
  while (at <= script.size()) {
    std::size_t end = script.find('\n', at);
    const bool last = end == std::string_view::npos;
    if (last) end = script.size();
    std::string_view line = script.substr(at, end - at);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The converted, trimmed copy only decides blankness; the original bytes are passed on.
    if (!support::trim_white_space(support::to_valid_utf8(line)).empty()) {
      args.emplace_back("-e");
      args.emplace_back(line);
    }
    at = end + 1;
  }
  if (!extra.empty()) {
    args.emplace_back("--");
    args.insert(args.end(), extra.begin(), extra.end());
  }
  return args;
}

}  // namespace tarnwick::transports::lane
