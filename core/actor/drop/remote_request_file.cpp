// The request file of a remote Drop, rendered by the staging adapter once the
// screenshots are on the host.

#include "core/actor/drop/drop_payload.hpp"
#include "core/model/remote_hosts/remote_requests.hpp"

namespace tarnwick::core {

support::Result<std::optional<std::string>, TemplateError> RemoteRequestFile::contents(
    const std::vector<std::string>& remote_paths) const {
  DropContext remote = context;
  remote.image_path.clear();
  for (std::size_t i = 0; i < remote_paths.size(); ++i) {
    if (i) remote.image_path += '\n';
    remote.image_path += remote_paths[i];
  }
  remote.request_file.reset();
  return request_file_contents(remote, session);
}

}  // namespace tarnwick::core
