/*
 * Pins the exact argument lists, since both their order and their quoting matter to ssh and to the
 * remote shell. Most cases skip or unpack the leading option pairs and compare the tail word by
 * word; the last one covers which texts become tokens.
 */
#include "src/transports/ssh/ssh_arguments.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "src/transports/ssh/remote_token.hpp"

namespace tarnwick::transports::ssh {
namespace {

using ::testing::ElementsAre;

// Collects the values of the leading "-o" pairs and stops at the first argument that is not "-o",
// so the tail of a longer list is not mistaken for options.
std::vector<std::string> options_of(const std::vector<std::string>& args) {
  std::vector<std::string> options;
  for (std::size_t i = 0; i + 1 < args.size() && args[i] == "-o"; i += 2) {
    options.push_back(args[i + 1]);
  }
  return options;
}

TEST(ContractArgs, TenOptionsInOrderEachAfterItsOwnDashO) {
  auto shared = contract_args("/c/cm/0123456789abcdef");
  ASSERT_EQ(shared.size(), 20u);
  EXPECT_THAT(options_of(shared),
              ElementsAre("BatchMode=yes", "StrictHostKeyChecking=yes", "ConnectTimeout=5",
                          "ServerAliveInterval=5", "ServerAliveCountMax=2", "ControlMaster=auto",
                          "ControlPath=/c/cm/0123456789abcdef", "ControlPersist=300",
                          "ClearAllForwardings=yes", "RequestTTY=no"));

  auto unshared = contract_args(std::nullopt);
  ASSERT_EQ(unshared.size(), 20u);
  // Without a control path the list keeps its length: just the values at 5 and 6 change, and
  // ControlPersist stays at 7.
  auto options = options_of(unshared);
  EXPECT_EQ(options[5], "ControlMaster=no");
  EXPECT_EQ(options[6], "ControlPath=none");
  EXPECT_EQ(options[7], "ControlPersist=300");
}

TEST(SshArguments, AliasAlwaysFollowsDoubleDash) {
  auto config = config_args(std::nullopt, "devbox");
  EXPECT_THAT(std::vector<std::string>(config.begin() + 20, config.end()),
              ElementsAre("-G", "--", "devbox"));

  EXPECT_THAT(master_exit_args("/c/cm/x", "devbox"),
              ElementsAre("-o", "ControlPath=/c/cm/x", "-O", "exit", "--", "devbox"));
  EXPECT_THAT(master_stop_args("/c/cm/x", "devbox"),
              ElementsAre("-o", "ControlPath=/c/cm/x", "-O", "stop", "--", "devbox"));

  // Both texts use punctuation that tokens allow, and they must come out below without added
  // quotes.
  auto tokens = RemoteToken::all({"%3", "a.b_c-1"});
  ASSERT_TRUE(tokens);
  auto script = remote_script_args(std::nullopt, "devbox", "tmux list-panes", *tokens);
  EXPECT_THAT(std::vector<std::string>(script.begin() + 20, script.end()),
              ElementsAre("--", "devbox", "sh", "-c",
                          "'PATH=\"$PATH:/opt/homebrew/bin:/usr/local/bin\"; export PATH; tmux "
                          "list-panes'",
                          "tarnwick", "%3", "a.b_c-1"));
}

TEST(SshArguments, ScriptWithoutTmuxGetsNoPathPrefix) {
  auto args = remote_script_args("/c/cm/x", "devbox", "exit 0", {});
  // Twenty option arguments, then "--", the alias, "sh" and "-c" at 20 to 23, put the script at
  // 24.
  EXPECT_EQ(args[24], "'exit 0'");
  // With no tokens or words, the script's $0 is the last argument.
  EXPECT_EQ(args.back(), "tarnwick");
}

TEST(RemoteToken, RefusesAnythingButPlainWordsAndThenTheWholeList) {
  struct Case {
    std::string text;
    bool valid;
  };
  // The 64 and 65 byte texts sit on either side of the length limit; the last text is one accented
  // letter in two non-ASCII bytes.
  const Case cases[] = {
      {"%12", true},       {std::string(64, 'a'), true},
      {"", false},         {std::string(65, 'a'), false},
      {"a b", false},      {"a/b", false},
      {"a'b", false},      {"a\"b", false},
      {"$(x)", false},     {"a;b", false},
      {"\xc3\xa9", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RemoteToken::from(c.text).has_value(), c.valid) << c.text;
    // "ok" is a valid token, so the list's result depends on the second text alone.
    EXPECT_EQ(RemoteToken::all({"ok", c.text}).has_value(), c.valid) << c.text;
  }
}

}  // namespace
}  // namespace tarnwick::transports::ssh
