// No ssh that the tests run reads the configuration of the account that runs them. ssh
// finds ~/.ssh/config through the account's entry in the password database, whatever
// HOME says, so the test launcher's own HOME does not keep it away: only "-F" does. Every
// runner that a test hands to ssh (the built program's, the slowed program's, the setup's
// in-process environment's and the private sshd's) runs "ssh -v -G", which resolves the
// configuration, says which files it read and connects nowhere; the files read must be
// exactly the one the test gave.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "src/shell/setup_sequence.hpp"
#include "src/shell/setup_test_env.hpp"
#include "src/transports/ssh/reading_config.hpp"
#include "support/test_folder.hpp"
#include "tests/ssh/test_sshd.hpp"
#include "tests/whole_drop/slowed_application.hpp"

namespace tarnwick::transports::ssh {
namespace {

using namespace std::chrono_literals;

const std::vector<std::string> kResolve = {"-v", "-G", "tw-own-config-check"};

// The configuration files ssh said it read, in order. ssh ends its log lines with CR LF.
std::vector<std::string> files_read(const exec::Bounded& run) {
  const std::string marker = "debug1: Reading configuration data ";
  std::vector<std::string> files;
  std::istringstream lines(run.stderr);
  for (std::string line; std::getline(lines, line);) {
    if (line.ends_with('\r')) line.pop_back();
    if (line.starts_with(marker)) files.push_back(line.substr(marker.size()));
  }
  return files;
}

std::function<exec::Bounded()> resolving(const SshRunner& run) {
  return [run] { return run(std::string(kSshProgram), kResolve, 10s, nullptr); };
}

std::function<exec::Bounded()> resolving(const SshInputRunner& run) {
  return [run] { return run(kResolve, "", 10s, nullptr); };
}

TEST(OwnSshConfig, EverySshOfTheTestsReadsTheConfigurationTheTestGaveOnly) {
  const std::optional<std::string> launched = developer_ssh_config();
  ASSERT_TRUE(launched) << "the test launcher names no ssh configuration (TARNWICK_SSH_CONFIG)";
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  EXPECT_TRUE(launched->starts_with(std::string(home) + "/"))
      << *launched << " is not in the test's own home " << home;

  support::TestFolder folder;
  const std::string sshd_config = folder.write("ssh_config", "Host tw-*\n  Port 2222\n");
  const shell::SetupEnvironment application = shell::SetupEnvironment::for_application();
  const shell::SetupEnvironment slowed = whole_drop::slowed_application(10);
  const shell::SetupEnvironment in_process = shell::testing::test_environment(folder / "tmux");
  struct Case {
    const char* why;
    std::function<exec::Bounded()> resolve;
    std::string file;
  };
  const Case cases[] = {
      // The built program, as the browser tests run it, checks the hosts a test adds.
      {"the application's check and scan runner", resolving(application.ssh), *launched},
      {"the application's runner of remote scripts", resolving(application.ssh_input), *launched},
      // The program the HUD and toast tests play.
      {"the slowed application's check and scan runner", resolving(slowed.ssh), *launched},
      {"the slowed application's runner of remote scripts", resolving(slowed.ssh_input), *launched},
      // The setup assembled in a test's own process.
      {"the in-process setup's check and scan runner", resolving(in_process.ssh), *launched},
      {"the in-process setup's runner of remote scripts", resolving(in_process.ssh_input),
       *launched},
      // The private sshd's aliases live in a configuration of its own.
      {"the test sshd's check and scan runner", resolving(testing::TestSshd::runner(sshd_config)),
       sshd_config},
      {"the test sshd's runner of remote scripts",
       resolving(testing::TestSshd::input_runner(sshd_config)), sshd_config},
  };
  for (const auto& c : cases) {
    const exec::Bounded run = c.resolve();
    EXPECT_TRUE(run.succeeded()) << c.why << ": " << run.stderr;
    EXPECT_EQ(files_read(run), std::vector<std::string>{c.file}) << c.why;
  }
}

}  // namespace
}  // namespace tarnwick::transports::ssh
