#pragma once
// This run's paste buffers: the names its pastes load their text into (act_buffer_name
// with this run's process), and the buffers whose deletion tmux did not confirm after
// their paste (it timed out on a busy machine, or tmux refused it). Each such buffer still
// holds the prompt on the user's buffer stack, where the next `prefix ]` would paste it,
// so the scan lane deletes it again at its server's next scan, once tmux answers. Shared
// by the act lane, which names and records, and the scan lane, which deletes; any thread.

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/process_start.hpp"

namespace tarnwick::transports::tmux {

class OwnPasteBuffers {
 public:
  explicit OwnPasteBuffers(platform::ProcessStart run = platform::own_process_start())
      : run_(run) {}

  const platform::ProcessStart& run() const { return run_; }
  // The buffer of the act with this token.
  std::string name_for(std::uint64_t token) const;

  // A buffer on the server behind `socket` that may still be there.
  void remember_undeleted(const std::string& socket, const std::string& name);
  // Hands over the buffers remembered for the server, forgetting them; whatever is still
  // not deleted is remembered again.
  std::vector<std::string> take_undeleted(const std::string& socket);

 private:
  const platform::ProcessStart run_;
  mutable std::mutex mutex_;
  std::map<std::string, std::set<std::string>> undeleted_;  // by socket path
};

}  // namespace tarnwick::transports::tmux
