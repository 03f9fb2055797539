// Which ways to the data folder are taken, and how a refused one is told.
#include "platform/window_shell/data_folder_way.hpp"

#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "support/test_folder.hpp"

namespace tarnwick::platform::window_shell {
namespace {

constexpr uid_t kMe = 1000;
constexpr uid_t kThem = 1001;
constexpr uid_t kRoot = 0;

constexpr gid_t kMyGroup = 1000;     // the user's private group
constexpr gid_t kTheirGroup = 1001;  // the other account's
constexpr gid_t kTeam = 2000;        // lists the user and the other account
constexpr gid_t kListsMe = 2001;     // lists the user alone, nobody's primary group
constexpr gid_t kNobodys = 2002;     // no account's at all

// A file system of folders, links and files with any owner, group and mode, as lstat
// would see it, and the account databases of its users. Made folders are the user's,
// under a umask that leaves the group's write bit (as with user private groups).
class WayTree : public FolderWayPort, public AccountDatabases {
 public:
  WayTree() {
    folder("/", kRoot, 0755);
    folder("/home", kRoot, 0755);
    folder("/home/me", kMe, 0700);
    folder("/home/them", kThem, 0755);
    folder("/tmp", kRoot, 01777);
    folder("/srv", kRoot, 0755);
    folder("/mnt", kRoot, 0755);
  }

  // In the owner's primary group unless told otherwise.
  void folder(const std::filesystem::path& path, uid_t owner, mode_t mode,
              std::optional<gid_t> group = std::nullopt) {
    entries_[path] = {
        {EntryFacts::Type::Folder, owner, group.value_or(owner), mode, 1, ++inodes_, {}}, ""};
  }
  // An entry of the folder's access-control list that lets the account or group write.
  void acl_writer(const std::filesystem::path& path, AclWriter writer) {
    entries_.at(path).facts.acl_writers.push_back(writer);
  }
  void link(const std::filesystem::path& path, const std::string& target, uid_t owner = kMe) {
    entries_[path] = {{EntryFacts::Type::Link, owner, owner, 0777, 1, ++inodes_, {}}, target};
  }
  void file(const std::filesystem::path& path) {
    entries_[path] = {{EntryFacts::Type::Other, kMe, kMyGroup, 0600, 1, ++inodes_, {}}, ""};
  }

  support::Result<std::vector<GroupEntry>, std::string> groups(gid_t group) override {
    std::vector<GroupEntry> entries;
    auto [first, last] = group_entries.equal_range(group);
    for (auto it = first; it != last; ++it) entries.push_back(it->second);
    return entries;
  }
  std::optional<AccountEntry> account(uid_t uid) override {
    for (const AccountEntry& account : accounts_list) {
      if (account.uid == uid) return account;
    }
    return std::nullopt;
  }
  support::Result<std::vector<AccountEntry>, std::string> accounts() override {
    if (!accounts_error.empty()) return support::unexpected(accounts_error);
    return accounts_list;
  }

  support::Result<EntryFacts, std::error_code> inspect(const std::filesystem::path& path) override {
    auto found = entries_.find(path);
    if (found == entries_.end()) {
      return support::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    }
    return found->second.facts;
  }
  support::Result<std::filesystem::path, std::error_code> link_target(
      const std::filesystem::path& path) override {
    return std::filesystem::path(entries_.at(path).target);
  }
  std::error_code make_folder(const std::filesystem::path& path, mode_t mode) override {
    if (entries_.contains(path)) return std::make_error_code(std::errc::file_exists);
    if (!entries_.contains(path.parent_path())) {
      return std::make_error_code(std::errc::no_such_file_or_directory);
    }
    folder(path, kMe, mode & ~002, kMyGroup);
    made.push_back(path);
    return {};
  }

  mode_t mode_of(const std::filesystem::path& path) const { return entries_.at(path).facts.mode; }

  std::vector<std::filesystem::path> made;
  std::string accounts_error;  // the account walk stops short with it, when set
  std::vector<AccountEntry> accounts_list = {
      {"root", kRoot, 0}, {"me", kMe, kMyGroup}, {"them", kThem, kTheirGroup}};
  std::multimap<gid_t, GroupEntry> group_entries = {{0, {"root", {}}},
                                                    {kMyGroup, {"me", {}}},
                                                    {kTheirGroup, {"them", {}}},
                                                    {kTeam, {"team", {"me", "them"}}},
                                                    {kListsMe, {"lists-me", {"me"}}},
                                                    {kNobodys, {"nobodys", {}}}};

 private:
  struct Entry {
    EntryFacts facts;
    std::string target;
  };
  std::map<std::filesystem::path, Entry> entries_;
  ino_t inodes_ = 0;
};

constexpr std::string_view kOwnRemedy =
    " Keep the data folder in a folder of your own, reached only through folders and links of "
    "yours or root's.";

std::string go_w(const std::string& folder) {
  return " Take the write permission from the other accounts (chmod go-w " + folder +
         "), or keep the data folder elsewhere.";
}

TEST(DataFolderWay, TakesOnlyAWayNoOtherAccountCanChange) {
  struct Case {
    const char* why;
    std::function<void(WayTree&)> arrange;
    std::string path;
    std::string folder;  // the real path the way ends at, when it is taken
    std::string error;   // the refusal, when it is not
  };
  const Case cases[] = {
      // The usual data folder.
      {"a folder of the user's own", [](WayTree& t) { t.folder("/home/me/data", kMe, 0700); },
       "/home/me/data", "/home/me/data", ""},
      // A data folder moved to another disk stays usable, and the run uses the real path.
      {"a link to the user's own 0700 folder",
       [](WayTree& t) {
         t.folder("/mnt/disk", kMe, 0700);
         t.link("/home/me/data", "/mnt/disk");
       },
       "/home/me/data", "/mnt/disk", ""},
      // Relative targets are taken from the link's own folder, ".." included.
      {"a chain of the user's own links, relative ones among them",
       [](WayTree& t) {
         t.folder("/home/me/x", kMe, 0700);
         t.folder("/home/me/moved", kMe, 0700);
         t.link("/home/me/data", "x/inner");
         t.link("/home/me/x/inner", "../moved");
       },
       "/home/me/data", "/home/me/moved", ""},
      // /tmp is root's and sticky: no one else can rename or remove the user's folder there.
      {"the user's folder in root's sticky folder",
       [](WayTree& t) { t.folder("/tmp/mine", kMe, 0700); }, "/tmp/mine", "/tmp/mine", ""},
      // The other account would decide which folder the run writes to.
      {"a link of another account to the user's folder",
       [](WayTree& t) {
         t.folder("/home/me/moved", kMe, 0700);
         t.link("/home/me/data", "/home/me/moved", kThem);
       },
       "/home/me/data", "",
       "The link /home/me/data on the way to /home/me/data (a link to /home/me/moved) belongs "
       "to another account." +
           std::string(kOwnRemedy)},
      // The owner of a sticky folder may still swap what is in it.
      {"the user's link in another account's sticky folder",
       [](WayTree& t) {
         t.folder("/shared", kThem, 01777);
         t.folder("/home/me/moved", kMe, 0700);
         t.link("/shared/data", "/home/me/moved");
       },
       "/shared/data", "",
       "The folder /shared on the way to /shared/data belongs to another account." +
           std::string(kOwnRemedy)},
      // The other account could rename the folder away and put its own in its place.
      {"the user's folder in another account's folder",
       [](WayTree& t) { t.folder("/home/them/mine", kMe, 0700); }, "/home/them/mine", "",
       "The folder /home/them on the way to /home/them/mine belongs to another account." +
           std::string(kOwnRemedy)},
      {"a folder on the way every account may write, not sticky",
       [](WayTree& t) {
         t.folder("/srv/open", kRoot, 0777);
         t.folder("/srv/open/mine", kMe, 0700);
       },
       "/srv/open/mine", "",
       "The folder /srv/open on the way to /srv/open/mine may be written by every account." +
           go_w("/srv/open")},
      // root's own group: root is another account.
      {"a folder on the way its group may write",
       [](WayTree& t) {
         t.folder("/srv/team", kRoot, 0775);
         t.folder("/srv/team/mine", kMe, 0700);
       },
       "/srv/team/mine", "",
       "The folder /srv/team on the way to /srv/team/mine may be written by the other accounts "
       "of its group root." +
           go_w("/srv/team")},
      // ~/.local made by `mkdir -p` under umask 002: the user's private group holds no
      // one else, so the group's write bit gives no other account a way in.
      {"folders on the way and the data folder its group may write, the user alone in it",
       [](WayTree& t) {
         t.folder("/home/me", kMe, 0775);
         t.folder("/home/me/.local", kMe, 0775);
         t.folder("/home/me/.local/share", kMe, 0775);
         t.folder("/home/me/.local/share/tarnwick", kMe, 0770);
       },
       "/home/me/.local/share/tarnwick", "/home/me/.local/share/tarnwick", ""},
      // Listed by name, no one's primary group: the user alone still.
      {"a folder of a group that lists the user alone",
       [](WayTree& t) {
         t.folder("/home/me/shared", kMe, 0775, kListsMe);
         t.folder("/home/me/shared/data", kMe, 0700);
       },
       "/home/me/shared/data", "/home/me/shared/data", ""},
      // The user's private group in name, but another account has it as its primary group.
      {"a group-writable folder whose group is another account's primary group too",
       [](WayTree& t) {
         t.accounts_list.push_back({"guest", 1002, kMyGroup});
         t.folder("/home/me/.local", kMe, 0775);
         t.folder("/home/me/.local/data", kMe, 0700);
       },
       "/home/me/.local/data", "",
       "The folder /home/me/.local on the way to /home/me/.local/data may be written by the "
       "other accounts of its group me." +
           go_w("/home/me/.local")},
      // Another account listed among the group's members.
      {"a group-writable folder whose group lists another account",
       [](WayTree& t) {
         t.folder("/home/me/.local", kMe, 0775, kTeam);
         t.folder("/home/me/.local/data", kMe, 0700);
       },
       "/home/me/.local/data", "",
       "The folder /home/me/.local on the way to /home/me/.local/data may be written by the "
       "other accounts of its group team." +
           go_w("/home/me/.local")},
      // The data folder itself is judged the same way.
      {"a group-writable data folder whose group lists another account",
       [](WayTree& t) { t.folder("/home/me/data", kMe, 0770, kTeam); }, "/home/me/data", "",
       "/home/me/data may be written by the other accounts of its group team." +
           go_w("/home/me/data")},
      // A group of no account is that of the programs that run with it.
      {"a group-writable folder of a group that holds no account",
       [](WayTree& t) {
         t.folder("/home/me/.local", kMe, 0775, kNobodys);
         t.folder("/home/me/.local/data", kMe, 0700);
       },
       "/home/me/.local/data", "",
       "The folder /home/me/.local on the way to /home/me/.local/data may be written by the "
       "other accounts of its group nobodys." +
           go_w("/home/me/.local")},
      // A second group entry of the same number (groupadd -o) lists another account, who
      // may write the user's folders of that group as any member of it may.
      {"a group-writable folder whose group's number a second entry listing another has",
       [](WayTree& t) {
         t.group_entries.insert({kMyGroup, {"crew", {"them"}}});
         t.folder("/home/me/.local", kMe, 0775);
         t.folder("/home/me/.local/data", kMe, 0700);
       },
       "/home/me/.local/data", "",
       "The folder /home/me/.local on the way to /home/me/.local/data may be written by the "
       "other accounts of its group me (number 1000, also named crew)." +
           go_w("/home/me/.local")},
      // An account walk that stopped short cannot show the group to be the user's alone:
      // refused, saying why, rather than taken.
      {"a group-writable folder whose group's accounts could not be read",
       [](WayTree& t) {
         t.accounts_error = "the account database could not be read through (Input/output error)";
         t.folder("/home/me/.local", kMe, 0775);
         t.folder("/home/me/.local/data", kMe, 0700);
       },
       "/home/me/.local/data", "",
       "The folder /home/me/.local on the way to /home/me/.local/data may be written by its "
       "group me, whose accounts Tarnwick could not read: the account database could not be "
       "read through (Input/output error)." +
           go_w("/home/me/.local")},
      // An access-control list lets another account write: the mode shows only the mask.
      {"a folder on the way whose access-control list lets another account write",
       [](WayTree& t) {
         t.folder("/home/me/.local", kMe, 0775);
         t.acl_writer("/home/me/.local", {false, kThem});
         t.folder("/home/me/.local/data", kMe, 0700);
       },
       "/home/me/.local/data", "",
       "The folder /home/me/.local on the way to /home/me/.local/data may be written by the "
       "account them through an entry of its access-control list. Remove that entry (setfacl "
       "-x u:1001 /home/me/.local), or keep the data folder elsewhere."},
      // The data folder itself, its list naming a group that holds another account.
      {"a data folder whose access-control list lets a group with another account write",
       [](WayTree& t) {
         t.folder("/home/me/data", kMe, 0770);
         t.acl_writer("/home/me/data", {true, kTeam});
       },
       "/home/me/data", "",
       "/home/me/data may be written by the accounts of the group team through an entry of its "
       "access-control list. Remove that entry (setfacl -x g:2000 /home/me/data), or keep the "
       "data folder elsewhere."},
      // Entries naming the user, or a group of the user alone, let no one else in.
      {"access-control entries of the user and of a group of the user alone",
       [](WayTree& t) {
         t.folder("/home/me/data", kMe, 0770);
         t.acl_writer("/home/me/data", {false, kMe});
         t.acl_writer("/home/me/data", {true, kListsMe});
       },
       "/home/me/data", "/home/me/data", ""},
      // The group rule never opens what every account may write.
      {"a folder every account may write, its group the user's alone",
       [](WayTree& t) {
         t.folder("/home/me/.local", kMe, 0777);
         t.folder("/home/me/.local/data", kMe, 0700);
       },
       "/home/me/.local/data", "",
       "The folder /home/me/.local on the way to /home/me/.local/data may be written by every "
       "account." +
           go_w("/home/me/.local")},
      // A sticky folder of root's that a crowded group may write: no one else can rename
      // or remove the user's folder in it.
      {"root's sticky folder that another account's group may write",
       [](WayTree& t) {
         t.folder("/srv/drop", kRoot, 01775, kTeam);
         t.folder("/srv/drop/mine", kMe, 0700);
       },
       "/srv/drop/mine", "/srv/drop/mine", ""},
      // Sticky or not, the data folder itself must be closed to other accounts' writes.
      {"a sticky data folder every account may write",
       [](WayTree& t) { t.folder("/home/me/data", kMe, 01777); }, "/home/me/data", "",
       "/home/me/data may be written by every account." + go_w("/home/me/data")},
      {"a data folder of root's for a user who is not root",
       [](WayTree& t) { t.folder("/srv/data", kRoot, 0700); }, "/srv/data", "",
       "/srv/data belongs to another account." + std::string(kOwnRemedy)},
      // Every hop of the chain is told, not only the first.
      {"a chain of the user's links ending at another account's folder",
       [](WayTree& t) {
         t.folder("/srv/theirs", kThem, 0700);
         t.link("/home/me/data", "/home/me/next");
         t.link("/home/me/next", "/srv/theirs");
       },
       "/home/me/data", "",
       "/home/me/data (a link to /home/me/next, which links to /srv/theirs) belongs to another "
       "account." +
           std::string(kOwnRemedy)},
      // A link that is not the data folder itself but a folder on its way.
      {"a link on the way to the data folder",
       [](WayTree& t) {
         t.folder("/mnt/dot", kMe, 0700);
         t.folder("/mnt/dot/tarnwick", kThem, 0700);
         t.link("/home/me/.local", "/mnt/dot");
       },
       "/home/me/.local/tarnwick", "",
       "/home/me/.local/tarnwick (through the link /home/me/.local to /mnt/dot) belongs to "
       "another account." +
           std::string(kOwnRemedy)},
      // A link is said as a link with where it points, and no folder is made there: that
      // could be the wrong disk.
      {"a link to a folder that does not exist",
       [](WayTree& t) { t.link("/home/me/data", "/mnt/disk/tarnwick"); }, "/home/me/data", "",
       "/home/me/data (a link to /mnt/disk/tarnwick) leads to /mnt/disk, which does not "
       "exist. Make that folder, or remove the link."},
      {"a file in place of the data folder", [](WayTree& t) { t.file("/home/me/data"); },
       "/home/me/data", "",
       "/home/me/data is not a folder. Move it out of the way, or keep the data folder "
       "elsewhere."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    WayTree tree;
    c.arrange(tree);
    auto way = resolve_data_folder_way(c.path, kMe, tree, tree);
    if (c.error.empty()) {
      ASSERT_TRUE(way) << way.error();
      EXPECT_EQ(way->path, c.folder);
    } else {
      ASSERT_FALSE(way) << way->path;
      EXPECT_EQ(way.error(), c.error);
    }
    EXPECT_EQ(tree.made, std::vector<std::filesystem::path>{});
  }
}

// Made closed to the group's writes too, or the walk would refuse its own folders.
TEST(DataFolderWay, MakesTheMissingFoldersOfThePathAsGivenTheLastClosedToOthers) {
  WayTree tree;
  auto way = resolve_data_folder_way("/home/me/.local/share/tarnwick", kMe, tree, tree);
  ASSERT_TRUE(way) << way.error();
  EXPECT_EQ(way->path, "/home/me/.local/share/tarnwick");
  EXPECT_EQ(tree.made,
            (std::vector<std::filesystem::path>{"/home/me/.local", "/home/me/.local/share",
                                                "/home/me/.local/share/tarnwick"}));
  EXPECT_EQ(tree.mode_of("/home/me/.local"), 0755u);
  EXPECT_EQ(tree.mode_of("/home/me/.local/share/tarnwick"), 0700u);
}

TEST(DataFolderWay, ALoopOfLinksEndsTheWalk) {
  WayTree tree;
  tree.link("/home/me/a", "b");
  tree.link("/home/me/b", "a");
  auto way = resolve_data_folder_way("/home/me/a", kMe, tree, tree);
  ASSERT_FALSE(way);
  EXPECT_TRUE(
      way.error().starts_with("/home/me/a (a link to b, which links to a, which links to b, "))
      << way.error();
  EXPECT_TRUE(way.error().ends_with(
      ") goes through more than 40 links. Remove the loop among those links."))
      << way.error();
}

// The same on the real file system: links are followed to the real path, the folder is
// opened as checked, and a link another account owns is refused (root can make one).
TEST(DataFolderWay, OnTheRealFileSystem) {
  support::TestFolder root;
  const auto moved = root.path() / "moved";
  std::filesystem::create_directory(moved);
  std::filesystem::permissions(moved, std::filesystem::perms::owner_all);
  std::filesystem::create_directory_symlink("moved", root.path() / "data");

  auto way = resolve_data_folder_way(root.path() / "data", ::getuid());
  ASSERT_TRUE(way) << way.error();
  EXPECT_EQ(way->path, moved);
  auto opened = open_checked_folder(*way);
  ASSERT_TRUE(opened) << opened.error();
  struct stat info {};
  ASSERT_EQ(::fstat(opened->get(), &info), 0);
  EXPECT_EQ(info.st_ino, way->facts.inode);

  // Replaced after the check: the folder opened is not taken for the one checked.
  std::filesystem::rename(moved, root.path() / "away");
  std::filesystem::create_directory(moved);
  EXPECT_FALSE(open_checked_folder(*way));

  if (::geteuid() != 0) {
    GTEST_SKIP() << "the rest ran; a link another account owns, which only root can make, "
                    "was not tried";
  }
  ASSERT_EQ(::lchown((root.path() / "data").c_str(), 65534, 65534), 0);
  auto refused = resolve_data_folder_way(root.path() / "data", ::getuid());
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("The link " + (root.path() / "data").string()))
      << refused.error();
}

// The access-control list of a real folder: its named entries that may write, read under
// its mask; a folder without such a list has none. (Any account may set a list on its own
// folders, where the file system keeps them.)
TEST(DataFolderWay, ReadsTheAccessControlListOfARealFolder) {
  support::TestFolder root;
  const auto folder = root.path() / "listed";
  std::filesystem::create_directory(folder);
  EXPECT_EQ(real_folder_way_port().inspect(folder)->acl_writers, std::vector<AclWriter>{});
  struct Case {
    const char* why;
    const char* acl;
    std::vector<AclWriter> writers;
  };
  const Case cases[] = {
      {"an account and a group that may write",
       "u::rwx,u:65534:rwx,u:65533:r-x,g::r-x,g:65534:-w-,m::rwx,o::---",
       {{false, 65534}, {true, 65534}}},
      // The mask takes writing from every named entry, as the kernel does.
      {"the mask withholds writing", "u::rwx,u:65534:rwx,g::r-x,g:65534:rwx,m::r-x,o::---", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    acl_t acl = ::acl_from_text(c.acl);
    ASSERT_NE(acl, nullptr);
    const int set = ::acl_set_file(folder.c_str(), ACL_TYPE_ACCESS, acl);
    ::acl_free(acl);
    if (set != 0 && (errno == ENOTSUP || errno == EOPNOTSUPP)) {
      GTEST_SKIP() << root.path() << " is on a file system that keeps no access-control lists";
    }
    ASSERT_EQ(set, 0) << std::strerror(errno);
    const auto facts = real_folder_way_port().inspect(folder);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->acl_writers, c.writers);
  }
}

}  // namespace
}  // namespace tarnwick::platform::window_shell
