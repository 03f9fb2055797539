#pragma once
// The login item on Linux: the XDG autostart entry "tarnwick.desktop" in the user's
// autostart folder, whose Exec names this program's executable. Present, not hidden and
// naming a program that is there reads enabled; anything else reads not registered.
// Blocking (file system); any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "src/shell/login_item_status.hpp"
#include "support/result.hpp"

namespace tarnwick::shell {

class AutostartEntry {
 public:
  // The entry of this process: the folder "autostart" in $XDG_CONFIG_HOME when it is
  // absolute, else in $HOME/.config; the executable the file that `program_link` (this
  // process's /proc/self/exe) names now (current_program_file). None when the folder or
  // the link cannot be read; an entry without an executable when no program file is
  // there any more.
  static std::optional<AutostartEntry> for_process(
      const std::filesystem::path& program_link = "/proc/self/exe");

  AutostartEntry(std::filesystem::path folder, std::optional<std::string> executable)
      : folder_(std::move(folder)), executable_(std::move(executable)) {}

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path file() const { return folder_ / "tarnwick.desktop"; }
  const std::optional<std::string>& executable() const { return executable_; }

  LoginItemStatus status() const;
  // The entry's text; only for an entry with an executable.
  std::string contents() const;
  // Creates the folder when missing and puts the entry in place atomically; without an
  // executable nothing is written (no such file).
  support::Result<void, std::error_code> write() const;
  // Removes the entry; an absent entry is an error (no such file).
  support::Result<void, std::error_code> remove() const;

 private:
  std::filesystem::path folder_;
  std::optional<std::string> executable_;
};

// The program file that `link_target` (what /proc/self/exe reads) stands for now: the
// target itself when a regular file is there; once that file was replaced or removed
// after the start (the kernel then appends " (deleted)"), the regular file now at its old
// place. None when there is none.
std::optional<std::string> current_program_file(const std::string& link_target);

// The value of an Exec key that runs exactly `executable`: the path in double quotes
// with `"`, `` ` ``, `$` and `\` escaped, "%" written "%%" (field codes), and then the
// escapes every string value takes (`\` doubled, line breaks and tabs as `\n`, `\r`,
// `\t`), which readers undo before they split the command line.
std::string exec_value(std::string_view executable);

// The program an Exec value runs, as its first argument once the escapes of exec_value
// (or a plain first word) are undone; none for a value without one.
std::optional<std::string> exec_program(std::string_view value);

}  // namespace tarnwick::shell
