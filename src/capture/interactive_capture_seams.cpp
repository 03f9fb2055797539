#include "src/capture/interactive_capture_seams.hpp"

namespace tarnwick::capture {
namespace {

// Interactive captures run one at a time, so one worker serves them all.
std::shared_ptr<support::BlockingPool> capture_pool() {
  static const auto pool = std::make_shared<support::BlockingPool>("tarnwick-capture", 1);
  return pool;
}

}  // namespace

InteractiveCaptureSeams InteractiveCaptureSeams::for_desktop(SessionEnvironment session) {
  InteractiveCaptureSeams seams;
  seams.command = [session = std::move(session)](const std::filesystem::path& staging_file) {
    return command::area_capture(session, staging_file);
  };
  seams.pool = capture_pool();
  seams.clock = std::make_shared<support::SystemClock>();
  return seams;
}

}  // namespace tarnwick::capture
