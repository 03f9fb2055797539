/*
 * Asks the desktop model on every call and keeps no answer here.
 */
#include "src/capture/screen_reader.hpp"

namespace tarnwick::capture::pipeline {

bool screen_reader_active(platform::window_shell::AppHandle& app) {
  return app.desktop().voice_over_enabled();
}

}  // namespace tarnwick::capture::pipeline
