#pragma once
// Test helper: a private sshd on 127.0.0.1 for one suite, with accounts and a folder of
// its own run. start_test_sshd.sh adds the account "tarnwick-TAG-SUITE" (with "-stage",
// "-bare", "-chatty", whose ~/.bashrc prints a line, "-old", whose "tmux" is a stand-in
// for an older one, and "-bash", "-dash", "-zsh", "-fish" and "-tcsh", whose login shells
// those are, beside it), TAG being this object's own, and writes the keys, the
// known-hosts files and an ssh_config with the tw-* aliases into /tmp/tarnwick-sshd-TAG.
// This object keeps the file TAG in /var/lib/tarnwick-sshd locked while it lives: a later
// run removes a run's accounts and folder only once that lock is free, whatever /tmp each
// run has; under the test launcher, its guard removes them at once should the test be
// killed (the run's folder is added to the list TARNWICK_TEST_RUN/sshd-runs). sshd runs as
// this process's child, in a pid
// namespace of its own: every process of the accounts ends with it, and it ends with the
// thread that started it, however that ends. At the end the accounts go again. Needs
// root. Make it and let it go on the thread that lives as long as it (the main thread).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/exec/bounded.hpp"
#include "src/exec/run.hpp"
#include "src/transports/ssh/ssh_input_runner.hpp"
#include "src/transports/ssh/ssh_masters.hpp"
#include "src/transports/ssh/ssh_runner.hpp"
#include "support/unique_fd.hpp"

namespace tarnwick::transports::ssh::testing {

// A port on 127.0.0.1 kept for a server that binds it with SO_REUSEADDR, as sshd does:
// bound with SO_REUSEADDR and never listening, so that the server can bind and listen on it
// while this socket is open, and no other bind, nor the kernel's choice of a port for a
// connection's own end, can take it. The socket is invalid when no port could be bound.
support::UniqueFd reserve_loopback_port(int& port);

// The suite of accounts the SSH lane tests log in to.
inline constexpr const char* kSshTestSuite = "ssh";

class TestSshd {
 public:
  // Starts sshd for the accounts of `suite` (lower-case letters and digits, at most eight).
  // Without root or a pid namespace nothing starts and skip_reason() says why; when a step
  // fails, failure() says which, with its error output.
  explicit TestSshd(const std::string& suite);
  // Ends sshd and every process of its namespace, then removes the accounts and the folder.
  ~TestSshd();
  TestSshd(const TestSshd&) = delete;
  TestSshd& operator=(const TestSshd&) = delete;

  // sshd is running (a later set-up step on the host may still have failed).
  bool up() const { return up_; }
  const std::string& skip_reason() const { return skip_reason_; }
  const std::string& failure() const { return failure_; }
  // Records a failure of the suite's own set-up on the host; every test reports it.
  void fail(std::string why) { failure_ = std::move(why); }

  // The folder with the keys, the known-hosts files and the configurations.
  const std::string& dir() const { return dir_; }
  // The account the tw-* aliases log in to without a User of their own.
  const std::string& account() const { return account_; }
  // The ssh configuration with the tw-* aliases.
  std::string config() const { return dir_ + "/ssh_config"; }
  int port() const { return port_; }
  // The control socket folder for the suite's masters, inside the sshd's folder.
  std::optional<std::string> cm_dir() const;

  // What the stand-in tmux of "<account>-old" (the alias tw-old) stands for: the version
  // it reports, what it does with each format operator it does not know, "nothing" or
  // "text", and the command before which its server is killed, if any (older_tmux.pl says
  // how). Until a test says, it is the real tmux.
  struct OlderTmux {
    std::string version;
    std::vector<std::pair<std::string, std::string>> unknown;  // operator, what it does
    std::string server_gone_before = {};  // a tmux command such as "display-message"; empty: none
  };
  void stand_in(const OlderTmux& older) const;

  // A command of the test's own on the host, through `alias`.
  exec::Bounded on_host(const std::string& alias, const std::vector<std::string>& command) const;

  // The real runners, with ssh reading the test configuration (or `config_file`) instead
  // of the user's. Other programs run as they are.
  SshRunner runner() const { return runner(config()); }
  static SshRunner runner(std::string config_file);
  SshInputRunner input_runner() const { return input_runner(config()); }
  static SshInputRunner input_runner(std::string config_file);
  // Closes the masters a test started.
  MasterExitRunner exit_runner() const;

 private:
  std::string skip_reason_;
  std::string failure_;
  std::string dir_;
  std::string account_;
  // Holds the lock on the run's file in /var/lib/tarnwick-sshd that tells later runs this
  // one goes on.
  support::UniqueFd run_lock_;
  // Holds the lock on dir_, which tells the same to the scripts of older clones.
  support::UniqueFd folder_lock_;
  // setpriv, turned into unshare, whose one child is sshd, the first process of the
  // namespace.
  std::optional<exec::SupervisedChild> sshd_;
  bool up_ = false;
  int port_ = 0;
  // Bound and never listening, so that connections to the tw-closed alias are refused.
  support::UniqueFd closed_;
};

// The base of a suite of tests against the test sshd. The suite's SetUpTestSuite calls
// start_sshd and then prepares what it needs on the host, reporting a failure through
// sshd().fail; its TearDownTestSuite undoes that and calls stop_sshd. Without root every
// test is skipped; while the sshd or the suite's preparation is not up, every test fails
// with the reason. Each test has its own masters, closed at its end.
class TestSshdSuite : public ::testing::Test {
 protected:
  static void start_sshd(const std::string& suite);
  static void stop_sshd();
  // The sshd of the suite that runs now; suites run one after the other.
  static TestSshd& sshd() { return *sshd_; }

  // A suite that adds to SetUp calls this one first and stops when the test is skipped or
  // has failed already; one that adds to TearDown calls this one last.
  void SetUp() override;
  void TearDown() override;

  std::optional<std::string> cm_dir_;
  std::shared_ptr<SshMasters> masters_ = SshMasters::create();

 private:
  static inline std::optional<TestSshd> sshd_;
};

}  // namespace tarnwick::transports::ssh::testing
