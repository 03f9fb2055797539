#include "src/screenshot_discovery/user_dirs.hpp"

#include <cstdlib>
#include <vector>

#include "support/read_regular_file.hpp"

namespace tarnwick::screenshot_discovery {
namespace {

// The file is a few hundred bytes; anything larger is not one the desktop wrote.
constexpr std::size_t kUserDirsLimit = 64 * 1024;
constexpr std::string_view kPicturesKey = "XDG_PICTURES_DIR=";
constexpr std::string_view kHomePrefix = "$HOME/";

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool is_absolute(const std::optional<std::string>& value) {
  return value && !value->empty() && value->front() == '/';
}

// One shell word with its quoting undone. A "$" the shell would expand (outside single
// quotes, not escaped) is kept as "$" and reported, since only a leading "$HOME/" may be
// expanded here. None for an unterminated quote.
struct ShellWord {
  std::string text;
  std::vector<std::size_t> expansions;  // offsets in `text` of unescaped "$"
};

std::optional<ShellWord> unquote_word(std::string_view value) {
  ShellWord word;
  std::size_t i = 0;
  while (i < value.size()) {
    const char c = value[i];
    if (c == ' ' || c == '\t') break;  // the rest of the line is not part of the value
    if (c == '\'') {
      const std::size_t close = value.find('\'', i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      word.text.append(value.substr(i + 1, close - i - 1));
      i = close + 1;
    } else if (c == '"') {
      ++i;
      for (;; ++i) {
        if (i >= value.size()) return std::nullopt;
        const char d = value[i];
        if (d == '"') break;
        if (d == '\\' && i + 1 < value.size() &&
            std::string_view("$`\"\\").find(value[i + 1]) != std::string_view::npos) {
          word.text.push_back(value[++i]);
          continue;
        }
        if (d == '$') word.expansions.push_back(word.text.size());
        word.text.push_back(d);
      }
      ++i;
    } else if (c == '\\') {
      if (i + 1 < value.size()) word.text.push_back(value[i + 1]);
      i += 2;
    } else {
      if (c == '$') word.expansions.push_back(word.text.size());
      word.text.push_back(c);
      ++i;
    }
  }
  return word;
}

}  // namespace

DiscoveryEnvironment DiscoveryEnvironment::of_process() {
  return DiscoveryEnvironment{variable("HOME"), variable("XDG_CONFIG_HOME")};
}

std::optional<std::filesystem::path> pictures_dir_in(std::string_view text,
                                                     const std::optional<std::string>& home) {
  // The shell would keep the last assignment.
  std::optional<std::string_view> value;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.starts_with(kPicturesKey)) value = line.substr(kPicturesKey.size());
  }
  if (!value) return std::nullopt;
  const std::optional<ShellWord> word = unquote_word(*value);
  if (!word) return std::nullopt;
  if (word->expansions.empty()) {
    if (!word->text.starts_with('/')) return std::nullopt;
    return std::filesystem::path(word->text);
  }
  // Exactly one expansion, "$HOME" at the start followed by a slash.
  if (word->expansions.size() != 1 || word->expansions.front() != 0 ||
      !word->text.starts_with(kHomePrefix) || !is_absolute(home)) {
    return std::nullopt;
  }
  return std::filesystem::path(*home) / word->text.substr(kHomePrefix.size());
}

std::optional<std::filesystem::path> pictures_folder(const DiscoveryEnvironment& environment) {
  std::optional<std::filesystem::path> config;
  if (is_absolute(environment.xdg_config_home)) {
    config = std::filesystem::path(*environment.xdg_config_home);
  } else if (is_absolute(environment.home)) {
    config = std::filesystem::path(*environment.home) / ".config";
  }
  if (config) {
    auto text = support::read_regular_file(*config / "user-dirs.dirs", kUserDirsLimit);
    if (text) {
      if (auto named = pictures_dir_in(*text, environment.home)) return named;
    }
  }
  if (!is_absolute(environment.home)) return std::nullopt;
  return std::filesystem::path(*environment.home) / "Pictures";
}

}  // namespace tarnwick::screenshot_discovery
