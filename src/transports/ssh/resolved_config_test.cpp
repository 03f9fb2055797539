/*
 * Checks the parser on literal text and resolve_config against a fake runner, so no ssh process is
 * needed. The fake returns a prepared result and records the call, which lets one case check both
 * the failure class and the arguments.
 */
#include "src/transports/ssh/resolved_config.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "src/transports/ssh/fake_ssh_runner.hpp"

namespace tarnwick::transports::ssh {
namespace {

using core::RemoteFailureClass;
using ::testing::ElementsAre;
using ::testing::Pair;

TEST(ReadConfigValues, KeysAnyCaseFirstLineWinsValuesTrimmed) {
  std::string output =
      "HostName  box.example.org \r\n"
      "hostname second.example.org\n"
      "lonelykey\n"
      "   port\t2222\n"
      "user alice smith\n"
      "ciphers aes\n";
  auto values = read_config_values(output, {"hostname", "port", "user", "proxyjump"});
  // The map sorts its keys, hence this order. "lonelykey" has no value, "ciphers" is not wanted
  // and "proxyjump" has no line, so none of them appears.
  EXPECT_THAT(values, ElementsAre(Pair("hostname", "box.example.org"), Pair("port", "2222"),
                                  Pair("user", "alice smith")));
}

TEST(ReadConfigValues, ReadsOnlyTheFirst64KiB) {
  // "user alice\n" is 11 bytes, so the filler ends exactly at byte 65536 and the port line lies
  // wholly beyond the limit. The filler has no white space and so gives no key.
  std::string output = "user alice\n" + std::string(65536 - 11, '#') + "\nport 22\n";
  auto values = read_config_values(output, {"user", "port"});
  EXPECT_THAT(values, ElementsAre(Pair("user", "alice")));
}

TEST(ResolveConfig, RunsDashGAfterTheOptionsAndMapsFailures) {
  struct Case {
    testing::Reply run;
    RemoteFailureClass want;
  };
  Case cases[] = {
      {testing::spawn_failed(), RemoteFailureClass::SshUnavailable},
      {testing::timed_out(), RemoteFailureClass::TimedOut},
      {testing::exited(255, "", "Bad configuration option"), RemoteFailureClass::ConfigInvalid},
  };
  for (auto& c : cases) {
    testing::FakeSsh fake([&](const testing::Call&) -> exec::Bounded { return c.run; });
    auto values = resolve_config(fake.runner(), std::nullopt, "devbox", {"user"}, nullptr);
    ASSERT_FALSE(values);
    EXPECT_EQ(values.error(), c.want);
    auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].program, "/usr/bin/ssh");
    // The ten options take two arguments each, so the first 20 are skipped.
    EXPECT_THAT(std::vector<std::string>(calls[0].args.begin() + 20, calls[0].args.end()),
                ElementsAre("-G", "--", "devbox"));
  }
}

}  // namespace
}  // namespace tarnwick::transports::ssh
