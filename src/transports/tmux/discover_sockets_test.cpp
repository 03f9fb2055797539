#include "src/transports/tmux/discover_sockets.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "src/transports/tmux/adapter_env.hpp"
#include "support/test_folder.hpp"

namespace tarnwick::transports::tmux {
namespace {

using support::TestFolder;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;

std::vector<std::string> paths_of(const std::vector<DiscoveredSocket>& discovered) {
  std::vector<std::string> paths;
  for (const auto& entry : discovered) paths.push_back(entry.socket.path);
  return paths;
}

SocketSearch search_in(const TestFolder& folder, std::optional<std::uint32_t> uid = 501) {
  AdapterEnv env{FixedEnvironment{folder / "root", folder / "tmpdir", uid}, std::nullopt};
  return env.search_for({}, {});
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

TEST(SocketSearch, LiveEnvironmentReadsTmuxTmpdirAndTheUserId) {
  const char* saved = std::getenv("TMUX_TMPDIR");
  std::optional<std::string> restore = saved ? std::optional<std::string>(saved) : std::nullopt;
  AdapterEnv env{LiveEnvironment{}, std::nullopt};

  setenv("TMUX_TMPDIR", "", 1);
  SocketSearch empty = env.search_for({}, {});
  EXPECT_EQ(empty.tmux_tmpdir, std::nullopt);
  EXPECT_EQ(empty.socket_root, "/tmp");
  EXPECT_EQ(empty.uid, static_cast<std::uint32_t>(geteuid()));

  setenv("TMUX_TMPDIR", "/var/run/x", 1);
  EXPECT_EQ(env.search_for({}, {}).tmux_tmpdir, "/var/run/x");

  if (restore) {
    setenv("TMUX_TMPDIR", restore->c_str(), 1);
  } else {
    unsetenv("TMUX_TMPDIR");
  }
}

TEST(DiscoverSockets, ListsTmuxTmpdirBeforeTheSocketRootThenConfiguredPaths) {
  TestFolder folder;
  std::string in_tmpdir = folder.write("tmpdir/tmux-501/work");
  std::string in_root = folder.write("root/tmux-501/main");
  folder.write("root/tmux-502/other");  // another user's folder
  std::string configured = folder.write("elsewhere/sock");

  SocketSearch search = search_in(folder);
  search.with_user_paths({configured, in_root});
  auto discovered = discover_sockets(search);

  EXPECT_THAT(paths_of(discovered), ElementsAre(in_tmpdir, in_root, configured));
  // A configured path already found in a socket folder is kept once, as found there.
  EXPECT_EQ(discovered[1].origin, SocketOrigin::SearchedDirectory);
  EXPECT_EQ(discovered[2].origin, SocketOrigin::ConfiguredPath);
  EXPECT_EQ(discovered[2].socket.label, "sock");
}

TEST(DiscoverSockets, WithoutAUserIdOnlyConfiguredPathsAreCandidates) {
  TestFolder folder;
  folder.write("root/tmux-501/main");
  std::string configured = folder.write("elsewhere/sock");
  SocketSearch search = search_in(folder, std::nullopt);
  search.with_user_paths({configured});
  EXPECT_THAT(paths_of(discover_sockets(search)), ElementsAre(configured));
}

TEST(DiscoverSockets, ComparesAndReportsPathsInCanonicalForm) {
  TestFolder folder;
  std::string real = folder.write("real/tmux-501/default");
  std::string kept = folder.write("real/tmux-501/kept");
  std::filesystem::create_directory_symlink(folder / "real", folder / "root");
  std::filesystem::create_symlink(real, folder / "link-to-default");

  SocketSearch search = search_in(folder);
  // Excluded through a link; a missing excluded path is used as given.
  search.excluded_paths = {folder / "link-to-default", folder / "missing"};
  auto discovered = discover_sockets(search);
  EXPECT_THAT(paths_of(discovered), ElementsAre(kept));

  // A relative excluded name plays no part in discovery.
  search.excluded_paths.clear();
  search.excluded_names = {"default"};
  EXPECT_EQ(discover_sockets(search).size(), 2u);
}

TEST(DiscoverSockets, SocketsSharingAFileNameAreLabelledByHash) {
  TestFolder folder;
  std::string first = folder.write("tmpdir/tmux-501/default");
  std::string second = folder.write("root/tmux-501/default");
  std::string single = folder.write("root/tmux-501/solo");
  auto discovered = discover_sockets(search_in(folder));

  ASSERT_EQ(discovered.size(), 3u);
  std::map<std::string, std::string> labels;
  for (const auto& entry : discovered) labels[entry.socket.path] = entry.socket.label;
  EXPECT_EQ(labels[first], "default#" + fnv1a_hex(first));
  EXPECT_EQ(labels[second], "default#" + fnv1a_hex(second));
  EXPECT_NE(labels[first], labels[second]);
  EXPECT_THAT(labels[first], MatchesRegex("default#[0-9a-f]{16}"));
  EXPECT_EQ(labels[single], "solo");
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
