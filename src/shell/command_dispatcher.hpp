#pragma once
// The command dispatcher: the window shell's command handler. It binds a page's call to
// the body registered for its name in the command table and answers it: an immediate
// command inside the dispatch, an asynchronous one from a new task on the shell's
// command threads. A body first reads its arguments and the managed state it needs; a
// failure there is the shell's argument error and nothing of the command runs. Managed
// state that is not there yet (start-up has not put the core under management) is
// answered as an AppError the page can show, never with the state's type name. The
// dispatcher holds no state of its own beyond the bodies; any thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window_shell/app_handle.hpp"
#include "platform/window_shell/command_args.hpp"
#include "platform/window_shell/invoke.hpp"
#include "src/shell/app_error.hpp"
#include "src/shell/command_table.hpp"
#include "support/clock.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace tarnwick::shell {

// What a command answers: a value (null for nothing), an AppError, or, for the few
// commands that do so, plain text.
struct CommandReply {
  platform::window_shell::InvokeResult result;

  static CommandReply value(support::Json value) {
    return {platform::window_shell::InvokeResult::resolved(std::move(value))};
  }
  static CommandReply null() { return value(nullptr); }
  static CommandReply error(AppError error) {
    return {platform::window_shell::InvokeResult::rejected(std::move(error).into())};
  }
  static CommandReply text(std::string text) {
    return {platform::window_shell::InvokeResult::rejected(std::move(text))};
  }
};

// What a body reads before it acts.
struct CommandInput {
  platform::window_shell::AppHandle& app;
  const platform::window_shell::CommandArgs& args;
  // The calling window's label, from its token.
  std::string_view window;

  // A managed value; when its type is not managed, a failure that the dispatcher answers
  // with `missing_state`.
  template <typename T>
  support::Result<T*, std::string> state() const {
    if (T* value = app.try_state<T>()) return value;
    return support::unexpected(note_missing_state());
  }

  // A body's failure with this text (the one the last state() failed with) is answered
  // with this error; set by state().
  struct MissingState {
    std::string text;
    AppError answer;
  };
  mutable std::optional<MissingState> missing_state = std::nullopt;

 private:
  // Notes the answer for managed state that is missing: still starting while the core is
  // not managed (it is managed at the end of start-up), otherwise not set up in this run.
  // Returns the text the body fails with.
  std::string note_missing_state() const;
};

// The act of a command, once its input was read.
using CommandAction = std::function<CommandReply()>;
// Reads the input and returns the act, or the argument error text.
using CommandBody =
    std::function<support::Result<CommandAction, std::string>(const CommandInput& input)>;

class CommandBodies {
 public:
  struct Registered {
    std::string name;
    CommandKind kind;
    CommandBody body;
  };

  // Registers the body of a command of the table; `kind` is the kind its file declares,
  // which the table test holds against the table.
  void add(std::string_view name, CommandKind kind, CommandBody body);
  const Registered* find(std::string_view name) const;
  const std::vector<Registered>& registered() const { return bodies_; }

 private:
  std::vector<Registered> bodies_;
};

// Every command body of the command layer. Each command's file adds its registration
// here. The commands that stamp their requests read `clock`; the first form gives them
// the system's clock.
void register_commands(CommandBodies& bodies);
void register_commands(CommandBodies& bodies, std::shared_ptr<const support::ClockPort> clock);

class CommandDispatcher {
 public:
  explicit CommandDispatcher(CommandBodies bodies)
      : bodies_(std::make_shared<const CommandBodies>(std::move(bodies))) {}

  // True when the name is in the table and has a body: the call then belongs to that
  // body and is answered exactly once. False leaves the call untouched.
  bool dispatch(platform::window_shell::AppHandle& app,
                platform::window_shell::InvokeCall& call) const;

  // The dispatcher as the shell's command handler.
  platform::window_shell::InvokeHandler handler() const;

 private:
  std::shared_ptr<const CommandBodies> bodies_;
};

}  // namespace tarnwick::shell
