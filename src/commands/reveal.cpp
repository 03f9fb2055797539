/*
 * Checks a backup path against the data folder and shows files in the desktop's file manager.
 * validate_backup_path yields a canonical path, which a caller passes to reveal_validated_path;
 * that picks the seams and calls reveal_in_finder. The reveal tries ShowItems over the session bus
 * first and falls back to opening the containing folder. Failures travel as a RevealError kind,
 * and reveal_error_text turns each kind into the sentence for the user.
 */
#include "src/commands/reveal.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <system_error>
#include <vector>

#include "src/exec/run.hpp"
#include "support/text.hpp"

namespace tarnwick::commands::reveal {
namespace {

// Plain ASCII ranges, so the locale has no say and every byte from 0x80 up is encoded. The slash
// stays as it is to keep the path's separators.
bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

// Whether `inner` is `outer` or lies below it, whole component by whole component.
bool within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  // Comparing components instead of text keeps siblings apart: /data/app-old starts with the
  // characters of /data/app, but "app-old" differs from "app", so it is not within.
  auto in = inner.begin();
  for (auto out = outer.begin(); out != outer.end(); ++out, ++in) {
    if (out->empty()) continue;  // a trailing separator
    if (in == inner.end() || *in != *out) return false;
  }
  return true;
}

bool show_items(const std::string& uri, const FileManagerSeams& seams) {
  if (!seams.session_bus) return false;
  // The single quotes are part of the list text that gdbus parses. A quote in the file name
  // arrives here as %27 and so cannot end the string early.
  const std::string items = "['" + uri + "']";
  return exec::run(seams.gdbus,
                   {"call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
                    "/org/freedesktop/FileManager1", "--method",
                    "org.freedesktop.FileManager1.ShowItems", items, ""},
                   std::nullopt, seams.deadline)
      .succeeded();
}

}  // namespace

std::string reveal_error_text(const RevealError& error) {
  using Kind = RevealError::Kind;
  // There is no default case, so a compiler can point out a kind added without a sentence; the
  // return after the switch covers a value outside the enum.
  switch (error.kind) {
    case Kind::Gone:
      return "The backup is no longer at that location. It may have been moved or deleted "
             "already; check the folder shown in the recovery notice.";
    case Kind::Outside:
      return "That path is outside Tarnwick's data folder. Only Tarnwick's own backups can be "
             "revealed from here; open other files from Finder directly.";
    case Kind::NotBackup:
      return "That file is not a Tarnwick backup. Use the path from the recovery notice, which "
             "ends in .bak.";
    case Kind::Unpassable:
      return "That path contains characters Tarnwick cannot pass to Finder. Open the folder "
             "from the recovery notice in Finder directly.";
    case Kind::NoDataFolder:
      return "Tarnwick could not locate its own data folder, so the backup was not revealed. "
             "Restarting Tarnwick usually restores it.";
    case Kind::MainThreadMissed:
      return "The reveal request did not reach the main thread and was skipped. Try the button "
             "again.";
    case Kind::NotShown:
      return not_shown_message(error.path) + " " + std::string(kNotShownAction);
  }
  return "";
}

std::string not_shown_message(std::string_view path) {
  return "No file manager could show the folder that holds " + std::string(path) + ".";
}

FileManagerSeams FileManagerSeams::of_process() {
  FileManagerSeams seams;
  // An address that is set but empty counts as absent. A set address is taken at its word: if
  // nothing answers there, the gdbus call fails and the reveal falls back to the folder.
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') {
    seams.session_bus = true;
  } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
             runtime != nullptr && *runtime != '\0') {
    struct stat info {};
    const std::string socket = std::string(runtime) + "/bus";
    // The runtime folder may exist without a bus, so the entry must be there and be a socket.
    seams.session_bus = ::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
  }
  return seams;
}

std::string file_uri(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const char c : path) {
    // Unsigned before shifting: a byte above 0x7F in a signed char would give a negative index
    // into kHex. A space (0x20) becomes %20, and 0xC3 becomes %C3.
    const auto byte = static_cast<unsigned char>(c);
    if (unreserved(byte)) {
      uri += c;
    } else {
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 0xF];
    }
  }
  return uri;
}

support::Result<void, RevealError> reveal_in_finder(platform::window_shell::AppHandle& app,
                                                    const std::filesystem::path& path,
                                                    const FileManagerSeams& seams) {
  // Checked first, because show_items waits for a child process, up to the deadline.
  if (app.is_main_thread()) {
    return support::unexpected(RevealError{RevealError::Kind::MainThreadMissed, {}});
  }
  if (!support::is_valid_utf8(path.native())) {
    return support::unexpected(RevealError{RevealError::Kind::Unpassable, {}});
  }
  if (show_items(file_uri(path.native()), seams)) return {};
  // No file manager answered on the bus: open the folder that holds the file.
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : path;
  // For /data/x.bak this opens /data, without selecting the file.
  if (!app.open_url(file_uri(folder.native()))) {
    // Trying again would meet the same desktop; the path lets the user go there.
    return support::unexpected(RevealError{RevealError::Kind::NotShown, path.native()});
  }
  return {};
}

support::Result<void, RevealError> reveal_validated_path(platform::window_shell::AppHandle& app,
                                                         const std::filesystem::path& path) {
  // Without managed seams the environment is read again on each call.
  if (const auto* seams = app.try_state<FileManagerSeams>()) {
    return reveal_in_finder(app, path, *seams);
  }
  return reveal_in_finder(app, path, FileManagerSeams::of_process());
}

support::Result<std::string, RevealError> validate_backup_path(
    const std::filesystem::path& requested, const std::filesystem::path& data_dir) {
  auto refuse = [](RevealError::Kind kind) { return support::unexpected(RevealError{kind, {}}); };
  std::error_code error;
  // Both sides are made canonical before they are compared, so a ".." or a link inside the data
  // folder that leads elsewhere is judged by where it ends up. This also needs both paths to
  // exist, which is why a missing backup is reported as Gone, not Outside.
  const std::filesystem::path root = std::filesystem::canonical(data_dir, error);
  if (error) return refuse(RevealError::Kind::NoDataFolder);
  const std::filesystem::path found = std::filesystem::canonical(requested, error);
  if (error) return refuse(RevealError::Kind::Gone);
  if (!within(found, root)) return refuse(RevealError::Kind::Outside);
  // The data folder itself passes within(), as do its subfolders; they are turned away here.
  if (!std::filesystem::is_regular_file(found, error)) return refuse(RevealError::Kind::Gone);
  const std::string name = found.filename().native();
  if (name.empty() || !support::is_valid_utf8(name)) return refuse(RevealError::Kind::Unpassable);
  if (name.size() < 4 || !name.ends_with(".bak")) return refuse(RevealError::Kind::NotBackup);
  // The name was checked above; this covers the folders leading to it.
  if (!support::is_valid_utf8(found.native())) return refuse(RevealError::Kind::Unpassable);
  // The resolved path, so that the caller shows the file that was checked and not the link it may
  // have been given.
  return found.native();
}

}  // namespace tarnwick::commands::reveal
