/*
 * Pins the commands, texts and JSON names of the ssh failure classes, and checks how they fit into
 * the wider set of health classes. That set puts the staging classes first and the ssh classes
 * after them, so the tests compare ordinals, names and sentences across the two enums. The health
 * record is checked through its factory and its serialised form.
 */
#include "core/model/remote_hosts/remote_failure_class.hpp"

#include <gtest/gtest.h>

#include "core/model/remote_hosts/remote_health_failure.hpp"
#include "support/json_write.hpp"

namespace tarnwick::core {
namespace {

// Written out by hand, so a new class must be added here too, or the loop over this list will pass
// without covering it.
constexpr RemoteFailureClass kAllClasses[] = {
    RemoteFailureClass::SshUnavailable, RemoteFailureClass::ConfigInvalid,
    RemoteFailureClass::TimedOut,       RemoteFailureClass::HostKeyChanged,
    RemoteFailureClass::HostKeyUnknown, RemoteFailureClass::AuthFailed,
    RemoteFailureClass::Unreachable,    RemoteFailureClass::RemoteShellUnusable,
    RemoteFailureClass::Unclassified};

// An alias such as build-1 stays bare, while a space or an apostrophe brings in single quotes. For
// it's, the quote is closed, an escaped apostrophe follows, and the quote is opened again:
// 'it'\''s'. The backslash is doubled here only because of the C++ literal. The first case shows
// that SshUnavailable ignores the alias.
TEST(RemoteFailureClass, CommandsPerClass) {
  struct Case {
    RemoteFailureClass failure;
    const char* alias;
    const char* command;
  };
  const Case cases[] = {
      {RemoteFailureClass::SshUnavailable, "anything at all", "/usr/bin/ssh -V"},
      {RemoteFailureClass::ConfigInvalid, "h", "ssh -G h"},
      {RemoteFailureClass::RemoteShellUnusable, "h", "ssh h true"},
      {RemoteFailureClass::Unclassified, "build-1", "ssh build-1"},
      {RemoteFailureClass::TimedOut, "two words", "ssh 'two words'"},
      {RemoteFailureClass::ConfigInvalid, "it's", "ssh -G 'it'\\''s'"},
      {RemoteFailureClass::RemoteShellUnusable, "it's", "ssh 'it'\\''s' true"},
      {RemoteFailureClass::AuthFailed, "it's", "ssh 'it'\\''s'"},
  };
  for (const auto& c : cases) EXPECT_EQ(copy(c.failure, c.alias).command, c.command) << c.alias;
}

// The alias "h" is only a filler here, because the message and the action do not depend on it.
TEST(RemoteFailureClass, Texts) {
  auto texts = copy(RemoteFailureClass::HostKeyUnknown, "h");
  EXPECT_EQ(texts.message, "SSH does not know this host's key yet, so Tarnwick did not connect.");
  EXPECT_EQ(texts.user_action,
            "Run this command in Terminal, check the fingerprint and accept it there, then check "
            "again.");
  texts = copy(RemoteFailureClass::SshUnavailable, "h");
  EXPECT_EQ(texts.message, "Tarnwick could not start /usr/bin/ssh.");
  EXPECT_EQ(texts.user_action, "Check that macOS OpenSSH is present, then check again.");
  EXPECT_EQ(copy(RemoteFailureClass::AuthFailed, "h").user_action,
            "Run this command in Terminal. If it asks for a passphrase, load the key into your SSH "
            "agent or set IdentityAgent in ~/.ssh/config; Tarnwick does not read your shell "
            "profile.");
  EXPECT_EQ(copy(RemoteFailureClass::Unclassified, "h").message,
            "SSH could not connect to this host.");
}

// Guards the layout that the casts between the two enums rely on. TimedOut, for example, has
// ordinal 2 among the ssh classes and must be 10 among the health classes.
TEST(RemoteHealthFailureClass, SshClassesShareNamesAndMessages) {
  for (RemoteFailureClass failure : kAllClasses) {
    auto health = RemoteStageFailure{failure}.health_class();
    EXPECT_EQ(static_cast<std::size_t>(health), 8 + static_cast<std::size_t>(failure));
    EXPECT_EQ(json_name(health), json_name(failure));
    // Both sides must give the same text, so that a failure reads the same on the health row as in
    // the ssh check.
    EXPECT_EQ(sentence(health), copy(failure, "h").message);
  }
}

// The type put into the failure's cause decides the path: a Staging value keeps its own ordinal
// and gets a sentence of its own instead of an ssh message.
TEST(RemoteHealthFailureClass, StagingClassesHaveTheirOwnSentences) {
  using Staging = RemoteStageFailure::Staging;
  auto unsafe = RemoteHealthFailure::from(RemoteStageFailure{Staging::StagingUnsafe});
  EXPECT_EQ(unsafe.failure_class, RemoteHealthFailureClass::StagingUnsafe);
  EXPECT_EQ(unsafe.sentence,
            "The remote staging folder is missing, a link or owned by another account, so Tarnwick "
            "left it untouched.");
  auto random = RemoteHealthFailure::from(RemoteStageFailure{Staging::RandomUnavailable});
  EXPECT_EQ(json_name(random.failure_class), "randomUnavailable");
  EXPECT_EQ(random.sentence, "This Mac could not generate a random staging name.");
  EXPECT_EQ(sentence(RemoteHealthFailureClass::BundleUnavailable),
            "A screenshot for this Drop could not be read on this Mac.");
  // An answer still unreadable after its marker line names what usually causes it.
  EXPECT_EQ(sentence(RemoteHealthFailureClass::ProtocolMismatch),
            "The host answered in a form Tarnwick did not expect. Text printed by the remote "
            "shell's start-up files (such as ~/.bashrc) is the likely cause.");
}

TEST(RemoteHealthFailure, WritesClassBeforeSentence) {
  auto failure = RemoteHealthFailure::from(RemoteStageFailure{RemoteFailureClass::HostKeyUnknown});
  // Compares the written text and not parsed values, so the order of the keys counts.
  EXPECT_EQ(
      support::to_compact_json(failure.to_json()),
      R"({"class":"hostKeyUnknown","sentence":"SSH does not know this host's key yet, so Tarnwick did not connect."})");
}

TEST(RemoteFailureClass, JsonNames) {
  EXPECT_EQ(read_remote_failure_class(support::Json("remoteShellUnusable"), "$").value(),
            RemoteFailureClass::RemoteShellUnusable);
  EXPECT_EQ(read_remote_health_failure_class(support::Json("stagingCollision"), "$").value(),
            RemoteHealthFailureClass::StagingCollision);
  // The name is valid for a health class, as the check above shows, but the narrower ssh reader
  // must refuse it.
  EXPECT_FALSE(read_remote_failure_class(support::Json("stagingCollision"), "$"));
}

}  // namespace
}  // namespace tarnwick::core
