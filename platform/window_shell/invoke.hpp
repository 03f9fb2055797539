#pragma once
// One named command from a page as the window shell hands it to the command handler,
// and the reply that settles the page's invoke promise. The responder answers at most
// once; one dropped unanswered rejects the call, so a page never waits forever.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "support/json.hpp"

namespace tarnwick::platform::window_shell {

class AppHandle;

// The settlement of an invoke: resolved with a JSON value, or rejected with one (an
// error object or a bare string).
struct InvokeResult {
  bool ok = true;
  support::Json value;

  static InvokeResult resolved(support::Json value) { return {true, std::move(value)}; }
  static InvokeResult rejected(support::Json value) { return {false, std::move(value)}; }
  bool operator==(const InvokeResult&) const = default;
};

class InvokeResponder {
 public:
  using Sink = std::function<void(InvokeResult)>;

  InvokeResponder() = default;
  InvokeResponder(std::string command, Sink sink);
  InvokeResponder(InvokeResponder&& other) noexcept;
  InvokeResponder& operator=(InvokeResponder&& other) noexcept;
  InvokeResponder(const InvokeResponder&) = delete;
  InvokeResponder& operator=(const InvokeResponder&) = delete;
  ~InvokeResponder();

  // Answers the page; later calls do nothing.
  void respond(InvokeResult result);
  // Whether this responder can still answer.
  bool valid() const { return static_cast<bool>(sink_); }

 private:
  void drop();

  std::string command_;
  Sink sink_;
};

struct InvokeCall {
  std::string command;
  support::Json args;  // always an object
  std::string window;  // the label of the calling window, from its token
  InvokeResponder responder;
};

// The command handler: true when it took the call (and its responder), false when it
// does not know the command, in which case the shell rejects the call itself.
using InvokeHandler = std::function<bool(AppHandle& app, InvokeCall& call)>;

// The shell's own error texts, sent as bare JSON strings.
std::string unknown_command_error(std::string_view command);
std::string unanswered_command_error(std::string_view command);
std::string no_thread_error(std::string_view command);
std::string argument_error(std::string_view command, std::string_view key, std::string_view why);

}  // namespace tarnwick::platform::window_shell
