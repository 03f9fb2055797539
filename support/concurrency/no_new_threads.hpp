#pragma once
// Test helper: while one is alive, no thread of this process can be started, as when the
// system's task limit is reached: the default stack of a new thread is made larger than
// the address space, so pthread_create fails (std::thread throws std::system_error).
// Threads already running are untouched. Made and destroyed by one thread, with no other
// thread of the test starting threads meanwhile.

#include <pthread.h>

#include <cstddef>

namespace tarnwick::support::testing {

class NoNewThreads {
 public:
  NoNewThreads() {
    pthread_getattr_default_np(&saved_);
    pthread_attr_t huge;
    pthread_getattr_default_np(&huge);
    pthread_attr_setstacksize(&huge, std::size_t{1} << 50);
    pthread_setattr_default_np(&huge);
    pthread_attr_destroy(&huge);
  }
  ~NoNewThreads() {
    pthread_setattr_default_np(&saved_);
    pthread_attr_destroy(&saved_);
  }
  NoNewThreads(const NoNewThreads&) = delete;
  NoNewThreads& operator=(const NoNewThreads&) = delete;

 private:
  pthread_attr_t saved_;
};

}  // namespace tarnwick::support::testing
