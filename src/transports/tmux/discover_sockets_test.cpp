#include "src/transports/tmux/discover_sockets.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "src/transports/tmux/adapter_env.hpp"
#include "src/transports/tmux/socket_file.hpp"
#include "src/transports/tmux/user_socket_folder.hpp"
#include "support/test_folder.hpp"

namespace tarnwick::transports::tmux {
namespace {

using support::TestFolder;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;
namespace fs = std::filesystem;

const std::uint32_t kUid = ::geteuid();
const std::string kMine = "tmux-" + std::to_string(kUid);

std::vector<std::string> paths_of(const std::vector<DiscoveredSocket>& discovered) {
  std::vector<std::string> paths;
  for (const auto& entry : discovered) paths.push_back(entry.socket.path);
  return paths;
}
std::vector<std::string> paths_of(const SocketDiscovery& discovery) {
  return paths_of(discovery.sockets);
}

SocketSearch search_in(const TestFolder& folder, std::optional<std::uint32_t> uid = kUid) {
  AdapterEnv env{FixedEnvironment{folder / "root", folder / "tmpdir", uid}, std::nullopt};
  return env.search_for({}, {});
}

// The file `name` in this account's socket folder under `base`, the folder private as
// tmux makes it.
std::string in_user_folder(const TestFolder& folder, const std::string& base,
                           const std::string& name) {
  make_user_socket_folder(folder.path() / base);
  return folder.write(base + "/" + kMine + "/" + name);
}

TEST(SocketSearch, SplitsEntriesIntoAbsolutePathsAndOtherNames) {
  AdapterEnv env{FixedEnvironment{"/root", std::nullopt, 7}, std::nullopt};
  SocketSearch search = env.search_for({"/a", "work", "/b"}, {"sock", "/c"});
  EXPECT_THAT(search.configured_paths, ElementsAre("/a", "/b"));
  EXPECT_THAT(search.configured_names, ElementsAre("work"));
  EXPECT_THAT(search.excluded_paths, ElementsAre("/c"));
  EXPECT_THAT(search.excluded_names, ElementsAre("sock"));
  EXPECT_EQ(search.socket_root, "/root");
  EXPECT_EQ(search.uid, 7u);
}

// An environment variable set (or unset, for none) while it lives, as it was afterwards.
class VariableForTest {
 public:
  VariableForTest(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* saved = std::getenv(name)) saved_ = saved;
    value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  }
  ~VariableForTest() { saved_ ? ::setenv(name_, saved_->c_str(), 1) : ::unsetenv(name_); }
  VariableForTest(const VariableForTest&) = delete;
  VariableForTest& operator=(const VariableForTest&) = delete;

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(SocketSearch, LiveEnvironmentReadsTheSocketRootTmuxTmpdirAndTheUserId) {
  struct Case {
    const char* why;
    std::optional<std::string> tmux_tmpdir;  // TMUX_TMPDIR, none: unset
    std::optional<std::string> root;         // TARNWICK_TMUX_SOCKET_ROOT, none: unset
    std::optional<std::string> searched_tmpdir;
    std::string searched_root;
  };
  const Case cases[] = {
      // What tmux itself searches, as a user runs Tarnwick.
      {"nothing set", std::nullopt, std::nullopt, std::nullopt, "/tmp"},
      // tmux treats an empty TMUX_TMPDIR as unset.
      {"empty TMUX_TMPDIR", "", std::nullopt, std::nullopt, "/tmp"},
      {"TMUX_TMPDIR set", "/var/run/x", std::nullopt, "/var/run/x", "/tmp"},
      // The tests name a root of their own, so that they never list, read or type into
      // the servers of whoever runs them in "/tmp".
      {"a root named", "/var/run/x", "/home/t/own", "/var/run/x", "/home/t/own"},
      // An empty root counts as none, as an empty TMUX_TMPDIR does.
      {"an empty root", std::nullopt, "", std::nullopt, "/tmp"},
  };
  AdapterEnv env{LiveEnvironment{}, std::nullopt};
  for (const auto& c : cases) {
    VariableForTest tmpdir("TMUX_TMPDIR", c.tmux_tmpdir);
    VariableForTest root("TARNWICK_TMUX_SOCKET_ROOT", c.root);
    SocketSearch search = env.search_for({}, {});
    EXPECT_EQ(search.tmux_tmpdir, c.searched_tmpdir) << c.why;
    EXPECT_EQ(search.socket_root, c.searched_root) << c.why;
    EXPECT_EQ(search.uid, static_cast<std::uint32_t>(geteuid())) << c.why;
  }
}

TEST(DiscoverSockets, ListsTmuxTmpdirBeforeTheSocketRootThenConfiguredPaths) {
  TestFolder folder;
  std::string in_tmpdir = in_user_folder(folder, "tmpdir", "work");
  std::string in_root = in_user_folder(folder, "root", "main");
  folder.write("root/tmux-" + std::to_string(kUid + 1) + "/other");  // another user's folder
  std::string configured = folder.write("elsewhere/sock");

  SocketSearch search = search_in(folder);
  search.with_user_paths({configured, in_root});
  auto discovered = discover_sockets(search).sockets;

  EXPECT_THAT(paths_of(discovered), ElementsAre(in_tmpdir, in_root, configured));
  // A configured path already found in a socket folder is kept once, as found there.
  EXPECT_EQ(discovered[1].origin, SocketOrigin::SearchedDirectory);
  EXPECT_EQ(discovered[2].origin, SocketOrigin::ConfiguredPath);
  EXPECT_EQ(discovered[2].socket.label, "sock");
}

TEST(DiscoverSockets, WithoutAUserIdOnlyConfiguredPathsAreCandidates) {
  TestFolder folder;
  in_user_folder(folder, "root", "main");
  std::string configured = folder.write("elsewhere/sock");
  SocketSearch search = search_in(folder, std::nullopt);
  search.with_user_paths({configured});
  EXPECT_THAT(paths_of(discover_sockets(search)), ElementsAre(configured));
}

TEST(DiscoverSockets, ComparesAndReportsPathsInCanonicalForm) {
  TestFolder folder;
  std::string real = in_user_folder(folder, "real", "default");
  std::string kept = in_user_folder(folder, "real", "kept");
  std::filesystem::create_directory_symlink(folder / "real", folder / "root");
  std::filesystem::create_symlink(real, folder / "link-to-default");

  SocketSearch search = search_in(folder);
  // Excluded through a link; a missing excluded path is used as given.
  search.excluded_paths = {folder / "link-to-default", folder / "missing"};
  EXPECT_THAT(paths_of(discover_sockets(search)), ElementsAre(kept));

  // A relative excluded name plays no part in discovery.
  search.excluded_paths.clear();
  search.excluded_names = {"default"};
  EXPECT_EQ(discover_sockets(search).sockets.size(), 2u);
}

TEST(DiscoverSockets, SocketsSharingAFileNameAreLabelledByHash) {
  TestFolder folder;
  std::string first = in_user_folder(folder, "tmpdir", "default");
  std::string second = in_user_folder(folder, "root", "default");
  std::string single = in_user_folder(folder, "root", "solo");
  auto discovered = discover_sockets(search_in(folder)).sockets;

  ASSERT_EQ(discovered.size(), 3u);
  std::map<std::string, std::string> labels;
  for (const auto& entry : discovered) labels[entry.socket.path] = entry.socket.label;
  EXPECT_EQ(labels[first], "default#" + fnv1a_hex(first));
  EXPECT_EQ(labels[second], "default#" + fnv1a_hex(second));
  EXPECT_NE(labels[first], labels[second]);
  EXPECT_THAT(labels[first], MatchesRegex("default#[0-9a-f]{16}"));
  EXPECT_EQ(labels[single], "solo");
}

// tmux talks only to sockets in a folder that is its own and that accounts outside the
// user's group cannot reach into; discovery searches no other folder, and says why.
TEST(DiscoverSockets, SearchesOnlyFoldersTmuxItselfWouldUse) {
  enum class Shape { Folder, LinkToPrivateFolder, File };
  struct Case {
    const char* why;
    Shape shape;
    fs::perms mode;
    std::uint32_t uid;  // of the search, and in the folder's name
    std::optional<PassedOverReason> passed_over;
  };
  const Case cases[] = {
      {"the folder as tmux makes it", Shape::Folder, fs::perms::owner_all, kUid, std::nullopt},
      // tmux itself accepts a folder its user's group may read, or even write.
      {"open to the group", Shape::Folder, fs::perms(0750), kUid, std::nullopt},
      {"writable by the group", Shape::Folder, fs::perms(0770), kUid, std::nullopt},
      {"others may pass through", Shape::Folder, fs::perms(0701), kUid,
       PassedOverReason::FolderOpenToOthers},
      {"others may list it", Shape::Folder, fs::perms(0755), kUid,
       PassedOverReason::FolderOpenToOthers},
      // Named for the account one above this one, owned by this one: from the search's
      // account it belongs to another account, as a squatter's folder does.
      {"owned by another account", Shape::Folder, fs::perms::owner_all, kUid + 1,
       PassedOverReason::FolderOfAnotherAccount},
      {"a link to a private folder", Shape::LinkToPrivateFolder, fs::perms::owner_all, kUid,
       PassedOverReason::FolderNotAFolder},
      {"a file in the folder's place", Shape::File, fs::perms::owner_all, kUid,
       PassedOverReason::FolderNotAFolder},
  };
  for (const auto& c : cases) {
    TestFolder folder;
    const std::string name = "root/tmux-" + std::to_string(c.uid);
    const std::string user_folder = folder / name;
    std::string socket = user_folder + "/default";
    switch (c.shape) {
      case Shape::Folder:
        folder.write(name + "/default");
        fs::permissions(user_folder, c.mode);
        break;
      case Shape::LinkToPrivateFolder:
        folder.write("elsewhere/default");
        fs::permissions(folder / "elsewhere", c.mode);
        fs::create_directories(folder / "root");
        fs::create_directory_symlink(folder / "elsewhere", user_folder);
        break;
      case Shape::File:
        folder.write(name);
        break;
    }
    SocketDiscovery discovery = discover_sockets(search_in(folder, c.uid));
    if (!c.passed_over) {
      EXPECT_THAT(paths_of(discovery), ElementsAre(socket)) << c.why;
      EXPECT_THAT(discovery.passed_over, ElementsAre()) << c.why;
      continue;
    }
    EXPECT_THAT(paths_of(discovery), ElementsAre()) << c.why;
    // No TMUX_TMPDIR folder exists, so the root's folder is the one tmux uses.
    EXPECT_THAT(discovery.passed_over,
                ElementsAre(PassedOverPlace{user_folder, *c.passed_over, true}))
        << c.why;
  }
}

TEST(DiscoverSockets, TheFolderTmuxUsesIsTmuxTmpdirsWhenThatExists) {
  TestFolder folder;
  folder.write("tmpdir/" + kMine + "/a");
  folder.write("root/" + kMine + "/b");
  fs::permissions(folder / ("tmpdir/" + kMine), fs::perms(0755));
  fs::permissions(folder / ("root/" + kMine), fs::perms(0755));
  const std::string in_tmpdir = folder / ("tmpdir/" + kMine);
  const std::string in_root = folder / ("root/" + kMine);

  EXPECT_THAT(discover_sockets(search_in(folder)).passed_over,
              ElementsAre(PassedOverPlace{in_tmpdir, PassedOverReason::FolderOpenToOthers, true},
                          PassedOverPlace{in_root, PassedOverReason::FolderOpenToOthers, false}));

  // TMUX_TMPDIR names a folder that does not exist: tmux uses the root's.
  SocketSearch search = search_in(folder);
  search.tmux_tmpdir = folder / "missing";
  EXPECT_THAT(discover_sockets(search).passed_over,
              ElementsAre(PassedOverPlace{in_root, PassedOverReason::FolderOpenToOthers, true}));

  // Both searches name the same folder: it is passed over once.
  search.tmux_tmpdir = folder / "root";
  EXPECT_THAT(discover_sockets(search).passed_over,
              ElementsAre(PassedOverPlace{in_root, PassedOverReason::FolderOpenToOthers, true}));
}

// A socket of a folder passed over takes no label, so the user's own "default" keeps its
// plain label (and the ids of its panes) beside it.
TEST(DiscoverSockets, WhatIsPassedOverLeavesTheUserLabelsAlone) {
  TestFolder folder;
  const std::string own = in_user_folder(folder, "tmpdir", "default");
  folder.write("root/" + kMine + "/default");
  fs::permissions(folder / ("root/" + kMine), fs::perms(0755));
  auto sockets = discover_sockets(search_in(folder)).sockets;
  ASSERT_THAT(paths_of(sockets), ElementsAre(own));
  EXPECT_EQ(sockets[0].socket.label, "default");
}

// Another account's socket inside the user's own folder, however it got there, is that
// account's server: passed over, whether hard-linked, linked to or its own entry.
TEST(DiscoverSockets, SocketsOfAnotherAccountInTheUserFolderArePassedOver) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a socket to another account needs root";
  TestFolder folder;
  const std::string mine = in_user_folder(folder, "root", "mine");
  const std::string user_folder = folder / ("root/" + kMine);
  const std::string theirs = folder / "elsewhere/theirs";
  fs::create_directories(folder / "elsewhere");
  ASSERT_TRUE(make_socket_file(theirs));
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  const std::string own_entry = user_folder + "/default";
  ASSERT_TRUE(make_socket_file(own_entry));
  ASSERT_EQ(::chown(own_entry.c_str(), 65534, 65534), 0);
  const std::string hard_link = user_folder + "/hard";
  ASSERT_EQ(::link(theirs.c_str(), hard_link.c_str()), 0);
  const std::string pointer = user_folder + "/pointer";
  fs::create_symlink(theirs, pointer);
  // A file of theirs that is no socket is left out without a word.
  folder.write("root/" + kMine + "/notes");
  ASSERT_EQ(::chown((user_folder + "/notes").c_str(), 65534, 65534), 0);

  SocketDiscovery discovery = discover_sockets(search_in(folder));
  EXPECT_THAT(paths_of(discovery), ElementsAre(mine));
  EXPECT_THAT(discovery.passed_over,
              ::testing::UnorderedElementsAre(
                  PassedOverPlace{own_entry, PassedOverReason::SocketOfAnotherAccount, false},
                  PassedOverPlace{hard_link, PassedOverReason::SocketOfAnotherAccount, false},
                  PassedOverPlace{pointer, PassedOverReason::SocketOfAnotherAccount, false}));
}

TEST(DiscoverSockets, Fnv1aMatchesThePublishedValues) {
  EXPECT_EQ(fnv1a_hex(""), "cbf29ce484222325");
  EXPECT_EQ(fnv1a_hex("a"), "af63dc4c8601ec8c");
  EXPECT_EQ(fnv1a_hex("foobar"), "85944171f73967e8");
}

TEST(DiscoverSockets, LabelsFallBackToTheWholePathAndReplaceBadBytes) {
  EXPECT_THAT(container_labels({"/", "/s/bad\xFF"}), ElementsAre("/", "bad\xEF\xBF\xBD"));
}

}  // namespace
}  // namespace tarnwick::transports::tmux
