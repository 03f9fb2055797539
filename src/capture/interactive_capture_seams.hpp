#pragma once
// How this run takes an interactive capture: the area tool for the staging file and how
// its failing exit reads, the tool's deadline, the screen-recording checks, the
// clipboard's change count, the staging volume's statvfs, the blocking pool the tool
// and the store's write run on, and the clock whose local time stamps the core
// messages. for_desktop gives the running desktop's; tests replace single members.
//
// Threading: a value fixed once the session is built; its functions are called from the
// capture task and the blocking pool, one capture at a time.

#include <sys/statvfs.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "src/capture/area_tool.hpp"
#include "src/capture/attempt.hpp"
#include "src/capture/clipboard_port.hpp"
#include "src/capture/screen_recording_access.hpp"
#include "src/capture/volume_check.hpp"
#include "support/clock.hpp"
#include "support/concurrency/blocking_pool.hpp"

namespace tarnwick::capture {

struct InteractiveCaptureSeams {
  // The tool's run for the staging file.
  std::function<CaptureCommand(const std::filesystem::path& staging_file)> command;
  // A failing exit without a file: on Linux the tool did not work in this session.
  FailedExit failed_exit = FailedExit::ToolFailed;
  std::chrono::nanoseconds tool_deadline = std::chrono::seconds(180);
  ScreenRecordingAccess screen_recording;
  ChangeCountFn change_count = clipboard::general_change_count;
  volume::StatvfsFn statvfs = ::statvfs;
  std::shared_ptr<support::BlockingPool> pool;
  std::shared_ptr<const support::ClockPort> clock;

  // The area tool of `session`, the capture pool shared by every session of the process
  // and the system clock.
  static InteractiveCaptureSeams for_desktop(SessionEnvironment session);
};

}  // namespace tarnwick::capture
