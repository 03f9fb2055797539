// The session, slot and agent commands as the HUD page calls them, against a real tmux
// pane the scan lane lists: a slot jump from the open session list, a manual agent on
// the row, and a tmux server restarted under the same socket, whose pane comes back with
// the same id and a new generation after a rescan.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/window_shell/invoke.hpp"
#include "src/shell/app_error.hpp"
#include "support/json.hpp"
#include "support/test_folder.hpp"
#include "tests/whole_drop/whole_drop_harness.hpp"

namespace tarnwick::whole_drop {
namespace {

using platform::window_shell::InvokeResult;

class WholeDropSessions : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = harness_.start_discovered_server("inner", {"cat"});
    ASSERT_TRUE(server.has_value()) << server.error();
    socket_ = *server;
    ASSERT_TRUE(harness_.attach_client(socket_));
    pane_ = main_pane(socket_);
    auto started = harness_.start();
    ASSERT_TRUE(started.has_value()) << started.error();
    auto row = harness_.wait_for_session("tmux:inner:" + pane_);
    ASSERT_TRUE(row.has_value()) << "the scan never listed the pane";
    key_ = row->key;
  }

  support::TestFolder root_;
  WholeDropHarness harness_{root_.path()};
  std::string socket_;
  std::string pane_;
  core::SessionKey key_;
};

TEST_F(WholeDropSessions, AssignJumpDesignateAndRescanAgainstARealPane) {
  const support::Json slot = support::Json::object({{"shortcut", 4u}, {"key", key_.to_json()}});
  ASSERT_EQ(harness_.invoke("assign_session_slot", slot),
            InvokeResult::resolved(support::Json::object({{"outcome", "assigned"}})));

  ASSERT_TRUE(harness_.handle().begin_browse().has_value());
  const support::Json jump =
      support::Json::object({{"shortcut", 4u}, {"expectedKey", key_.to_json()}});
  EXPECT_EQ(harness_.invoke("jump_to_session_slot", jump), InvokeResult::resolved(nullptr));
  EXPECT_TRUE(harness_.wait_for([](const core::AppSnapshot& s) { return !s.active_browse; }))
      << "the jump left the session list open";

  const support::Json designation =
      support::Json::object({{"key", key_.to_json()}, {"agent", "codex"}});
  EXPECT_EQ(harness_.invoke("set_session_agent", designation), InvokeResult::resolved(nullptr));
  EXPECT_TRUE(harness_.wait_for([&](const core::AppSnapshot& s) {
    for (const auto& session : s.sessions) {
      if (session.key == key_ && session.agent == core::AgentKind::Codex) return true;
    }
    return false;
  })) << "the row does not show the designated agent";

  // The server restarts under the same socket; its pane has the same id.
  ASSERT_TRUE(tmux(socket_, {"kill-server"}).succeeded());
  // The old server is gone before the new one can take its socket.
  const auto old_server_gone = [&] { return no_server_answers(tmux(socket_, {"list-sessions"})); };
  bool gone = old_server_gone();
  for (int i = 0; i < 250 && !gone; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gone = old_server_gone();
  }
  ASSERT_TRUE(gone) << "the old tmux server still answered five seconds after kill-server";
  const exec::Bounded restarted =
      tmux(socket_, {"new-session", "-d", "-s", "main", "-x", "100", "-y", "30", "cat"});
  ASSERT_TRUE(restarted.succeeded()) << restarted.stderr;
  ASSERT_EQ(main_pane(socket_), pane_);
  EXPECT_EQ(harness_.invoke("rescan_sessions", support::Json::object()),
            InvokeResult::resolved(nullptr));
  const auto replaced = harness_.wait_for([&](const core::AppSnapshot& s) {
    for (const auto& session : s.sessions) {
      if (session.key.id == key_.id && session.key.generation != key_.generation) return true;
    }
    return false;
  });
  ASSERT_TRUE(replaced) << "the rescan never listed the restarted pane";
  std::uint64_t now = 0;
  for (const auto& session : replaced->sessions) {
    if (session.key.id == key_.id) now = session.key.generation;
  }
  const InvokeResult resolved =
      harness_.invoke("resolve_session", support::Json::object({{"key", key_.to_json()}}));
  EXPECT_EQ(resolved, InvokeResult::rejected(shell::AppError{
                          shell::AppErrorCategory::Discovery,
                          "The terminal session " + key_.id +
                              " was replaced by a new session reusing the same "
                              "id (generation " +
                              std::to_string(key_.generation) + " is now " + std::to_string(now) +
                              "). Select the session again from the refreshed "
                              "list.",
                          std::string(shell::kStaleUserAction)}
                                                 .to_json()));
}

}  // namespace
}  // namespace tarnwick::whole_drop
