#pragma once
// Paste buffers that a run of Tarnwick left on a tmux server. A paste owns its buffer
// ("tarnwick-port-request-" and the act's number) for the second or so the paste takes and
// deletes it in every path; a run killed in that second leaves the buffer, with the
// prompt's text in it, on the user's server. Such a buffer that has outlived any paste is
// no run's any more and is deleted. One server at a time; blocking; any thread.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/exec/command_runner.hpp"

namespace tarnwick::transports::tmux {

// Longer than any paste holds its buffer, however busy the machine: a younger buffer may
// still be a paste of a run in progress (of this data folder or another).
inline constexpr std::chrono::seconds kPasteBufferLifetime{60};

// The buffer names the act lanes give their pastes.
inline constexpr std::string_view kActBufferPrefix = "tarnwick-port-request-";
bool is_act_buffer_name(std::string_view name);

struct LeftBuffers {
  std::vector<std::string> deleted;
  // Names whose deletion tmux refused or did not answer, with its reason.
  std::vector<std::pair<std::string, std::string>> not_deleted;
  // When act buffers too young to be judged yet may be looked at again; none when there
  // were none.
  std::optional<std::int64_t> look_again_at_seconds;
  // Why the server's buffers could not be listed; none when they were.
  std::optional<std::string> unlisted;
};

// Lists the buffers on `socket_path` and deletes each act buffer created before
// `now_seconds` (seconds since 1970) less the lifetime above. Each tmux call within
// `timeout`.
LeftBuffers delete_left_paste_buffers(const exec::CommandRunner& runner,
                                      const std::string& program, const std::string& socket_path,
                                      std::int64_t now_seconds, std::chrono::nanoseconds timeout);

}  // namespace tarnwick::transports::tmux
