#pragma once
// The way to the data folder, resolved once at start so that no other account can choose
// or swap the folder a run writes to. From "/" one component at a time, each link is
// followed (a relative target taken from the link's own folder) and every folder and link
// on the way must belong to the user or root and be closed to other accounts' writes; a
// folder others may write is passed through only when it is sticky (as /tmp is), where no
// one else can rename or remove what the user keeps in it. A folder its group may write
// is closed to other accounts when that group holds no account but the user (a user
// private group, see group_of_one.hpp); so is one whose access-control list lets a named
// account or group write only when that is the user or such a group. The folder at the end must be
// the user's own and closed to others. Missing folders of the path as given are made (0755, the
// last one 0700); a link that leads nowhere is refused, never followed by a new folder. Free
// functions over a port that tests replace; any thread.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/window_shell/group_of_one.hpp"
#include "support/result.hpp"
#include "support/unique_fd.hpp"

namespace tarnwick::platform::window_shell {

// An entry of a folder's access-control list that lets a named account or group write,
// under a mask that grants writing: the mode does not show it (on a folder with such a
// list, the mode's group bits are the mask).
struct AclWriter {
  bool group = false;  // a group's entry, else an account's
  unsigned id = 0;     // the account's or group's number
  bool operator==(const AclWriter&) const = default;
};

// What the file system tells of one entry, without following a link.
struct EntryFacts {
  enum class Type { Folder, Link, Other };
  Type type = Type::Other;
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;  // the permission bits and the sticky bit
  dev_t device = 0;
  ino_t inode = 0;
  std::vector<AclWriter> acl_writers;  // a folder's, from its access-control list
};

// The file-system calls the walk makes. The real one is plain POSIX.
class FolderWayPort {
 public:
  virtual ~FolderWayPort() = default;
  virtual support::Result<EntryFacts, std::error_code> inspect(const std::filesystem::path& path);
  virtual support::Result<std::filesystem::path, std::error_code> link_target(
      const std::filesystem::path& link);
  // Makes one folder with `mode` before the umask.
  virtual std::error_code make_folder(const std::filesystem::path& path, mode_t mode);
};

FolderWayPort& real_folder_way_port();

// The folder at the end of a checked way.
struct CheckedFolder {
  std::filesystem::path path;  // its real path: no link, no "." or ".."
  EntryFacts facts;
};

// Resolves and checks the way to `path` (absolute) for `user`. The error says which part
// of the way is at fault (naming the group of a folder its group may write), and the way
// itself with every link followed to get there, then what the user can do.
support::Result<CheckedFolder, std::string> resolve_data_folder_way(
    const std::filesystem::path& path, uid_t user, FolderWayPort& port = real_folder_way_port(),
    AccountDatabases& accounts = real_account_databases());

// Opens the checked folder as a directory, refusing anything that took its place since it
// was checked.
support::Result<support::UniqueFd, std::string> open_checked_folder(const CheckedFolder& folder);

}  // namespace tarnwick::platform::window_shell
