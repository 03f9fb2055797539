#include "src/diagnostic_log/log_sink.hpp"

#include <fcntl.h>
#include <fmt/format.h>

#include <ctime>

#include "platform/window_shell/app_folders.hpp"
#include "src/diagnostic_log/line_redaction.hpp"
#include "support/text.hpp"
#include "support/write_all.hpp"

namespace tarnwick::diagnostic_log {
namespace {

using std::chrono::system_clock;

constexpr std::string_view kLimitLine =
    "tarnwick: diagnostic log limit reached; later lines are not kept.";
constexpr std::string_view kCouldNotWrite =
    "tarnwick: the diagnostic log could not write its file; stderr only\n";
constexpr std::string_view kInternalError =
    "tarnwick: the diagnostic log stopped after an internal error; stderr only\n";

std::tm utc_fields(system_clock::time_point instant) {
  const std::time_t seconds =
      system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(instant));
  std::tm fields{};
  ::gmtime_r(&seconds, &fields);
  return fields;
}

}  // namespace

std::string utc_stamp(system_clock::time_point instant) {
  const std::tm t = utc_fields(instant);
  const auto millis = std::chrono::floor<std::chrono::milliseconds>(instant) -
                      std::chrono::floor<std::chrono::seconds>(instant);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", t.tm_year + 1900, t.tm_mon + 1,
                     t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, millis.count());
}

std::string log_file_name(system_clock::time_point first_line) {
  const std::tm t = utc_fields(first_line);
  return fmt::format("tarnwick-{:04}{:02}{:02}T{:02}{:02}{:02}Z.log", t.tm_year + 1900,
                     t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

LogSink::LogSink(std::filesystem::path dir, std::string home, int echo, WallNow now,
                 std::uint64_t budget)
    : dir_(std::move(dir)),
      home_(std::move(home)),
      echo_(echo),
      now_(now ? std::move(now) : WallNow([] { return system_clock::now(); })),
      budget_(budget) {}

void LogSink::handle_line(std::string_view bytes, bool truncated, core::DiagnosticLogLevel level) {
  const bool was_failed = failed_;
  try {
    std::string text = support::to_valid_utf8(bytes);
    while (!text.empty() && text.back() == '\r') text.pop_back();
    // Switching off keeps the file and its count, so switching back continues both.
    if (level != core::DiagnosticLogLevel::Standard || failed_) return;
    store(text, truncated);
    if (!was_failed && failed_) say(kCouldNotWrite);
  } catch (...) {
    // Nothing may escape the reader: it is the only drainer of standard error.
    stop_storing();
    if (!was_failed) say(kInternalError);
  }
}

void LogSink::store(std::string_view text, bool truncated) {
  // Past the limit nothing is stored: the line is not even redacted, so the reader
  // keeps up with the writers for the rest of the run.
  if (limit_reached_) return;
  const system_clock::time_point instant = now_();
  const std::string stamp = utc_stamp(instant);
  std::string line = file_line(stamp, text, home_, truncated);
  std::string limit = file_line(stamp, kLimitLine, home_, false);
  // Room for the limit line is always kept, so the file never passes the budget.
  std::string& chosen = written_ + line.size() + 1 + limit.size() + 1 > budget_ ? limit : line;
  if (&chosen == &limit) limit_reached_ = true;
  written_ += chosen.size() + 1;
  if (!file_.valid()) open_file(instant);
  if (failed_) return;
  chosen.push_back('\n');
  if (support::write_all(file_.get(), chosen)) stop_storing();
}

void LogSink::open_file(system_clock::time_point first_line) {
  if (!platform::window_shell::create_private_folder(dir_)) {
    failed_ = true;
    return;
  }
  // A link in place of the folder could lead the log anywhere. The folder is opened
  // without following one, and the file is made inside what was opened, so nothing can
  // be swapped in between the check and the file.
  const support::UniqueFd folder(
      ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) {
    failed_ = true;
    return;
  }
  // Never an existing file, never through a link: two runs starting in the same second
  // must not mix their lines.
  file_ = support::UniqueFd(::openat(folder.get(), log_file_name(first_line).c_str(),
                                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file_.valid()) failed_ = true;
}

void LogSink::stop_storing() {
  failed_ = true;
  file_.reset();
}

void LogSink::say(std::string_view message) const { support::write_all(echo_, message); }

}  // namespace tarnwick::diagnostic_log
