// notify-send found on the PATH given, with a fake that records its arguments.
#include "src/shell/notify_send.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/test_folder.hpp"

namespace tarnwick::shell {
namespace {

namespace ws = platform::window_shell;

// The title begins with a dash and the body holds characters a shell would expand. The exact match
// on the log shows that both arrive as they were given, one argument each.
TEST(NotifySendTest, PassesTitleAndBodyAsTwoArgumentsAfterTheOptionsEnd) {
  support::TestFolder root;
  const std::string log = root / "args";
  // The fake prints one argument per line, which makes the argument borders visible; the owner
  // permissions make it executable.
  root.write("bin/notify-send",
             "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + log + "'\n",
             std::filesystem::perms::owner_all);
  // The relative entry ahead of the real folder must not keep the search from reaching it.
  auto send = notify_send_sender("relative/bin:" + (root / "bin"), exec::system_command_runner());
  ASSERT_TRUE(send(ws::Notification{"-t 0 Title", "Body with $HOME and `x`"}));
  std::ifstream in(log);
  const std::string args(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(args, "--\n-t 0 Title\nBody with $HOME and `x`\n");
}

TEST(NotifySendTest, WithoutNotifySendOnThePathTheNotificationFails) {
  support::TestFolder root;
  // No bin folder is written in this test, so the search has nothing to find.
  auto send = notify_send_sender(root / "bin", exec::system_command_runner());
  auto shown = send(ws::Notification{"t", "b"});
  ASSERT_FALSE(shown);
  EXPECT_EQ(shown.error(), "notify-send is not on PATH");
}

}  // namespace
}  // namespace tarnwick::shell
