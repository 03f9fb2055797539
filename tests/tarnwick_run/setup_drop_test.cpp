// A Drop through the back end as the setup assembles it, on the in-memory shell, against
// a tmux pane running cat with an attached client: the history of a run that could not
// read "history.json" is never written over it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "core/actor/loop/core_handle.hpp"
#include "platform/window_shell/fake_app_handle.hpp"
#include "src/capture/capture_session.hpp"
#include "src/exec/run.hpp"
#include "src/shell/setup_sequence.hpp"
#include "src/shell/setup_test_env.hpp"
#include "support/one_pixel_png.hpp"
#include "support/test_folder.hpp"
#include "support/text.hpp"
#include "tests/fake_agent/fake_agent_copy.hpp"
#include "tests/whole_drop/slowed_clock.hpp"
#include "tests/whole_drop/slowed_waits.hpp"
#include "tests/whole_drop/whole_drop_harness.hpp"

namespace tarnwick {
namespace {

namespace ws = platform::window_shell;
using namespace std::chrono_literals;

// A Unix socket at `path`: a file no read can open, which a rename would replace.
bool make_socket_file(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof address.sun_path) return false;
  std::copy(text.begin(), text.end(), address.sun_path);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

bool is_socket_file(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

class SetupDropTest : public ::testing::Test {
 protected:
  void TearDown() override {
    tasks_.stop();
    for (const auto& socket : servers_) whole_drop::tmux(socket, {"kill-server"});
  }

  // A server the scan finds, its session "main" running cat, with a client attached from
  // a pane of an outer server the scan does not look at.
  std::string start_cat_server() {
    const auto folder = root_.path() / "tmpdir" / ("tmux-" + std::to_string(::getuid()));
    std::filesystem::create_directories(folder);
    // Private, as tmux makes it: discovery searches no other folder.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    const std::string inner = (folder / "inner").string();
    const std::string outer = (root_.path() / "outer").string();
    servers_ = {inner, outer};
    EXPECT_TRUE(
        whole_drop::tmux(inner, {"new-session", "-d", "-s", "main", "-x", "100", "-y", "30", "cat"})
            .succeeded());
    EXPECT_TRUE(whole_drop::tmux(
                    outer, {"new-session", "-d", "-x", "100", "-y", "30", "env", "-u", "TMUX",
                            "tmux", "-f", "/dev/null", "-S", inner, "attach-session", "-t", "main"})
                    .succeeded());
    for (int i = 0; i < 250 && whole_drop::tmux(inner, {"list-clients"}).stdout.empty(); ++i) {
      std::this_thread::sleep_for(20ms);
    }
    return inner;
  }

  std::optional<core::AppSnapshot> wait_for(const core::CoreHandle& core,
                                            const std::function<bool(const core::AppSnapshot&)>& ok,
                                            std::chrono::seconds timeout = 60s) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      auto snapshot = core.snapshot();
      if (snapshot && ok(*snapshot)) return snapshot;
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }

  support::TestFolder root_;
  std::vector<std::string> servers_;
  ws::FakeAppHandle app_{ws::FakeShellOptions::with_folders(
      root_.path() / "data", root_.path() / "cache", root_.path() / "run")};
  shell::ProcessTasks tasks_;
};

TEST_F(SetupDropTest, AnUnreadableHistoryIsLeftAsItWasAfterADropSettles) {
  const std::string inner = start_cat_server();
  const std::string pane = whole_drop::main_pane(inner);
  std::filesystem::create_directories(root_.path() / "data");
  ASSERT_TRUE(make_socket_file(root_.path() / "data" / "history.json"));

  shell::SetupEnvironment env = shell::testing::test_environment(root_.path() / "tmpdir");
  // The machine may be busy: every deadline of the back end lasts ten times as long.
  auto clock = std::make_shared<whole_drop::SlowedClock>(10);
  env.clock = clock;
  env.waits = std::make_shared<whole_drop::SlowedWaits>(clock);
  env.run = clock->runner();
  env.tmux = transports::tmux::AdapterEnv{
      transports::tmux::FixedEnvironment{(root_.path() / "root").string(),
                                         (root_.path() / "tmpdir").string(), ::getuid()},
      std::nullopt};
  ASSERT_TRUE(shell::run_setup(app_, std::move(env), tasks_));
  const core::CoreHandle core = *app_.try_state<core::CoreHandle>();
  auto session = *app_.try_state<std::shared_ptr<capture::CaptureSession>>();

  // Listed once the pane runs cat itself, not the shell that starts it.
  const std::string key_id = "tmux:inner:" + pane;
  auto listed = wait_for(core, [&](const core::AppSnapshot& s) {
    return std::any_of(s.sessions.begin(), s.sessions.end(), [&](const auto& row) {
      return row.key.id == key_id && row.current_command == "cat";
    });
  });
  ASSERT_TRUE(listed) << "the scan did not list " << key_id;
  core::SessionKey key;
  for (const auto& row : listed->sessions) {
    if (row.key.id == key_id) key = row.key;
  }

  auto stored = session->store->store_capture(support::one_pixel_png());
  ASSERT_TRUE(stored);
  auto start = core.begin_drop(stored->id, clock->now());
  ASSERT_TRUE(start);
  const auto* started = std::get_if<core::DropStart::Started>(&start->value);
  ASSERT_NE(started, nullptr);
  auto chosen = core.select_drop_target_with_intent_for_drop(
      core::DropIntent::AttachOnly, key, whole_drop::context_for(stored->path.string()),
      std::nullopt, clock->now(), clock->monotonic_now());
  ASSERT_TRUE(chosen && chosen->has_value());

  // Settled: the Drop is gone and its history save was refused.
  auto settled = wait_for(core, [](const core::AppSnapshot& s) { return !s.active_drop; });
  ASSERT_TRUE(settled) << core.snapshot()->active_drop->to_json().dump();
  const std::string text = whole_drop::tmux(inner, {"capture-pane", "-p", "-J", "-t", pane}).stdout;
  EXPECT_NE(text.find(stored->path.string()), std::string::npos) << text;
  auto history = core.history();
  ASSERT_TRUE(history);
  EXPECT_EQ(history->size(), 1u);
  // The storage worker refused the save, and the core says so.
  auto refused = wait_for(core, [](const core::AppSnapshot& s) {
    return std::any_of(s.health.begin(), s.health.end(), [](const auto& entry) {
      return entry.message.find("did not save this Drop to History") != std::string::npos;
    });
  });
  EXPECT_TRUE(refused) << "no health entry said the history was not saved";
  EXPECT_TRUE(is_socket_file(root_.path() / "data" / "history.json"));
}

// The setup's own detect-only lane, on the router's queue: an agent on a terminal no
// other lane drives is listed, under the unknown terminal the Linux application model
// gives it.
TEST_F(SetupDropTest, AnAgentInAnotherTerminalIsListedByTheSetupsDetectOnlyLane) {
  const std::string codex = testing::install_fake_agent(
      root_.path() / "agent", "codex", testing::FakeAgentReply{"", false, 120.0, 0});
  ASSERT_TRUE(testing::start_on_own_terminal(codex));
  const auto codex_pid = testing::wait_for_fake_agent(codex, 20s);
  ASSERT_TRUE(codex_pid.has_value());
  const std::string tty(support::trim_white_space(
      exec::run("/bin/ps", {"-o", "tty=", "-p", std::to_string(*codex_pid)}, std::nullopt, 20s)
          .stdout));

  shell::SetupEnvironment env = shell::testing::test_environment(root_.path() / "tmpdir");
  auto clock = std::make_shared<whole_drop::SlowedClock>(10);
  env.clock = clock;
  env.waits = std::make_shared<whole_drop::SlowedWaits>(clock);
  env.run = clock->runner();
  const bool set_up = shell::run_setup(app_, std::move(env), tasks_).has_value();
  const auto listed =
      set_up ? wait_for(*app_.try_state<core::CoreHandle>(),
                        [&](const core::AppSnapshot& s) {
                          return std::any_of(
                              s.sessions.begin(), s.sessions.end(), [&](const auto& row) {
                                return row.key.transport == core::Transport::DetectOnly &&
                                       row.key.id.ends_with(":" + tty);
                              });
                        })
             : std::nullopt;
  ::kill(*codex_pid, SIGTERM);
  ASSERT_TRUE(set_up);
  ASSERT_TRUE(tty.starts_with("pts/")) << tty;
  ASSERT_TRUE(listed.has_value()) << "the codex on " << tty << " was never listed";
  for (const auto& row : listed->sessions) {
    if (row.key.transport != core::Transport::DetectOnly || !row.key.id.ends_with(":" + tty)) {
      continue;
    }
    EXPECT_EQ(row.agent, core::AgentKind::Codex);
    EXPECT_EQ(row.title, "Unknown terminal");
  }
}

}  // namespace
}  // namespace tarnwick
