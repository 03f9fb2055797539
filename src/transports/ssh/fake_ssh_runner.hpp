#pragma once
// Test helper: an SshRunner that answers from a function and keeps every call.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "src/exec/bounded.hpp"
#include "src/transports/ssh/ssh_runner.hpp"

namespace tarnwick::transports::ssh::testing {

struct Call {
  std::string program;
  std::vector<std::string> args;

  // The run is "ssh -G", "ssh-keygen", a request to a master ("-O"), the request that
  // stops a master taking new sessions, or a connecting run.
  bool is_config() const;
  bool is_keygen() const;
  bool is_master_request() const;
  bool is_master_stop() const;
  bool is_connect() const;
};

// A copyable run result that tests keep and hand out as often as needed.
struct Reply {
  exec::BoundedOutcome outcome;
  std::string out;
  std::string err;

  operator exec::Bounded() const {
    exec::Bounded run;
    run.outcome = outcome;
    run.stdout = out;
    run.stderr = err;
    return run;
  }
};

inline Reply exited(int code, std::string out = {}, std::string err = {}) {
  return {exec::Exited{code, code == 0}, std::move(out), std::move(err)};
}

inline Reply timed_out() { return {exec::TimedOut{}, {}, {}}; }

inline Reply spawn_failed() {
  return {exec::SpawnFailed{std::errc::no_such_file_or_directory}, {}, "No such file or directory"};
}

// "ssh -G" output for a host.
std::string config_output(const std::string& hostname, const std::string& user,
                          const std::string& port, const std::string& extra = {});

class FakeSsh {
 public:
  using Answer = std::function<exec::Bounded(const Call&)>;
  explicit FakeSsh(Answer answer) : state_(std::make_shared<State>(std::move(answer))) {}

  SshRunner runner() const;
  std::vector<Call> calls() const;
  std::size_t count(bool (Call::*kind)() const) const;

 private:
  struct State {
    explicit State(Answer a) : answer(std::move(a)) {}
    Answer answer;
    mutable std::mutex mutex;
    std::vector<Call> calls;
  };
  std::shared_ptr<State> state_;
};

}  // namespace tarnwick::transports::ssh::testing
