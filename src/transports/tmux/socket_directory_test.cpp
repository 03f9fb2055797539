/*
 * Checks a SocketDirectory from outside: sockets go in through remember, and session ids are
 * looked up with resolve. One test runs a table of good and malformed ids against a single map;
 * the other shows that a second remember leaves nothing of the first.
 */
#include "src/transports/tmux/socket_directory.hpp"

#include <gtest/gtest.h>

namespace tarnwick::transports::tmux {
namespace {

DiscoveredSocket socket(const std::string& path, const std::string& label) {
  return {core::SocketRef::with_container_label(path, label), SocketOrigin::SearchedDirectory};
}

TEST(SocketDirectory, ResolvesWellFormedSessionIdsOfRememberedLabels) {
  SocketDirectory directory;
  // The third socket repeats the label "default", so the first table row can show that
  // "/s/default" is not overwritten by "/other/default".
  directory.remember({socket("/s/default", "default"), socket("/s/ab", "a:b"),
                      socket("/other/default", "default")});

  struct Case {
    const char* id;
    std::optional<ResolvedPane> expected;
  };
  const Case cases[] = {
      {"tmux:default:%12", ResolvedPane{"/s/default", "%12"}},  // the first socket keeps it
      {"tmux:a:b:%3", ResolvedPane{"/s/ab", "%3"}},             // a label may hold ":"
      {"tmux::%3", std::nullopt},
      {"tmux:x:%", std::nullopt},
      {"tmux:default:%1a", std::nullopt},
      {"tmux:default:12", std::nullopt},
      {"tmux:default", std::nullopt},
      {"tmux:", std::nullopt},
      {"iterm2:default:%1", std::nullopt},
      {"tmux:unknown:%1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(directory.resolve(c.id), c.expected) << c.id;
}

TEST(SocketDirectory, EachDiscoveryReplacesTheWholeMap) {
  SocketDirectory directory;
  directory.remember({socket("/s/one", "one")});
  directory.remember({socket("/s/two", "two")});
  // The id is well formed, so only the replaced map can make it fail.
  EXPECT_EQ(directory.resolve("tmux:one:%1"), std::nullopt);
  EXPECT_EQ(directory.resolve("tmux:two:%1"), (ResolvedPane{"/s/two", "%1"}));
}

}  // namespace
}  // namespace tarnwick::transports::tmux
