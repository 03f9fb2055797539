#include "platform/window_shell/data_folder_way.hpp"

#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <map>
#include <optional>
#include <vector>

namespace tarnwick::platform::window_shell {
namespace {

// As many as the kernel follows in one path.
constexpr int kMaxLinks = 40;

std::error_code way_error() { return std::error_code(errno, std::generic_category()); }

// The named accounts and groups that the folder's access-control list lets write: none
// without such a list (or on a file system without lists), or when its mask withholds
// writing from them all.
std::vector<AclWriter> acl_writers_of(const std::filesystem::path& folder) {
  std::vector<AclWriter> writers;
  acl_t acl = ::acl_get_file(folder.c_str(), ACL_TYPE_ACCESS);
  if (acl == nullptr) return writers;
  bool mask_writes = true;
  acl_entry_t entry;
  for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(acl, which, &entry) == 1;
       which = ACL_NEXT_ENTRY) {
    acl_tag_t tag;
    acl_permset_t permissions;
    if (::acl_get_tag_type(entry, &tag) != 0 || ::acl_get_permset(entry, &permissions) != 0) {
      continue;
    }
    const bool writes = ::acl_get_perm(permissions, ACL_WRITE) == 1;
    if (tag == ACL_MASK) mask_writes = writes;
    if ((tag != ACL_USER && tag != ACL_GROUP) || !writes) continue;
    void* qualifier = ::acl_get_qualifier(entry);
    if (qualifier == nullptr) continue;
    const unsigned id =
        tag == ACL_USER ? *static_cast<uid_t*>(qualifier) : *static_cast<gid_t*>(qualifier);
    ::acl_free(qualifier);
    writers.push_back({tag == ACL_GROUP, id});
  }
  ::acl_free(acl);
  if (!mask_writes) writers.clear();
  return writers;
}

EntryFacts facts_of(const struct stat& info) {
  EntryFacts facts;
  if (S_ISDIR(info.st_mode)) {
    facts.type = EntryFacts::Type::Folder;
  } else if (S_ISLNK(info.st_mode)) {
    facts.type = EntryFacts::Type::Link;
  }
  facts.owner = info.st_uid;
  facts.group = info.st_gid;
  facts.mode = info.st_mode & 07777;
  facts.device = info.st_dev;
  facts.inode = info.st_ino;
  return facts;
}

// One name still to walk. `origin` is the link whose target it comes from (its index
// among the links followed), none for the path as given.
struct Step {
  std::string name;
  std::optional<std::size_t> origin;
  bool last_of_origin = false;
};

// A link followed on the way.
struct LinkHop {
  std::filesystem::path link;   // where it is, as a real path
  std::string target;           // what it holds
  bool named_outright = false;  // the path, or the previous link's target, is this link
};

std::deque<Step> steps_of(const std::filesystem::path& path, std::optional<std::size_t> origin) {
  std::deque<Step> steps;
  for (const auto& part : path.relative_path()) {
    if (part.empty()) continue;
    steps.push_back({part.string(), origin, false});
  }
  if (!steps.empty()) steps.back().last_of_origin = true;
  return steps;
}

class Way {
 public:
  Way(const std::filesystem::path& given, uid_t user, FolderWayPort& port,
      AccountDatabases& accounts)
      : given_(given), user_(user), port_(port), accounts_(accounts) {}

  support::Result<CheckedFolder, std::string> resolve() {
    if (!given_.is_absolute()) {
      return refuse(given_.string() + " is not an absolute path.",
                    "Set XDG_DATA_HOME or HOME to an absolute folder.");
    }
    std::filesystem::path here = "/";
    auto facts = port_.inspect(here);
    if (!facts) return unexaminable(here, facts.error());
    if (auto refused = refuse_on_the_way(here, *facts)) return support::unexpected(*refused);
    std::deque<Step> steps = steps_of(given_, std::nullopt);
    while (!steps.empty()) {
      const Step step = steps.front();
      steps.pop_front();
      if (step.name == ".") continue;
      if (step.name == "..") {
        here = here.parent_path();
        continue;
      }
      const std::filesystem::path next = here / step.name;
      auto found = inspect_or_make(next, step, steps.empty());
      if (!found) return support::unexpected(found.error());
      if (found->type == EntryFacts::Type::Link) {
        if (links_.size() == kMaxLinks) {
          return refuse(way() + " goes through more than " + std::to_string(kMaxLinks) + " links.",
                        "Remove the loop among those links.");
        }
        auto target = port_.link_target(next);
        if (!target) return unexaminable(next, target.error());
        const bool outright =
            step.last_of_origin &&
            (links_.empty() ? !step.origin.has_value() : step.origin == links_.size() - 1);
        links_.push_back({next, target->string(), outright});
        if (auto refused = refuse_on_the_way(next, *found)) return support::unexpected(*refused);
        if (target->is_absolute()) here = "/";
        std::deque<Step> followed = steps_of(*target, links_.size() - 1);
        steps.insert(steps.begin(), followed.begin(), followed.end());
        continue;
      }
      if (found->type != EntryFacts::Type::Folder) {
        return refuse(at(next, steps.empty()) + " is not a folder.",
                      "Move it out of the way, or keep the data folder elsewhere.");
      }
      if (auto refused = refuse_on_the_way(next, *found, steps.empty())) {
        return support::unexpected(*refused);
      }
      here = next;
    }
    // Read again: ".." may have led back from the last folder looked at.
    facts = port_.inspect(here);
    if (!facts) return unexaminable(here, facts.error());
    return end_of_way(here, *facts);
  }

 private:
  support::Result<EntryFacts, std::string> inspect_or_make(const std::filesystem::path& path,
                                                           const Step& step, bool last) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      auto facts = port_.inspect(path);
      if (facts) return *facts;
      if (facts.error() != std::errc::no_such_file_or_directory) {
        return support::unexpected(unexaminable(path, facts.error()).error());
      }
      // What a link names must be there: a folder made in its place could be on another
      // disk than the one the link was meant for, or not be reachable at the next start.
      if (step.origin) {
        return support::unexpected(
            refuse(way() + " leads to " + path.string() + ", which does not exist.",
                   "Make that folder, or remove the link.")
                .error());
      }
      // Never open to the group's writes, whatever the umask: the walk would refuse it.
      const std::error_code made = port_.make_folder(path, last ? 0700 : 0755);
      if (made && made != std::errc::file_exists) {
        return support::unexpected(refuse("Could not create " + path.string() + " on the way to " +
                                              way() + ": " + made.message() + ".",
                                          "Check the permissions of the folder it goes in.")
                                       .error());
      }
    }
    return support::unexpected(
        refuse(path.string() + " on the way to " + way() + " keeps changing.",
               "Try again once nothing else changes that folder.")
            .error());
  }

  // A folder or link that others could change on the way: none when it is sound.
  // `end`: the folder is the last one of the way.
  std::optional<std::string> refuse_on_the_way(const std::filesystem::path& path,
                                               const EntryFacts& facts, bool end = false) {
    if (facts.owner != user_ && facts.owner != 0) {
      return refuse(at(path, end) + " belongs to another account.", kOwnRemedy).error();
    }
    // A link's own bits mean nothing; the folder it sits in decides who may change it.
    if (facts.type == EntryFacts::Type::Link || (facts.mode & S_ISVTX) != 0) return std::nullopt;
    return open_to_writes(path, facts, end);
  }

  support::Result<CheckedFolder, std::string> end_of_way(const std::filesystem::path& path,
                                                         const EntryFacts& facts) {
    if (facts.owner != user_) {
      return refuse(at(path, true) + " belongs to another account.", kOwnRemedy);
    }
    if (auto refused = open_to_writes(path, facts, true)) return support::unexpected(*refused);
    return CheckedFolder{path, facts};
  }

  std::optional<std::string> open_to_writes(const std::filesystem::path& path,
                                            const EntryFacts& facts, bool end) {
    const std::string remedy = "Take the write permission from the other accounts (chmod go-w " +
                               path.string() + "), or keep the data folder elsewhere.";
    if ((facts.mode & S_IWOTH) != 0) {
      return refuse(at(path, end) + " may be written by every account.", remedy).error();
    }
    for (const AclWriter& writer : facts.acl_writers) {
      if (auto refused = open_through_acl(path, writer, end)) return refused;
    }
    if ((facts.mode & S_IWGRP) != 0) {
      const GroupStanding& group = standing_of(facts.group);
      if (!group.only_user) return refuse(at(path, end) + group_writes(group), remedy).error();
    }
    return std::nullopt;
  }

  // An entry of the folder's access-control list that lets an account other than the user,
  // or a group not the user's alone, write: none when it is the user's own.
  std::optional<std::string> open_through_acl(const std::filesystem::path& path,
                                              const AclWriter& writer, bool end) {
    std::string whom;
    if (writer.group) {
      const GroupStanding& group = standing_of(writer.id);
      if (group.only_user) return std::nullopt;
      whom = group.unread.empty()
                 ? "the accounts of the group " + group.name
                 : "the group " + group.name + ", whose accounts Tarnwick could not read (" +
                       group.unread + "),";
    } else {
      if (writer.id == user_) return std::nullopt;
      const std::optional<AccountEntry> account = accounts_.account(writer.id);
      whom = "the account " + (account ? account->name : std::to_string(writer.id));
    }
    const std::string entry = (writer.group ? "g:" : "u:") + std::to_string(writer.id);
    return refuse(at(path, end) + " may be written by " + whom +
                      " through an entry of its access-control list.",
                  "Remove that entry (setfacl -x " + entry + " " + path.string() +
                      "), or keep the data folder elsewhere.")
        .error();
  }

  // Who else may write a folder its group may write, or why Tarnwick cannot tell.
  static std::string group_writes(const GroupStanding& group) {
    if (!group.unread.empty()) {
      return " may be written by its group " + group.name +
             ", whose accounts Tarnwick could not read: " + group.unread + ".";
    }
    return " may be written by the other accounts of its group " + group.name + ".";
  }

  // Read once per group: the real databases are enumerated whole.
  const GroupStanding& standing_of(gid_t group) {
    auto found = groups_.find(group);
    if (found == groups_.end()) {
      found = groups_.emplace(group, group_standing(group, user_, accounts_)).first;
    }
    return found->second;
  }

  support::Result<CheckedFolder, std::string> unexaminable(const std::filesystem::path& path,
                                                           const std::error_code& error) {
    return refuse(at(path, false) + " could not be examined: " + error.message() + ".",
                  "Check the permissions of the folders on the way.");
  }

  // The way as the user gave it, with every link followed so far.
  std::string way() const {
    std::string text = given_.string();
    for (std::size_t i = 0; i < links_.size(); ++i) {
      const LinkHop& hop = links_[i];
      text += i == 0 ? " (" : ", ";
      if (hop.named_outright) {
        text += (i == 0 ? "a link to " : "which links to ") + hop.target;
      } else {
        text += (i == 0 ? "through the link " : "then the link ") + hop.link.string() + " to " +
                hop.target;
      }
    }
    if (!links_.empty()) text += ")";
    return text;
  }

  // The part of the way at `path`: the way itself at its end, else that part on the way.
  std::string at(const std::filesystem::path& path, bool end) const {
    if (end) return way();
    const bool link = !links_.empty() && links_.back().link == path;
    return (link ? "The link " : "The folder ") + path.string() + " on the way to " + way();
  }

  static support::Result<CheckedFolder, std::string> refuse(const std::string& what,
                                                            const std::string& remedy) {
    return support::unexpected(what + " " + remedy);
  }

  static constexpr const char* kOwnRemedy =
      "Keep the data folder in a folder of your own, reached only through folders and links "
      "of yours or root's.";

  std::filesystem::path given_;
  uid_t user_;
  FolderWayPort& port_;
  AccountDatabases& accounts_;
  std::map<gid_t, GroupStanding> groups_;
  std::vector<LinkHop> links_;
};

}  // namespace

support::Result<EntryFacts, std::error_code> FolderWayPort::inspect(
    const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return support::unexpected(way_error());
  EntryFacts facts = facts_of(info);
  if (facts.type == EntryFacts::Type::Folder) facts.acl_writers = acl_writers_of(path);
  return facts;
}

support::Result<std::filesystem::path, std::error_code> FolderWayPort::link_target(
    const std::filesystem::path& link) {
  std::error_code error;
  auto target = std::filesystem::read_symlink(link, error);
  if (error) return support::unexpected(error);
  return target;
}

std::error_code FolderWayPort::make_folder(const std::filesystem::path& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) != 0) return way_error();
  return {};
}

FolderWayPort& real_folder_way_port() {
  static FolderWayPort port;
  return port;
}

support::Result<CheckedFolder, std::string> resolve_data_folder_way(
    const std::filesystem::path& path, uid_t user, FolderWayPort& port,
    AccountDatabases& accounts) {
  return Way(path, user, port, accounts).resolve();
}

support::Result<support::UniqueFd, std::string> open_checked_folder(const CheckedFolder& folder) {
  support::UniqueFd fd(
      ::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) {
    return support::unexpected("Could not open " + folder.path.string() + ": " +
                               way_error().message() + ".");
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || info.st_dev != folder.facts.device ||
      info.st_ino != folder.facts.inode) {
    return support::unexpected(folder.path.string() +
                               " was replaced while Tarnwick checked it. Start Tarnwick again.");
  }
  return fd;
}

}  // namespace tarnwick::platform::window_shell
