// The test sshd keeps to its own run. Two of them at once, as two clones' test commands
// start them, log in to accounts of their own, and ending one leaves the other's accounts
// and the tmux server its account runs alone. A process of one of its accounts' number
// that its sshd did not start (another container's account of that number, in a pid
// namespace of its own) outlives its end. Needs root; skipped otherwise. The port kept
// for a test sshd until it listens is taken by no one else meanwhile.
#include "tests/ssh/test_sshd.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "src/exec/run.hpp"

namespace tarnwick::transports::ssh::testing {
namespace {

using namespace std::chrono_literals;

// The last line the host printed for `command` through the alias tw-stage, whose logins
// print no banner; empty when the command failed.
std::string on_stage(const TestSshd& sshd, const std::vector<std::string>& command) {
  auto answer = sshd.on_host("tw-stage", command);
  if (!answer.succeeded()) return "";
  std::string text = answer.stdout;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text.substr(text.rfind('\n') + 1);
}

bool account_exists(const std::string& account) { return ::getpwnam(account.c_str()) != nullptr; }

// The first line of /proc/PID/status that starts with `key`, without the key.
std::string status_field(pid_t pid, const std::string& key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(key)) return line.substr(key.size());
  }
  return "";
}

// A TCP socket with SO_REUSEADDR set when `reuse_address`, bound to 127.0.0.1:`port`;
// invalid, with errno, when the bind was refused.
support::UniqueFd bound_to(int port, bool reuse_address) {
  support::UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
  const int on = 1;
  if (reuse_address) ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};
  return fd;
}

// Between choosing sshd's port and sshd's bind, another run's connection once took the
// port for its own end. Kept, the port refuses every other bind, while a server that
// reuses the address, as sshd does, binds it, listens and is reached there.
TEST(ReservedLoopbackPort, IsTakenOnlyByTheServerItIsKeptFor) {
  int port = 0;
  const support::UniqueFd reserved = reserve_loopback_port(port);
  ASSERT_TRUE(reserved.valid());
  ASSERT_GT(port, 0);

  errno = 0;
  EXPECT_FALSE(bound_to(port, false).valid()) << "a plain bind took the kept port";
  EXPECT_EQ(errno, EADDRINUSE);

  const support::UniqueFd server = bound_to(port, true);
  ASSERT_TRUE(server.valid()) << std::strerror(errno);
  ASSERT_EQ(::listen(server.get(), 1), 0) << std::strerror(errno);
  const support::UniqueFd client(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  EXPECT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
      << std::strerror(errno);
}

TEST(TestSshdRuns, TwoAtOnceKeepToTheirOwnAccountsAndProcesses) {
  std::optional<TestSshd> first(std::in_place, "beside");
  if (!first->skip_reason().empty()) GTEST_SKIP() << first->skip_reason();
  ASSERT_TRUE(first->up()) << first->failure();
  std::optional<TestSshd> second(std::in_place, "beside");
  ASSERT_TRUE(second->up()) << second->failure();

  const std::string first_account = on_stage(*first, {"id", "-un"});
  const std::string second_account = on_stage(*second, {"id", "-un"});
  ASSERT_NE(first_account, "") << "the first host did not answer";
  ASSERT_NE(second_account, "") << "the second host did not answer";
  EXPECT_NE(first_account, second_account) << "both runs log in to the same account";

  for (TestSshd* sshd : {&*first, &*second}) {
    auto server =
        sshd->on_host("tw-stage", {"tmux", "new-session", "-d", "-s", "held", "'sleep 600'"});
    ASSERT_TRUE(server.succeeded()) << server.stderr;
  }
  second.reset();

  EXPECT_FALSE(account_exists(second_account)) << "the ended run's account is still there";
  EXPECT_TRUE(account_exists(first_account)) << "the other run's account went with it";
  auto held = first->on_host("tw-stage", {"tmux", "has-session", "-t", "held"});
  EXPECT_TRUE(held.succeeded()) << "the other run's tmux server went with it: " << held.stderr;
}

TEST(TestSshdRuns, AProcessOfItsAccountsNumberThatItsSshdDidNotStartOutlivesIt) {
  std::optional<TestSshd> sshd(std::in_place, "stranger");
  if (!sshd->skip_reason().empty()) GTEST_SKIP() << sshd->skip_reason();
  ASSERT_TRUE(sshd->up()) << sshd->failure();
  const std::string uid = on_stage(*sshd, {"id", "-u"});
  const std::string gid = on_stage(*sshd, {"id", "-g"});
  ASSERT_NE(uid, "");

  // unshare ends when the sleep, the first process of its namespace, ends.
  auto stranger = exec::spawn_in_own_group(
      "/usr/bin/unshare", {"--pid", "--fork", "--", "/usr/bin/setpriv", "--reuid", uid, "--regid",
                           gid, "--clear-groups", "--", "/bin/sleep", "600"});
  ASSERT_TRUE(stranger) << "unshare could not be started";
  const std::string unshare = std::to_string(stranger->pid);
  pid_t sleeper = 0;
  bool switched = false;
  for (auto until = std::chrono::steady_clock::now() + 10s;
       !switched && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(20ms)) {
    if (std::ifstream("/proc/" + unshare + "/task/" + unshare + "/children") >> sleeper) {
      switched = status_field(sleeper, "Uid:\t").starts_with(uid + "\t");
    }
  }
  EXPECT_TRUE(switched) << "the stranger's process never ran as " << uid;

  sshd.reset();

  int status = 0;
  EXPECT_EQ(::waitpid(stranger->pid, &status, WNOHANG), 0)
      << "the process of the account's number ended with the test sshd";
  if (sleeper > 0) ::kill(sleeper, SIGKILL);
  ::waitpid(stranger->pid, &status, 0);
}

}  // namespace
}  // namespace tarnwick::transports::ssh::testing
