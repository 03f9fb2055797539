#pragma once
// A TccBackend whose answers tests set per requirement index, for the permissions
// adapter's tests and for the terminal lanes that probe permissions themselves. Until
// set, it answers as the Linux defaults do: the three terminals not running (-600),
// Accessibility and event posting not granted.
//
// Besides answers it records every call, can hold requests inside the native call
// until released (to see the prompt lock at work), and can make a call end abnormally
// (it throws, as a crashed native call would).
//
// Threading: thread-safe.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "src/permissions/tcc_backend.hpp"

namespace tarnwick::permissions::terminal_tcc {

class ScriptedTccBackend final : public TccBackend {
 public:
  struct Call {
    std::size_t index = 0;
    bool request = false;  // false: an inspection
    bool operator==(const Call&) const = default;
  };

  TccAnswer inspect(std::size_t index) const override;
  TccAnswer request_on_worker(std::size_t index) const override;

  void set_inspection(std::size_t index, TccAnswer answer);
  void set_request(std::size_t index, TccAnswer answer);
  // Calls for this index end abnormally with this text.
  void fail_abnormally(std::size_t index, std::string what);

  // From `hold_requests` until `release_requests`, requests wait inside the native call.
  void hold_requests();
  void release_requests();
  // Waits until `count` requests are inside the native call at the same time, or the
  // time is up; whether they were.
  bool wait_for_requests_inside(int count, std::chrono::milliseconds limit) const;

  std::vector<Call> calls() const;
  // The largest number of requests that were inside the native call at once.
  int most_requests_at_once() const;

 private:
  TccAnswer answer(std::size_t index, bool request) const;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::size_t, TccAnswer> inspections_;
  std::map<std::size_t, TccAnswer> requests_;
  std::map<std::size_t, std::string> failures_;
  bool holding_ = false;
  mutable std::vector<Call> calls_;
  mutable int inside_ = 0;
  mutable int most_inside_ = 0;
};

}  // namespace tarnwick::permissions::terminal_tcc
