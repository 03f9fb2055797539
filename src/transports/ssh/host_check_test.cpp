/*
 * Drives check with scripted ssh results and looks at both the outcome and the runs it took. The
 * host helper gives one reply to the configuration run and another to the connecting run, so a
 * test can make either step fail. Each test makes its own SshMasters, because check records the
 * alias there and a teardown changes what later checks may do. The log line is tested on its own,
 * without any run.
 */
#include "src/transports/ssh/host_check.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "src/transports/ssh/fake_ssh_runner.hpp"

namespace tarnwick::transports::ssh {
namespace {

using core::Multiplex;
using core::RemoteCheckOutcome;
using core::RemoteFailureClass;
using testing::Call;
using ::testing::ElementsAre;
using testing::exited;
using testing::FakeSsh;

// The lambda captures both replies by value, so the fake can go on answering after the arguments
// are gone and repeat the same reply on later checks.
FakeSsh host(testing::Reply config, testing::Reply connect) {
  return FakeSsh(
      [=](const Call& call) -> exec::Bounded { return call.is_config() ? config : connect; });
}

TEST(Check, ConnectedWithResolvedValuesThroughTheMaster) {
  auto masters = SshMasters::create();
  auto fake = host(exited(0, testing::config_output("10.0.0.5", "alice", "2222")), exited(0));
  auto outcome = check("devbox", "/c/cm", *masters, fake.runner());
  EXPECT_EQ(outcome, (RemoteCheckOutcome{RemoteCheckOutcome::Connected{"10.0.0.5", "alice", "2222",
                                                                       Multiplex::Shared}}));
  auto calls = fake.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[0].is_config());
  // The first 20 arguments come from contract_args, with the control path at index 13. Adding or
  // reordering options there shifts both indexes used here.
  EXPECT_THAT(std::vector<std::string>(calls[1].args.begin() + 20, calls[1].args.end()),
              ElementsAre("--", "devbox", "true"));
  EXPECT_EQ(calls[1].args[13], "ControlPath=/c/cm/6edcc19097832755");
  EXPECT_EQ(masters->masters().at("devbox"), "/c/cm/6edcc19097832755");
  // The alias stays listed with its socket path after the check, while nothing counts as in flight
  // any more.
  EXPECT_EQ(masters->in_flight(), 0u);

  // Without a cm folder the host still connects; the outcome just reports that sharing is
  // unavailable.
  auto unshared = check("devbox", std::nullopt, *masters, fake.runner());
  EXPECT_EQ(std::get<RemoteCheckOutcome::Connected>(unshared.value).multiplex,
            Multiplex::Unavailable);
}

TEST(Check, FailureClassesOfEachStep) {
  auto config = exited(0, testing::config_output("h", "u", "22"));
  struct Case {
    const char* name;
    testing::Reply config;
    testing::Reply connect;
    RemoteFailureClass want;
    // The expected number of runs shows where the check stopped: 1 means that the configuration
    // step failed and no connection was tried, 2 that the connecting run took place and gave the
    // failure.
    std::size_t runs;
  };
  Case cases[] = {
      {"ssh missing", testing::spawn_failed(), exited(0), RemoteFailureClass::SshUnavailable, 1},
      {"-G too slow", testing::timed_out(), exited(0), RemoteFailureClass::TimedOut, 1},
      {"-G refuses the config", exited(255, "", "line 3: Bad configuration option"), exited(0),
       RemoteFailureClass::ConfigInvalid, 1},
      {"no port", exited(0, "user u\nhostname h\n"), exited(0), RemoteFailureClass::ConfigInvalid,
       1},
      {"host too slow", config, testing::timed_out(), RemoteFailureClass::TimedOut, 2},
      {"host key unknown", config, exited(255, "", "Host key verification failed."),
       RemoteFailureClass::HostKeyUnknown, 2},
      {"login shell exits 1", config, exited(1), RemoteFailureClass::RemoteShellUnusable, 2},
  };
  for (auto& c : cases) {
    auto masters = SshMasters::create();
    auto fake = host(c.config, c.connect);
    auto outcome = check("devbox", "/c/cm", *masters, fake.runner());
    EXPECT_EQ(outcome, RemoteCheckOutcome{c.want}) << c.name;
    EXPECT_EQ(fake.calls().size(), c.runs) << c.name;
  }
}

TEST(Check, BadAliasIsRefusedWithoutAnySshRun) {
  for (const std::string& alias :
       std::vector<std::string>{"", "-oProxyCommand=touch /tmp/pwned", "two words", "tab\there",
                                "line\nbreak", std::string(256, 'a')}) {
    auto masters = SshMasters::create();
    FakeSsh fake([](const Call&) { return exited(0); });
    EXPECT_EQ(check(alias, "/c/cm", *masters, fake.runner()),
              RemoteCheckOutcome{RemoteFailureClass::ConfigInvalid});
    // ConfigInvalid alone could also come from missing configuration values. The empty call list
    // shows that the alias was refused before ssh was asked anything.
    EXPECT_TRUE(fake.calls().empty()) << alias;
    EXPECT_TRUE(masters->masters().empty());
  }
}

TEST(Check, QuittingRefusesTheConnectingRun) {
  auto masters = SshMasters::create();
  // Tearing down first leaves an object that hands out no more guards.
  masters->teardown(
      [](const std::vector<std::string>&, std::chrono::nanoseconds) { return exited(0); });
  auto fake = host(exited(0, testing::config_output("h", "u", "22")), exited(0));
  EXPECT_EQ(check("devbox", "/c/cm", *masters, fake.runner()),
            RemoteCheckOutcome{RemoteFailureClass::Unclassified});
  // The configuration run needs no guard and still happens, so the test counts connecting runs
  // instead of expecting no calls at all.
  EXPECT_EQ(fake.count(&Call::is_connect), 0u);
}

TEST(CheckLogLine, ConnectedOrClassName) {
  EXPECT_EQ(check_log_line("devbox", RemoteCheckOutcome{RemoteCheckOutcome::Connected{}}),
            "check devbox: connected");
  EXPECT_EQ(check_log_line("devbox", RemoteCheckOutcome{RemoteFailureClass::AuthFailed}),
            "check devbox: AuthFailed");
}

}  // namespace
}  // namespace tarnwick::transports::ssh
