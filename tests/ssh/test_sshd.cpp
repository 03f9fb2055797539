#include "tests/ssh/test_sshd.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "src/exec/run.hpp"
#include "src/transports/ssh/control_path.hpp"
#include "src/transports/ssh/reading_config.hpp"

namespace tarnwick::transports::ssh::testing {
namespace {

using namespace std::chrono_literals;

// A port on 127.0.0.1, bound until the socket is closed.
support::UniqueFd bind_loopback(int& port) {
  support::UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};
  socklen_t length = sizeof address;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

TestSshd::TestSshd(const std::string& account) {
  if (::geteuid() != 0) {
    skip_reason_ = "these tests create test accounts and start sshd, which needs root";
    return;
  }
  char pattern[] = "/tmp/twsshdXXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    skip_reason_ = "no temporary folder";
    return;
  }
  dir_ = pattern;
  {
    // sshd binds the port again once this socket is closed.
    auto probe = bind_loopback(port_);
  }
  int closed_port = 0;
  closed_ = bind_loopback(closed_port);
  auto started = exec::run("/bin/bash",
                           {TARNWICK_TEST_SSHD_SCRIPT, "start", dir_, account,
                            std::to_string(port_), std::to_string(closed_port)},
                           std::nullopt, 30s);
  if (!started.succeeded()) {
    failure_ = "the test sshd did not start: " + started.stderr;
    return;
  }
  up_ = true;
}

TestSshd::~TestSshd() {
  if (dir_.empty()) return;
  // Stopping ends the test accounts' processes before it removes the accounts.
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

void TestSshdSuite::start_sshd(const std::string& account) { sshd_.emplace(account); }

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
