/*
 * Finds act buffers whose run has ended and deletes them from one tmux server. The listing is
 * walked line by line, each name is parsed back into the run that made it, and the names that pass
 * both run checks go to delete_paste_buffer, whose kind decides where they are recorded. A failed
 * listing ends the work with its reason, while a failed deletion is noted and the walk goes on.
 */
#include "src/transports/tmux/left_paste_buffers.hpp"

#include <algorithm>
#include <string_view>

#include "src/transports/tmux/act_buffer_name.hpp"
#include "src/transports/tmux/tmux_call.hpp"
#include "src/transports/tmux/tmux_program.hpp"

namespace tarnwick::transports::tmux {

LeftBuffers delete_left_paste_buffers(const exec::CommandRunner& runner, const std::string& program,
                                      const std::string& socket_path,
                                      const platform::ProcessStart& own,
                                      const RunStillRuns& still_runs,
                                      std::chrono::nanoseconds timeout) {
  LeftBuffers left;
  const exec::Bounded listed =
      runner(program, tmux_arguments(socket_path, {"list-buffers", "-F", "#{buffer_name}"}),
             std::nullopt, timeout);
  if (!listed.succeeded()) {
    left.unlisted = describe_failure(listed);
    return left;
  }
  std::string_view rest = listed.stdout;
  while (!rest.empty()) {
    const std::string_view name = rest.substr(0, rest.find('\n'));
    // The extra one takes the newline too. A last line without a newline needs the min: with "ab"
    // left it removes 2, not 3, as remove_prefix past the end is undefined.
    rest.remove_prefix(std::min(rest.size(), name.size() + 1));
    const auto run = act_buffer_run(name);
    // A name that does not parse as an act buffer belongs to someone else and stays. Own is
    // compared before still_runs is asked, so a wrong answer there cannot cost this run its
    // buffer.
    if (!run || *run == own) continue;
    if (still_runs(*run)) continue;
    const LeftBufferDeletion deletion =
        delete_paste_buffer(runner, program, socket_path, std::string(name), timeout);
    switch (deletion.kind) {
      case LeftBufferDeletion::Kind::Deleted:
        left.deleted.emplace_back(name);
        break;
      case LeftBufferDeletion::Kind::AlreadyGone:
        break;
      case LeftBufferDeletion::Kind::NotDeleted:
        left.not_deleted.emplace_back(std::string(name), deletion.reason);
        break;
    }
  }
  return left;
}

LeftBufferDeletion delete_paste_buffer(const exec::CommandRunner& runner,
                                       const std::string& program, const std::string& socket_path,
                                       const std::string& name, std::chrono::nanoseconds timeout) {
  const exec::Bounded deleted = runner(
      program, tmux_arguments(socket_path, {"delete-buffer", "-b", name}), std::nullopt, timeout);
  if (deleted.succeeded()) return {LeftBufferDeletion::Kind::Deleted, {}};
  if (said_buffer_gone(deleted) || said_server_gone(deleted)) {
    return {LeftBufferDeletion::Kind::AlreadyGone, {}};
  }
  return {LeftBufferDeletion::Kind::NotDeleted, describe_failure(deleted)};
}

}  // namespace tarnwick::transports::tmux
