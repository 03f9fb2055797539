/*
 * Settles each page call through a sink that is used up by its first answer. Moving a responder
 * empties the source's sink, so just one object can answer, and destroying or overwriting an
 * unanswered one sends a rejection naming the command. The remaining functions build the error
 * texts.
 */
#include "platform/window_shell/invoke.hpp"

#include <utility>

namespace tarnwick::platform::window_shell {

InvokeResponder::InvokeResponder(std::string command, Sink sink)
    : command_(std::move(command)), sink_(std::move(sink)) {}

InvokeResponder::InvokeResponder(InvokeResponder&& other) noexcept
    : command_(std::move(other.command_)), sink_(std::exchange(other.sink_, nullptr)) {}

InvokeResponder& InvokeResponder::operator=(InvokeResponder&& other) noexcept {
  if (this != &other) {
    // The call held so far is rejected before its command and sink are overwritten.
    drop();
    command_ = std::move(other.command_);
    sink_ = std::exchange(other.sink_, nullptr);
  }
  return *this;
}

InvokeResponder::~InvokeResponder() { drop(); }

void InvokeResponder::respond(InvokeResult result) {
  if (!sink_) return;
  // The member is emptied before the call, so a sink that reaches back into this responder finds
  // it already answered.
  Sink sink = std::move(sink_);
  sink_ = nullptr;
  sink(std::move(result));
}

void InvokeResponder::drop() {
  if (sink_) respond(InvokeResult::rejected(unanswered_command_error(command_)));
}

std::string unknown_command_error(std::string_view command) {
  return "command " + std::string(command) + " not found";
}

std::string unanswered_command_error(std::string_view command) {
  return "command " + std::string(command) + " ended without an answer";
}

std::string no_thread_error(std::string_view command) {
  return "command " + std::string(command) +
         " did not run: the system could not start a thread for it; try again in a moment";
}

std::string argument_error(std::string_view command, std::string_view key, std::string_view why) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(why);
}

}  // namespace tarnwick::platform::window_shell
