#include "src/capture/screen_reader.hpp"

#include <atomic>

namespace tarnwick::capture::pipeline {
namespace {
std::atomic<bool> g_screen_reader_active{false};
}  // namespace

bool screen_reader_active() { return g_screen_reader_active.load(std::memory_order_relaxed); }

void set_screen_reader_active(bool active) {
  g_screen_reader_active.store(active, std::memory_order_relaxed);
}

}  // namespace tarnwick::capture::pipeline
