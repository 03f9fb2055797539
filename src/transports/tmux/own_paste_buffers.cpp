/*
 * Names buffers from the run and a token, and keeps the undeleted ones in a mutex-guarded set per
 * socket, where a repeated name counts once.
 */
#include "src/transports/tmux/own_paste_buffers.hpp"

#include "src/transports/tmux/act_buffer_name.hpp"

namespace tarnwick::transports::tmux {

std::string OwnPasteBuffers::name_for(std::uint64_t token) const {
  return act_buffer_name(run_, token);
}

void OwnPasteBuffers::remember_undeleted(const std::string& socket, const std::string& name) {
  std::lock_guard lock(mutex_);
  undeleted_[socket].insert(name);
}

std::vector<std::string> OwnPasteBuffers::take_undeleted(const std::string& socket) {
  std::lock_guard lock(mutex_);
  const auto found = undeleted_.find(socket);
  if (found == undeleted_.end()) return {};
  // The names are copied out first, since the erase destroys the set they live in.
  std::vector<std::string> names(found->second.begin(), found->second.end());
  undeleted_.erase(found);
  return names;
}

}  // namespace tarnwick::transports::tmux
