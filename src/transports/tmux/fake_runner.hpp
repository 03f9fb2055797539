#pragma once
// A command runner for tests: answers each call from a handler chosen by the command
// (the tmux command after the socket arguments, or the program for anything else) and
// records every call.

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/exec/command_runner.hpp"

namespace tarnwick::transports::tmux {

struct RecordedCall {
  std::string program;
  std::vector<std::string> args;
  std::optional<std::string> input;
  std::chrono::nanoseconds timeout{0};
};

inline exec::Bounded exited(int code, std::string out = "", std::string err = "") {
  return exec::Bounded{std::move(out),
                       std::move(err),
                       {},
                       std::chrono::milliseconds(1),
                       exec::Exited{code, code == 0}};
}
inline exec::Bounded timed_out(std::chrono::milliseconds after) {
  return exec::Bounded{"", "", {}, after, exec::TimedOut{}};
}

class FakeRunner {
 public:
  using Handler = std::function<exec::Bounded(const std::vector<std::string>& args)>;

  // `command`: a tmux command such as "load-buffer", or a program such as "/usr/bin/osascript".
  void on(const std::string& command, Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_[command] = std::move(handler);
  }

  exec::CommandRunner runner() {
    return [this](const std::string& program, const std::vector<std::string>& args,
                  std::optional<std::string_view> input, std::chrono::nanoseconds timeout) {
      Handler handler;
      {
        std::lock_guard lock(mutex_);
        calls_.push_back(
            {program, args, input ? std::optional<std::string>(*input) : std::nullopt, timeout});
        auto found = handlers_.find(command_of(program, args));
        if (found != handlers_.end()) handler = found->second;
      }
      return handler ? handler(args) : exited(0);
    };
  }

  std::vector<RecordedCall> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // The commands run, in order.
  std::vector<std::string> commands() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& call : calls_) names.push_back(command_of(call.program, call.args));
    return names;
  }

  // The tmux command run, or for a guarded one (if-shell) the command the guard lets
  // through: the first word of its second-to-last argument.
  static std::string command_of(const std::string& program, const std::vector<std::string>& args) {
    if (program != "tmux" || args.size() <= 4) return program;
    if (args[4] == "if-shell") {
      const std::string& guarded = args[args.size() - 2];
      return guarded.substr(0, guarded.find(' '));
    }
    return args[4];
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Handler> handlers_;
  std::vector<RecordedCall> calls_;
};

}  // namespace tarnwick::transports::tmux
