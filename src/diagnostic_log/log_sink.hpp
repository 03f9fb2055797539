#pragma once
// The run's log file and what has been stored in it: each captured line, while the
// level is standard, is time-stamped, redacted and appended, until the file's budget
// leaves room only for the limit line. Problems are said once, on the echo target (the
// initial standard error), never on descriptor 2, which the reader itself drains. Owned
// by the reader thread alone.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/model/settings/settings_enumerations.hpp"
#include "support/unique_fd.hpp"

namespace tarnwick::diagnostic_log {

// A run's file never grows past this, the limit line included.
inline constexpr std::uint64_t kLogBudget = 5'242'880;

using WallNow = std::function<std::chrono::system_clock::time_point()>;

class LogSink {
 public:
  // `dir` is the log folder, `home` the home folder's text (empty without one), `echo`
  // the descriptor the sink's own messages go to (not owned). `now` and `budget` are
  // seams for tests.
  LogSink(std::filesystem::path dir, std::string home, int echo, WallNow now = {},
          std::uint64_t budget = kLogBudget);

  // One captured line (its bytes without the line feed). Never throws: an internal
  // failure stops the storing for the run.
  void handle_line(std::string_view bytes, bool truncated, core::DiagnosticLogLevel level);

  std::uint64_t written() const { return written_; }

 private:
  void store(std::string_view text, bool truncated);
  void open_file(std::chrono::system_clock::time_point first_line);
  void stop_storing();
  void say(std::string_view message) const;

  std::filesystem::path dir_;
  std::string home_;
  int echo_;
  WallNow now_;
  std::uint64_t budget_;
  std::uint64_t written_ = 0;
  bool limit_reached_ = false;
  support::UniqueFd file_;
  bool failed_ = false;
};

// "2026-03-01T09:15:02.123Z": UTC with milliseconds.
std::string utc_stamp(std::chrono::system_clock::time_point instant);
// "tarnwick-20260301T091502Z.log".
std::string log_file_name(std::chrono::system_clock::time_point first_line);

}  // namespace tarnwick::diagnostic_log
