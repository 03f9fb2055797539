#pragma once
// Paste buffers that a run of Tarnwick left on a tmux server. A paste owns its buffer
// (act_buffer_name: the run's process and the act's token) for the second or so the
// paste takes and deletes it in every path; a run killed in that second leaves the
// buffer, with the prompt's text in it, on the user's server. A buffer whose run no
// longer runs is no paste's any more and is deleted; one of a run that still runs (this
// one, or another run's on another data folder), or that cannot be seen to have ended (a
// run in a pid namespace hidden from this one), may be a paste in progress and stays.
// One server at a time; blocking; any thread.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/process_start.hpp"
#include "src/exec/command_runner.hpp"

namespace tarnwick::transports::tmux {

struct LeftBuffers {
  std::vector<std::string> deleted;
  // Names whose deletion tmux refused or did not answer, with its reason.
  std::vector<std::pair<std::string, std::string>> not_deleted;
  // Why the server's buffers could not be listed; none when they were.
  std::optional<std::string> unlisted;
};

// Whether the run that named a buffer still runs (platform::still_runs).
using RunStillRuns = std::function<bool(const platform::ProcessStart& run)>;

// Lists the buffers on `socket_path` and deletes each act buffer of a run that no longer
// runs. `own` is this run, which runs whatever `still_runs` says. Each tmux call within
// `timeout`.
LeftBuffers delete_left_paste_buffers(const exec::CommandRunner& runner, const std::string& program,
                                      const std::string& socket_path,
                                      const platform::ProcessStart& own,
                                      const RunStillRuns& still_runs,
                                      std::chrono::nanoseconds timeout);

struct LeftBufferDeletion {
  enum class Kind { Deleted, AlreadyGone, NotDeleted };
  Kind kind = Kind::NotDeleted;
  std::string reason;  // tmux's, when not deleted
};

// Deletes one buffer. A buffer tmux does not know, or a server that no longer runs (its
// buffers went with it), is already gone.
LeftBufferDeletion delete_paste_buffer(const exec::CommandRunner& runner,
                                       const std::string& program, const std::string& socket_path,
                                       const std::string& name, std::chrono::nanoseconds timeout);

}  // namespace tarnwick::transports::tmux
