/*
 * Implements the fake runner that lets tests script ssh and ssh-keygen without starting a process.
 * A runner records each call in the shared state and then asks the test's answer function for the
 * result. Tests read the calls back as a copy, or count them by kind using the Call predicates,
 * which look at the program and its arguments.
 */
#include "src/transports/ssh/fake_ssh_runner.hpp"

#include <algorithm>

namespace tarnwick::transports::ssh::testing {
namespace {

bool has(const std::vector<std::string>& args, std::string_view word) {
  return std::find(args.begin(), args.end(), word) != args.end();
}

}  // namespace

bool Call::is_config() const { return program == kSshProgram && has(args, "-G"); }
bool Call::is_keygen() const { return program == kSshKeygenProgram; }
bool Call::is_master_request() const { return program == kSshProgram && has(args, "-O"); }
bool Call::is_master_stop() const {
  auto request = std::find(args.begin(), args.end(), "-O");
  // is_master_request comes first because it proves that "-O" was found; without that, request + 1
  // would step past the end.
  return is_master_request() && request + 1 != args.end() && request[1] == "stop";
}
bool Call::is_connect() const {
  return program == kSshProgram && !is_config() && !is_master_request();
}

std::string config_output(const std::string& hostname, const std::string& user,
                          const std::string& port, const std::string& extra) {
  return "user " + user + "\nhostname " + hostname + "\nport " + port +
         "\nuserknownhostsfile /home/u/.ssh/known_hosts\nglobalknownhostsfile "
         "/etc/ssh/ssh_known_hosts\n" +
         extra;
}

SshRunner FakeSsh::runner() const {
  // The lambda holds the shared state, not the FakeSsh, so a runner stays usable after the FakeSsh
  // is gone.
  return [state = state_](const std::string& program, const std::vector<std::string>& args,
                          std::chrono::nanoseconds, const std::atomic<bool>*) {
    Call call{program, args};
    {
      // The lock ends before the answer function runs, so that function may itself call calls() or
      // count().
      std::lock_guard lock(state->mutex);
      state->calls.push_back(call);
    }
    return state->answer(call);
  };
}

std::vector<Call> FakeSsh::calls() const {
  std::lock_guard lock(state_->mutex);
  return state_->calls;
}

std::size_t FakeSsh::count(bool (Call::*kind)() const) const {
  auto all = calls();
  return static_cast<std::size_t>(
      std::count_if(all.begin(), all.end(), [&](const Call& call) { return (call.*kind)(); }));
}

}  // namespace tarnwick::transports::ssh::testing
