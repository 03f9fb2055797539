/*
 * Feeds prepared runs to classify, starting no ssh process, and compares the class for each of the
 * two stages. Several connection rows carry text that fits more than one class, which pins the
 * order in which classify tests them.
 */
#include "src/transports/ssh/classify.hpp"

#include <gtest/gtest.h>

#include "src/transports/ssh/fake_ssh_runner.hpp"

namespace tarnwick::transports::ssh {
namespace {

using core::RemoteFailureClass;
using testing::exited;

TEST(Classify, ConnectionStage) {
  struct Case {
    // Printed on a mismatch, since all the rows share one expectation.
    const char* name;
    testing::Reply run;
    std::optional<RemoteFailureClass> want;
  };
  // Exited but without a code, so there is nothing to compare with 255 and the text is not
  // searched.
  testing::Reply signalled{exec::Exited{std::nullopt, false}, {}, {}};
  // Matches none of the outcomes classify names, so it ends at the same check for a missing exit
  // code.
  testing::Reply wait_failed{exec::WaitFailed{}, {}, {}};
  // The order shows in pairs of rows. "Permission denied (publickey)." gives AuthFailed with code
  // 255 but RemoteShellUnusable with code 1, because the code is judged before that text.
  Case cases[] = {
      {"success", exited(0), std::nullopt},
      {"not started", testing::spawn_failed(), RemoteFailureClass::SshUnavailable},
      {"deadline", testing::timed_out(), RemoteFailureClass::TimedOut},
      {"timed out text", exited(255, "", "ssh: connect to host h port 22: Connection timed out"),
       RemoteFailureClass::TimedOut},
      {"signal", signalled, RemoteFailureClass::Unclassified},
      {"wait failed", wait_failed, RemoteFailureClass::Unclassified},
      {"remote exit 1 with denied text", exited(1, "", "Permission denied (publickey)."),
       RemoteFailureClass::RemoteShellUnusable},
      {"remote exit 2", exited(2), RemoteFailureClass::RemoteShellUnusable},
      {"changed key", exited(255, "", "WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!"),
       RemoteFailureClass::HostKeyChanged},
      {"changed key, strict",
       exited(255, "", "Host key for h has changed and you have requested strict checking."),
       RemoteFailureClass::HostKeyChanged},
      {"unknown key", exited(255, "", "No ED25519 host key is known for h and you have ..."),
       RemoteFailureClass::HostKeyUnknown},
      {"unknown before unreachable",
       exited(255, "", "Connection refused\nHost key verification failed."),
       RemoteFailureClass::HostKeyUnknown},
      {"denied", exited(255, "", "Permission denied (publickey)."), RemoteFailureClass::AuthFailed},
      {"refused", exited(255, "", "ssh: connect to host h port 2: Connection refused"),
       RemoteFailureClass::Unreachable},
      {"closed", exited(255, "", "Connection closed by 10.0.0.5 port 22"),
       RemoteFailureClass::Unreachable},
      {"dns", exited(255, "", "ssh: Could not resolve hostname nowhere: Name or service not known"),
       RemoteFailureClass::Unreachable},
      {"case matters", exited(255, "", "permission denied (publickey)"),
       RemoteFailureClass::Unclassified},
      {"anything else", exited(255, "", "kex_exchange_identification: read: reset"),
       RemoteFailureClass::Unclassified},
  };
  for (const auto& c : cases) EXPECT_EQ(classify(c.run, Stage::Connection), c.want) << c.name;
}

TEST(Classify, ConfigStage) {
  EXPECT_EQ(classify(exited(0), Stage::Config), std::nullopt);
  EXPECT_EQ(classify(testing::spawn_failed(), Stage::Config), RemoteFailureClass::SshUnavailable);
  EXPECT_EQ(classify(testing::timed_out(), Stage::Config), RemoteFailureClass::TimedOut);
  // Text that means AuthFailed on a connection has no effect here: the config stage does not read
  // stderr.
  EXPECT_EQ(classify(exited(255, "", "Permission denied ("), Stage::Config),
            RemoteFailureClass::ConfigInvalid);
  // In the connection stage this same run would be TimedOut. Here only the TimedOut outcome
  // counts, not the words.
  EXPECT_EQ(classify(exited(1, "", "timed out"), Stage::Config), RemoteFailureClass::ConfigInvalid);
}

TEST(Classify, LogNames) {
  // These are entries 0, 7 and 8 of the name table, so a name left out between the first and the
  // last would show.
  EXPECT_EQ(log_name(RemoteFailureClass::SshUnavailable), "SshUnavailable");
  EXPECT_EQ(log_name(RemoteFailureClass::RemoteShellUnusable), "RemoteShellUnusable");
  EXPECT_EQ(log_name(RemoteFailureClass::Unclassified), "Unclassified");
}

}  // namespace
}  // namespace tarnwick::transports::ssh
