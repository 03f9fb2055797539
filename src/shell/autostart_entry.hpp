#pragma once
// The login item on Linux: the XDG autostart entry "tarnwick.desktop" in the user's
// autostart folder, whose Exec names this program's executable. Present and not hidden
// reads enabled, absent reads not registered. Blocking (file system); any thread.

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
  // absolute, else in $HOME/.config; the executable from /proc/self/exe. None when
  // either cannot be determined.
  static std::optional<AutostartEntry> for_process();

  AutostartEntry(std::filesystem::path folder, std::string executable)
      : folder_(std::move(folder)), executable_(std::move(executable)) {}

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path file() const { return folder_ / "tarnwick.desktop"; }

  LoginItemStatus status() const;
  // The entry's text.
  std::string contents() const;
  // Creates the folder when missing and puts the entry in place atomically.
  support::Result<void, std::error_code> write() const;
  // Removes the entry; an absent entry is an error (no such file).
  support::Result<void, std::error_code> remove() const;

 private:
  std::filesystem::path folder_;
  std::string executable_;
};

// The value of an Exec key that runs exactly `executable`: the path in double quotes
// with `"`, `` ` ``, `$` and `\` escaped, "%" written "%%" (field codes), and then the
// escapes every string value takes (`\` doubled, line breaks and tabs as `\n`, `\r`,
// `\t`), which readers undo before they split the command line.
std::string exec_value(std::string_view executable);

}  // namespace tarnwick::shell
