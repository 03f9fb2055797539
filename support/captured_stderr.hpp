#pragma once
// Test helper: what the process writes to stderr while one is alive. The text goes to a
// file without a name, so a test killed while it captures leaves nothing behind;
// GoogleTest's own capture keeps a named file in /tmp until the test reads it back.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace tarnwick::support {

class CapturedStderr {
 public:
  CapturedStderr() {
    std::fflush(nullptr);
    file_ = std::tmpfile();
    saved_ = ::dup(STDERR_FILENO);
    if (file_ == nullptr || saved_ < 0 || ::dup2(::fileno(file_), STDERR_FILENO) < 0) {
      ADD_FAILURE() << "stderr could not be captured";
    }
  }
  CapturedStderr(const CapturedStderr&) = delete;
  CapturedStderr& operator=(const CapturedStderr&) = delete;
  ~CapturedStderr() {
    restore();
    if (file_ != nullptr) std::fclose(file_);
  }

  // Ends the capture (stderr is the one before it again) and returns what was written.
  std::string take() {
    restore();
    std::string text;
    if (file_ == nullptr) return text;
    std::rewind(file_);
    char buffer[4096];
    for (std::size_t read = 0; (read = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) {
      text.append(buffer, read);
    }
    return text;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(nullptr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }

  std::FILE* file_ = nullptr;
  int saved_ = -1;
};

}  // namespace tarnwick::support
