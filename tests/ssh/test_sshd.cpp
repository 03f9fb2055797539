#include "tests/ssh/test_sshd.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "src/exec/run.hpp"
#include "src/transports/ssh/control_path.hpp"
#include "src/transports/ssh/reading_config.hpp"
#include "support/os_random.hpp"
#include "support/result.hpp"

namespace tarnwick::transports::ssh::testing {
namespace {

using namespace std::chrono_literals;

// A port on 127.0.0.1, bound until the socket is closed.
support::UniqueFd bind_loopback(int& port, bool reuse_address = false) {
  support::UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
  const int on = 1;
  if (reuse_address && ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
    return {};
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};
  socklen_t length = sizeof address;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

// Where the runs of the test sshd keep their locks, one file a run named by its tag
// (start_test_sshd.sh looks there too): a folder of root's alone, which every run that
// shares the accounts sees, whatever /tmp it has.
constexpr const char* kRunLocks = "/var/lib/tarnwick-sshd";

// The run's folder, and the locks this run holds while it lasts: on its file in kRunLocks,
// which tells later runs that this one goes on, and on the folder, which tells the same to
// the scripts of older clones.
struct RunFolder {
  std::string path;
  std::string lock_path;
  support::UniqueFd lock;
  support::UniqueFd folder_lock;
};

// The folder of run locks, made when missing; an error when it is not root's.
std::optional<std::string> run_locks_folder() {
  if (::mkdir(kRunLocks, 0700) != 0 && errno != EEXIST) {
    return std::string(kRunLocks) + " could not be made: " + std::strerror(errno);
  }
  struct stat made{};
  if (::lstat(kRunLocks, &made) != 0 || !S_ISDIR(made.st_mode) || made.st_uid != 0 ||
      (made.st_mode & 022) != 0) {
    return std::string(kRunLocks) + " is not a folder of root's that only root can write to";
  }
  return std::nullopt;
}

// A new tag's lock file, locked: made under another name and given its own only once
// locked, so that a run that removes gone runs' leftovers never finds it free while this
// run lasts. Empty when the tag is taken.
support::Result<support::UniqueFd, std::string> take_run_lock(const std::string& lock_path) {
  std::string pending = std::string(kRunLocks) + "/.new-XXXXXX";
  support::UniqueFd lock(::mkostemp(pending.data(), O_CLOEXEC));
  if (!lock.valid()) {
    return support::unexpected("no lock file could be made in " + std::string(kRunLocks) + ": " +
                               std::strerror(errno));
  }
  const bool locked = ::flock(lock.get(), LOCK_EX | LOCK_NB) == 0;
  const int linked = locked ? ::link(pending.c_str(), lock_path.c_str()) : -1;
  const int error = errno;
  ::unlink(pending.c_str());
  if (linked == 0) return lock;
  if (locked && error == EEXIST) return support::UniqueFd();
  return support::unexpected("the lock file " + lock_path + " could not be made: " +
                             std::strerror(error));
}

// A new tag, its locked lock file and a new /tmp/tarnwick-sshd-TAG, locked too. Nothing here
// waits for a lock: another run's, or another account's, holds no run.
support::Result<RunFolder, std::string> take_run_folder() {
  if (auto refused = run_locks_folder()) return support::unexpected(*refused);
  constexpr std::string_view kTagLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
  // Another run may have the tag drawn; a free one is drawn again.
  for (int draw = 0; draw < 8; ++draw) {
    std::array<std::uint8_t, 6> bytes{};
    if (!support::os_random(bytes)) break;
    std::string tag;
    for (auto byte : bytes) tag += kTagLetters[byte % kTagLetters.size()];
    RunFolder folder{"/tmp/tarnwick-sshd-" + tag, std::string(kRunLocks) + "/" + tag, {}, {}};
    auto lock = take_run_lock(folder.lock_path);
    if (!lock) return support::unexpected(lock.error());
    if (!lock->valid()) continue;
    folder.lock = std::move(*lock);
    if (::mkdir(folder.path.c_str(), 0700) != 0) {
      const int error = errno;
      ::unlink(folder.lock_path.c_str());
      if (error == EEXIST) continue;
      return support::unexpected(folder.path + " could not be made: " + std::strerror(error));
    }
    folder.folder_lock =
        support::UniqueFd(::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.folder_lock.valid() ||
        ::flock(folder.folder_lock.get(), LOCK_EX | LOCK_NB) != 0) {
      ::rmdir(folder.path.c_str());
      ::unlink(folder.lock_path.c_str());
      return support::unexpected(folder.path + " could not be locked");
    }
    return folder;
  }
  return support::unexpected(std::string("no free tag for a folder /tmp/tarnwick-sshd-TAG"));
}

// The propagation of the mounts in sshd's mount namespace: private, so that no mount made
// there reaches another namespace, even where every mount is shared (as systemd leaves
// them). Where the root is no mount point (a chroot's) that cannot be changed, and it is
// left as it is. An error, saying why, when no pid namespace can be made.
support::Result<std::string, std::string> namespace_propagation() {
  std::string refused;
  for (const char* propagation : {"private", "unchanged"}) {
    auto tried = exec::run("/usr/bin/unshare",
                           {"--pid", "--fork", "--mount-proc", "--propagation", propagation,
                            "/bin/true"},
                           std::nullopt, 10s);
    if (tried.succeeded()) return std::string(propagation);
    refused = tried.stderr;
  }
  return support::unexpected(refused);
}

// What a process wrote to the pipe `fd` until it ended.
std::string drain(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<size_t>(got));
  return text;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reaps `child` once it has ended, within `limit`; false when it has not.
bool reaped_within(const exec::SupervisedChild& child, std::chrono::milliseconds limit) {
  if (child.pidfd.valid()) {
    pollfd ended{child.pidfd.get(), POLLIN, 0};
    if (::poll(&ended, 1, static_cast<int>(limit.count())) != 1) return false;
  }
  int status = 0;
  return ::waitpid(child.pid, &status, 0) == child.pid;
}

}  // namespace

support::UniqueFd reserve_loopback_port(int& port) { return bind_loopback(port, true); }

TestSshd::TestSshd(const std::string& suite) {
  if (::geteuid() != 0) {
    skip_reason_ = "these tests create test accounts and start sshd, which needs root";
    return;
  }
  auto propagation = namespace_propagation();
  if (!propagation) {
    skip_reason_ = "the test sshd runs in a pid namespace of its own, and none can be made here: " +
                   propagation.error();
    return;
  }
  auto folder = take_run_folder();
  if (!folder) {
    failure_ = folder.error();
    return;
  }
  dir_ = folder->path;
  run_lock_ = std::move(folder->lock);
  folder_lock_ = std::move(folder->folder_lock);
  // The test launcher's guard removes this run's accounts and folder at once should the
  // test be killed (tests/launch/run_guard.sh): it reads the run's folder from this list.
  if (const char* test_run = std::getenv("TARNWICK_TEST_RUN")) {
    std::ofstream(std::string(test_run) + "/sshd-runs", std::ios::app) << dir_ << "\n";
  }
  // Kept until sshd listens on it: released before, it was once taken in between by the
  // own end of a connection of another run's tests.
  support::UniqueFd reserved = reserve_loopback_port(port_);
  if (!reserved.valid()) {
    failure_ = std::string("no port for sshd could be bound on 127.0.0.1: ") + std::strerror(errno);
    return;
  }
  int closed_port = 0;
  closed_ = bind_loopback(closed_port);
  auto prepared = exec::run("/bin/bash",
                            {TARNWICK_TEST_SSHD_SCRIPT, "start", dir_, suite, std::to_string(port_),
                             std::to_string(closed_port)},
                            std::nullopt, 60s);
  if (!prepared.succeeded()) {
    failure_ = "the test sshd's accounts and keys were not made: " + prepared.stderr;
    return;
  }
  std::ifstream(dir_ + "/accounts") >> account_;

  // setpriv has the kernel kill unshare when this thread ends; unshare kills sshd when it
  // ends; and when sshd, the first process of its namespace, ends, the kernel ends every
  // other process there.
  auto started = exec::spawn_in_own_group(
      "/usr/bin/setpriv",
      {"--pdeathsig", "KILL", "--", "/usr/bin/unshare", "--pid", "--fork", "--mount-proc",
       "--propagation", *propagation, "--kill-child", "--", "/usr/sbin/sshd", "-D", "-f",
       dir_ + "/sshd_config", "-E", dir_ + "/sshd.log"});
  if (!started) {
    failure_ = "sshd could not be started: " + std::system_category().message(started.error());
    return;
  }
  sshd_ = std::move(*started);
  // sshd writes its pid file once it listens.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (read_text(dir_ + "/sshd.pid").empty()) {
    int status = 0;
    if (::waitpid(sshd_->pid, &status, WNOHANG) == sshd_->pid) {
      failure_ =
          "sshd did not start: " + drain(sshd_->stderr_fd.get()) + read_text(dir_ + "/sshd.log");
      sshd_.reset();
      return;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      failure_ = "sshd did not listen within 30 s; its log: " + read_text(dir_ + "/sshd.log");
      return;
    }
    std::this_thread::sleep_for(20ms);
  }
  up_ = true;
}

TestSshd::~TestSshd() {
  if (dir_.empty()) return;
  if (sshd_) {
    // unshare's one child is sshd.
    const std::string unshare = std::to_string(sshd_->pid);
    pid_t first = 0;
    if (std::ifstream("/proc/" + unshare + "/task/" + unshare + "/children") >> first) {
      ::kill(first, SIGKILL);
    }
    // unshare ends once sshd has, which is once every process of its namespace has.
    if (!reaped_within(*sshd_, 30'000ms)) {
      std::fprintf(stderr, "the test sshd's processes did not end within 30 s\n");
      ::kill(sshd_->pid, SIGKILL);
      (void)reaped_within(*sshd_, 10'000ms);
    }
    sshd_.reset();
  }
  auto stopped =
      exec::run("/bin/bash", {TARNWICK_TEST_SSHD_SCRIPT, "stop", dir_}, std::nullopt, 60s);
  if (!stopped.succeeded()) {
    std::fprintf(stderr, "the test sshd's accounts and folder may be left behind: %s\n",
                 stopped.stderr.c_str());
  }
}

void TestSshd::stand_in(const OlderTmux& older) const {
  auto write = [&](const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/oldtmux/" + name;
    std::ofstream(path, std::ios::trunc) << text;
    // The test account reads it.
    ::chmod(path.c_str(), 0644);
  };
  write("version", older.version + "\n");
  std::string unknown;
  for (const auto& [op, way] : older.unknown) unknown += op + " " + way + "\n";
  write("unknown", unknown);
  write("gone", older.server_gone_before.empty() ? "" : older.server_gone_before + "\n");
}

std::optional<std::string> TestSshd::cm_dir() const { return decide_cm_dir(dir_ + "/cache"); }

exec::Bounded TestSshd::on_host(const std::string& alias,
                                const std::vector<std::string>& command) const {
  std::vector<std::string> args = {"-F", config(), "--", alias};
  args.insert(args.end(), command.begin(), command.end());
  return exec::run(kSshProgram, args, std::nullopt, 10s);
}

SshRunner TestSshd::runner(std::string config_file) {
  return reading_config(run_scan_cancellable, std::move(config_file));
}

SshInputRunner TestSshd::input_runner(std::string config_file) {
  return reading_config(SshInputRunner(run_ssh_with_input), std::move(config_file));
}

MasterExitRunner TestSshd::exit_runner() const {
  return [run = runner()](const std::vector<std::string>& args, std::chrono::nanoseconds timeout) {
    return run(std::string(kSshProgram), args, timeout, nullptr);
  };
}

void TestSshdSuite::start_sshd(const std::string& suite) { sshd_.emplace(suite); }

void TestSshdSuite::stop_sshd() { sshd_.reset(); }

void TestSshdSuite::SetUp() {
  if (!sshd_->skip_reason().empty()) GTEST_SKIP() << sshd_->skip_reason();
  ASSERT_EQ(sshd_->failure(), "");
  cm_dir_ = sshd_->cm_dir();
  ASSERT_TRUE(cm_dir_);
}

// Every master a test started is closed at its end.
void TestSshdSuite::TearDown() { masters_->teardown(sshd_->exit_runner()); }

}  // namespace tarnwick::transports::ssh::testing
