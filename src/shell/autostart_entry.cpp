#include "src/shell/autostart_entry.hpp"

#include <sys/stat.h>

#include <cstdlib>

#include "src/persistence/atomic_write.hpp"
#include "src/persistence/domain_dir.hpp"
#include "support/read_regular_file.hpp"
#include "support/text.hpp"

namespace tarnwick::shell {
namespace {

constexpr std::string_view kFileName = "tarnwick.desktop";
// An entry is a few lines; anything longer is read only this far.
constexpr std::size_t kReadLimit = 64 * 1024;

std::optional<std::filesystem::path> absolute_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

// The value with the escapes every string value takes undone ("\\s", "\\n", "\\t", "\\r",
// "\\\\"); any other backslash stays for the command line's own quoting.
std::string without_string_escapes(std::string_view value) {
  std::string text;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      text += value[i];
      continue;
    }
    switch (const char next = value[++i]) {
      case 's':
        text += ' ';
        break;
      case 'n':
        text += '\n';
        break;
      case 't':
        text += '\t';
        break;
      case 'r':
        text += '\r';
        break;
      case '\\':
        text += '\\';
        break;
      default:
        text += '\\';
        text += next;
    }
  }
  return text;
}

// The first argument of an Exec command line: a double-quoted one with its backslash
// escapes undone, else the first word; none for an unclosed quote.
std::optional<std::string> first_argument(std::string_view line) {
  while (line.starts_with(' ') || line.starts_with('\t')) line.remove_prefix(1);
  if (!line.starts_with('"')) return std::string(line.substr(0, line.find_first_of(" \t")));
  constexpr std::string_view kEscaped = "\"`$\\";
  std::string word;
  for (std::size_t i = 1; i < line.size(); ++i) {
    if (line[i] == '"') return word;
    if (line[i] == '\\' && i + 1 < line.size() && kEscaped.find(line[i + 1]) != kEscaped.npos) ++i;
    word += line[i];
  }
  return std::nullopt;
}

// The first value of `key` in the entry's "Desktop Entry" group, trimmed.
std::optional<std::string_view> entry_value(std::string_view text, std::string_view key) {
  bool in_entry_group = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = support::trim_white_space(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.starts_with('[')) {
      in_entry_group = line == "[Desktop Entry]";
      continue;
    }
    const auto equals = line.find('=');
    if (!in_entry_group || equals == std::string_view::npos) continue;
    if (support::trim_white_space(line.substr(0, equals)) == key) {
      return support::trim_white_space(line.substr(equals + 1));
    }
  }
  return std::nullopt;
}

bool is_regular_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Whether the entry starts nothing: the user (or a desktop's settings) hid it, or the
// program its Exec names by absolute path is not there (a program that was moved or
// removed since the entry was written). A bare name is looked up by the desktop on its
// PATH and is taken as it is.
bool starts_nothing(std::string_view text) {
  if (entry_value(text, "Hidden") == "true") return true;
  const auto exec = entry_value(text, "Exec");
  if (!exec) return false;
  const auto program = exec_program(*exec);
  return program && program->starts_with('/') && !is_regular_file(*program);
}

std::error_code code_of(const persistence::StorageError& error) {
  return error.code ? error.code : std::make_error_code(std::errc::io_error);
}

}  // namespace

std::optional<std::string> current_program_file(const std::string& link_target) {
  if (is_regular_file(link_target)) return link_target;
  constexpr std::string_view kDeleted = " (deleted)";
  if (link_target.ends_with(kDeleted)) {
    std::string replaced = link_target.substr(0, link_target.size() - kDeleted.size());
    if (is_regular_file(replaced)) return replaced;
  }
  return std::nullopt;
}

std::optional<AutostartEntry> AutostartEntry::for_process(
    const std::filesystem::path& program_link) {
  std::optional<std::filesystem::path> config = absolute_variable("XDG_CONFIG_HOME");
  if (!config) {
    auto home = absolute_variable("HOME");
    if (!home) return std::nullopt;
    config = *home / ".config";
  }
  std::error_code ec;
  std::filesystem::path target = std::filesystem::read_symlink(program_link, ec);
  if (ec || target.empty()) return std::nullopt;
  return AutostartEntry(*config / "autostart", current_program_file(target.native()));
}

LoginItemStatus AutostartEntry::status() const {
  std::error_code ec;
  const auto kind = std::filesystem::symlink_status(file(), ec).type();
  if (kind == std::filesystem::file_type::not_found || kind == std::filesystem::file_type::none) {
    return LoginItemStatus::NotRegistered;
  }
  // An entry that cannot be read is still there, and the desktop may still start it.
  auto text = support::read_regular_file(file(), kReadLimit);
  if (text && starts_nothing(*text)) return LoginItemStatus::NotRegistered;
  return LoginItemStatus::Enabled;
}

std::string AutostartEntry::contents() const {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Tarnwick\n"
         "Comment=Starts Tarnwick when you log in\n"
         "Exec=" +
         exec_value(executable_.value_or("")) +
         "\n"
         "Terminal=false\n";
}

support::Result<void, std::error_code> AutostartEntry::write() const {
  if (!executable_) {
    return support::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
  }
  auto dir = persistence::DomainDir::open(folder_);
  if (!dir) return support::unexpected(code_of(dir.error()));
  auto written = persistence::atomic_write::write_bytes(**dir, kFileName, contents(),
                                                        persistence::DirectoryFlush::Flush);
  if (!written) return support::unexpected(code_of(written.error()));
  return {};
}

support::Result<void, std::error_code> AutostartEntry::remove() const {
  std::error_code ec;
  if (!std::filesystem::remove(file(), ec)) {
    return support::unexpected(ec ? ec
                                  : std::make_error_code(std::errc::no_such_file_or_directory));
  }
  return {};
}

std::string exec_value(std::string_view executable) {
  std::string quoted = "\"";
  for (const char c : executable) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  for (const char c : quoted) {
    switch (c) {
      case '\\':
        value += "\\\\";
        break;
      case '\n':
        value += "\\n";
        break;
      case '\r':
        value += "\\r";
        break;
      case '\t':
        value += "\\t";
        break;
      default:
        value += c;
    }
  }
  return value;
}

std::optional<std::string> exec_program(std::string_view value) {
  std::string line = without_string_escapes(value);
  std::optional<std::string> word = first_argument(line);
  if (!word) return std::nullopt;
  std::string program;
  for (std::size_t i = 0; i < word->size(); ++i) {
    program += (*word)[i];
    if ((*word)[i] == '%' && i + 1 < word->size() && (*word)[i + 1] == '%') ++i;  // "%%" is "%"
  }
  if (program.empty()) return std::nullopt;
  return program;
}

}  // namespace tarnwick::shell
