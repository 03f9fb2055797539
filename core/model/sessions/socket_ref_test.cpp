/*
 * Checks how a path becomes a label, and that the client map treats different spellings of one
 * path as one socket.
 */
#include "core/model/sessions/socket_ref.hpp"

#include <gtest/gtest.h>

#include "core/model/sessions/tmux_client.hpp"

namespace tarnwick::core {
namespace {

TEST(SocketRef, LabelIsTheFileNameOrTheWholePath) {
  struct Case {
    std::string path;
    std::string label;
  };
  const Case cases[] = {
      {"/tmp/tmux-501/default", "default"}, {"/tmp/tmux-501/work/", "work"},     {"/", "/"},
      {"/tmp/a/..", "/tmp/a/.."},           {"/tmp/bad\xff", "bad\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    auto socket = SocketRef::from_path(c.path);
    // The path must come back byte for byte even where the label is repaired, as for the path
    // ending in 0xff.
    EXPECT_EQ(socket.path, c.path);
    EXPECT_EQ(socket.label, c.label) << c.path;
  }
}

TEST(SocketRef, ContainerLabelReplacesTheDefaultUnlessEmpty) {
  EXPECT_EQ(SocketRef::with_container_label("/x/default", "iTerm2").label, "iTerm2");
  EXPECT_EQ(SocketRef::with_container_label("/x/default", "").label, "default");
}

TEST(TmuxClientMap, SocketsAreComparedByComponents) {
  TmuxClient a{"/dev/pts/3", "$1", "main", 10};
  TmuxClient b{"/dev/pts/4", "$2", "side", 20};
  TmuxClientMap map;
  map.with_socket("/tmp/tmux-1/default", {a}).with_socket("/tmp/other", {});

  // ASSERT rather than EXPECT, because the next line dereferences the pointer.
  ASSERT_NE(map.clients_on("/tmp//tmux-1/default/"), nullptr);
  EXPECT_EQ(*map.clients_on("/tmp//tmux-1/default/"), std::vector<TmuxClient>{a});
  EXPECT_EQ(map.clients_on("/tmp/tmux-1"), nullptr);

  // The same socket written differently replaces the earlier list.
  map.with_socket("/tmp/tmux-1//default", {b});
  // Two and not three: the new spelling took the place of the old entry, and "/tmp/other" is still
  // there.
  EXPECT_EQ(map.sockets().size(), 2u);
  EXPECT_EQ(*map.clients_on("/tmp/tmux-1/default"), std::vector<TmuxClient>{b});

  // The predicate sees the path as it was last stored, here "/tmp/tmux-1//default", and this one
  // compares plain strings.
  map.retain_sockets([](const std::string& path) { return path == "/tmp/other"; });
  EXPECT_EQ(map.clients_on("/tmp/tmux-1/default"), nullptr);
  // A socket stored with no clients is still known: the result is a pointer to an empty list, not
  // nullptr.
  ASSERT_NE(map.clients_on("/tmp/other"), nullptr);
}

}  // namespace
}  // namespace tarnwick::core
