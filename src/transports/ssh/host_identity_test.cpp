/*
 * Tests the identity from its parts up to the full lookup. The parsing tests feed in text as ssh
 * and ssh-keygen would print it, and the digest tests pin one fixed value and then check what does
 * and does not change it. The last test runs host_identity against a fake ssh-keygen and expects
 * that same fixed value, which ties the lookup to the digest. The inputs helper supplies the
 * common starting values, which tests copy and change one at a time.
 */
#include "src/transports/ssh/host_identity.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "src/transports/ssh/fake_ssh_runner.hpp"

namespace tarnwick::transports::ssh {
namespace {

using ::testing::ElementsAre;

IdentityInputs inputs() {
  IdentityInputs in;
  in.user = "alice";
  in.hostname = "10.0.0.5";
  in.port = "2222";
  return in;
}

TEST(KnownHostsLookupName, PortAndHostKeyAlias) {
  struct Case {
    std::string port;
    std::string hostkeyalias;
    std::string want;
  };
  // The alias replaces the host name but the port rule still applies to it. "022" names the same
  // port as "22" and yet gets brackets, since the text is what counts.
  const Case cases[] = {
      {"22", "", "10.0.0.5"},        {"2222", "", "[10.0.0.5]:2222"}, {"22", "box", "box"},
      {"2222", "box", "[box]:2222"}, {"022", "", "[10.0.0.5]:022"},
  };
  for (const auto& c : cases) {
    IdentityInputs in = inputs();
    in.port = c.port;
    in.hostkeyalias = c.hostkeyalias;
    EXPECT_EQ(known_hosts_lookup_name(in), c.want);
  }
}

TEST(IdentityInputsFrom, NoneValuesAndKnownHostsFiles) {
  // "none" appears in several spellings and places: as a whole value, in capitals, and as one word
  // between two paths, where just that word is dropped.
  ConfigValues values = {{"user", "alice"},
                         {"hostname", "h"},
                         {"port", "22"},
                         {"proxyjump", "NONE"},
                         {"hostkeyalias", "box"},
                         {"knownhostscommand", "none"},
                         {"userknownhostsfile", "/u/known_hosts None /u/known_hosts2"},
                         {"globalknownhostsfile", "none"}};
  auto in = identity_inputs_from(values);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->proxyjump, "");
  EXPECT_EQ(in->hostkeyalias, "box");
  EXPECT_FALSE(in->known_hosts_command);
  EXPECT_THAT(in->known_hosts_files, ElementsAre("/u/known_hosts", "/u/known_hosts2"));

  values["knownhostscommand"] = "/usr/bin/fetch-keys %h";
  EXPECT_TRUE(identity_inputs_from(values)->known_hosts_command);

  values.erase("port");
  EXPECT_EQ(identity_inputs_from(values), std::nullopt);

  EXPECT_TRUE(parse_identity_inputs("none", "none").empty());
  EXPECT_THAT(parse_identity_inputs("~/.ssh/kh", "/etc/a /etc/b"),
              ElementsAre("~/.ssh/kh", "/etc/a", "/etc/b"));
}

TEST(ParseFingerprints, WordsStartingWithSha256OutsideComments) {
  // Covers both line endings, an indented comment that holds a fingerprint, and words that come
  // close: "SHA256" without a colon and the lower-case "sha256:x".
  std::string output =
      "# Host [h]:2222 found: line 1 \r\n"
      "[h]:2222 ED25519 SHA256:abc/def+1\r\n"
      "  # SHA256:commented\n"
      "h RSA SHA256:xyz SHA256 sha256:x md5:zz\n";
  EXPECT_THAT(parse_fingerprints(output), ElementsAre("SHA256:abc/def+1", "SHA256:xyz"));
}

TEST(IdentityDigest, LengthPrefixedFieldsAndSortedUniqueFingerprints) {
  // Computed independently from the byte layout.
  EXPECT_EQ(identity_digest(inputs(), {"SHA256:bbb", "SHA256:aaa"}), "c80eea09c921251b");
  // The same two fingerprints in another order and with a repeat must give the same digest as
  // above.
  EXPECT_EQ(identity_digest(inputs(), {"SHA256:aaa", "SHA256:bbb", "SHA256:aaa"}),
            "c80eea09c921251b");

  auto base = identity_digest(inputs(), {"SHA256:aaa"});
  // Pointers to members let one loop alter each hashed text field in turn, starting from fresh
  // inputs each time.
  for (auto change : {&IdentityInputs::user, &IdentityInputs::hostname, &IdentityInputs::port,
                      &IdentityInputs::proxyjump, &IdentityInputs::hostkeyalias}) {
    IdentityInputs in = inputs();
    in.*change += "x";
    EXPECT_NE(identity_digest(in, {"SHA256:aaa"}), base);
  }
  // The length prefix keeps the field boundaries apart.
  IdentityInputs shifted = inputs();
  shifted.user = "alic";
  shifted.hostname = "e10.0.0.5";
  EXPECT_NE(identity_digest(shifted, {"SHA256:aaa"}), base);

  EXPECT_EQ(identity_digest(inputs(), {}), std::nullopt);
  IdentityInputs with_command = inputs();
  with_command.known_hosts_command = true;
  EXPECT_EQ(identity_digest(with_command, {"SHA256:aaa"}), std::nullopt);
}

TEST(HostIdentity, LooksUpEachFileAndSkipsFailedLookups) {
  IdentityInputs in = inputs();
  in.known_hosts_files = {"/u/kh", "/missing", "/etc/kh"};
  testing::FakeSsh fake([](const testing::Call& call) {
    if (call.args.back() == "/u/kh")
      return testing::exited(0, "[10.0.0.5]:2222 ED25519 SHA256:bbb\n");
    if (call.args.back() == "/etc/kh")
      return testing::exited(0, "[10.0.0.5]:2222 RSA SHA256:aaa\n");
    // A failing run that still prints a fingerprint shows that the exit code decides, not the
    // output; if it were used, the digest below would differ.
    return testing::exited(255, "SHA256:ignored");
  });
  // The files yield bbb before aaa, yet the result equals the digest of the sorted pair.
  EXPECT_EQ(host_identity(in, fake.runner(), nullptr), "c80eea09c921251b");
  auto calls = fake.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].program, "/usr/bin/ssh-keygen");
  // The name is looked up in brackets with its port because 2222 is not the default.
  EXPECT_THAT(calls[0].args, ElementsAre("-l", "-F", "[10.0.0.5]:2222", "-f", "/u/kh"));
}

}  // namespace
}  // namespace tarnwick::transports::ssh
