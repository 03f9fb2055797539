#include "src/shell/autostart_entry.hpp"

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

// Whether the entry's "Desktop Entry" group says Hidden=true: the user (or a desktop's
// settings) turned the entry off without deleting it.
bool says_hidden(std::string_view text) {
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
    if (support::trim_white_space(line.substr(0, equals)) == "Hidden") {
      return support::trim_white_space(line.substr(equals + 1)) == "true";
    }
  }
  return false;
}

std::error_code code_of(const persistence::StorageError& error) {
  return error.code ? error.code : std::make_error_code(std::errc::io_error);
}

}  // namespace

std::optional<AutostartEntry> AutostartEntry::for_process() {
  std::optional<std::filesystem::path> config = absolute_variable("XDG_CONFIG_HOME");
  if (!config) {
    auto home = absolute_variable("HOME");
    if (!home) return std::nullopt;
    config = *home / ".config";
  }
  std::error_code ec;
  std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || executable.empty()) return std::nullopt;
  return AutostartEntry(*config / "autostart", executable.string());
}

LoginItemStatus AutostartEntry::status() const {
  std::error_code ec;
  const auto kind = std::filesystem::symlink_status(file(), ec).type();
  if (kind == std::filesystem::file_type::not_found || kind == std::filesystem::file_type::none) {
    return LoginItemStatus::NotRegistered;
  }
  // An entry that cannot be read is still there, and the desktop may still start it.
  auto text = support::read_regular_file(file(), kReadLimit);
  if (text && says_hidden(*text)) return LoginItemStatus::NotRegistered;
  return LoginItemStatus::Enabled;
}

std::string AutostartEntry::contents() const {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Tarnwick\n"
         "Comment=Starts Tarnwick when you log in\n"
         "Exec=" +
         exec_value(executable_) +
         "\n"
         "Terminal=false\n";
}

support::Result<void, std::error_code> AutostartEntry::write() const {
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

}  // namespace tarnwick::shell
