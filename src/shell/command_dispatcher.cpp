/*
 * Looks up a page's call by name, first in the command table and then among the registered bodies,
 * and answers it through its responder. Immediate commands run on the dispatching thread,
 * asynchronous ones in a task started on the app. Both take the same two steps: the body reads its
 * input, then the act it returned does the work. Dispatcher copies and running tasks share the
 * bodies read-only, so registration must be finished before a dispatcher is built.
 */
#include "src/shell/command_dispatcher.hpp"

#include <algorithm>

#include "core/actor/loop/core_handle.hpp"
#include "support/fatal.hpp"

namespace tarnwick::shell {
namespace {

using platform::window_shell::AppHandle;
using platform::window_shell::CommandArgs;
using platform::window_shell::InvokeCall;
using platform::window_shell::InvokeResult;

// Reads the input, runs the act and answers the page.
void run_body(AppHandle& app, InvokeCall& call, const CommandEntry& entry,
              const CommandBody& body) {
  CommandArgs args(call.command, call.args);
  const CommandInput input{app, args, call.window};
  auto action = body(input);
  if (!action) {
    // The texts are compared because a body may ignore a failed state() and fail later for another
    // reason; that later text must go out as it is.
    if (input.missing_state && action.error() == input.missing_state->text) {
      call.responder.respond(InvokeResult::rejected(std::move(input.missing_state->answer).into()));
      return;
    }
    call.responder.respond(InvokeResult::rejected(std::move(action).error()));
    return;
  }
  CommandReply reply = (*action)();
  // This only logs; the reply is sent unchanged.
  if (!reply.result.ok && reply.result.value.is_string() && !entry.rejects_with_text) {
    support::diag("command " + call.command +
                  " rejected with plain text: " + reply.result.value.get<std::string>());
  }
  call.responder.respond(std::move(reply.result));
}

}  // namespace

std::string CommandInput::note_missing_state() const {
  AppError answer = app.try_state<core::CoreHandle>() == nullptr ? AppError::still_starting()
                                                                 : AppError::not_set_up();
  std::string text =
      platform::window_shell::argument_error(args.command(), "state", answer.message);
  // Bodies get a const input, so this field is mutable; a later miss replaces an earlier one.
  missing_state = MissingState{text, std::move(answer)};
  return text;
}

void CommandBodies::add(std::string_view name, CommandKind kind, CommandBody body) {
  // find() returns the first match, so a second body would never be reached.
  if (find(name) != nullptr) {
    support::fatal("the command " + std::string(name) + " has two bodies");
  }
  bodies_.push_back(Registered{std::string(name), kind, std::move(body)});
}

const CommandBodies::Registered* CommandBodies::find(std::string_view name) const {
  auto found = std::find_if(bodies_.begin(), bodies_.end(),
                            [&](const Registered& entry) { return entry.name == name; });
  return found == bodies_.end() ? nullptr : &*found;
}

bool CommandDispatcher::dispatch(AppHandle& app, InvokeCall& call) const {
  const CommandEntry* entry = find_command(call.command);
  if (entry == nullptr) return false;
  const CommandBodies::Registered* registered = bodies_->find(entry->name);
  if (registered == nullptr) return false;

  if (entry->kind == CommandKind::Immediate) {
    run_body(app, call, *entry, registered->body);
    return true;
  }
  // The call is moved only after both lookups succeeded, because a false return leaves it
  // untouched. Sharing it lets the refusals below still answer.
  auto task = std::make_shared<InvokeCall>(std::move(call));
  // `bodies` keeps `registered` alive for the task.
  const auto started = app.start_task([&app, task, entry, bodies = bodies_, registered] {
    run_body(app, *task, *entry, registered->body);
  });
  if (started == platform::window_shell::TaskStart::ShuttingDown) {
    task->responder.respond(
        InvokeResult::rejected(std::string("the window shell is shutting down")));
  } else if (started == platform::window_shell::TaskStart::NoThread) {
    task->responder.respond(InvokeResult::rejected(AppError::no_thread().into()));
  }
  return true;
}

platform::window_shell::InvokeHandler CommandDispatcher::handler() const {
  // The copy shares the bodies, so the handler may outlive this dispatcher.
  return [dispatcher = *this](AppHandle& app, InvokeCall& call) {
    return dispatcher.dispatch(app, call);
  };
}

}  // namespace tarnwick::shell
