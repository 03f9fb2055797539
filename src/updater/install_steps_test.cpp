// The installation's order and failure handling against scripted effects: every failure
// releases once with its text and stops before the next effect.

#include "src/updater/install_steps.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "src/updater/fingerprint.hpp"
#include "src/updater/test_channel.hpp"
#include "src/updater/validate_identity.hpp"
#include "support/sha256.hpp"

namespace tarnwick::updater {
namespace {

// Both the scripted download and the expected size and digest derive from this text, so changing
// it keeps them in agreement.
const std::string kOfferedArchive = "archive bytes of the offered build";

// Records every effect by name, in order; each answer is a field a case may change.
struct ScriptedEffects : InstallEffects {
  Verified<std::string> downloaded = kOfferedArchive;
  // Two layers of failure: an empty optional is a job that gave no answer, a rejected value inside
  // it is an inspection that answered with a refusal.
  std::optional<Verified<Identity>> inspected;
  bool slot_free = true;
  bool committed = true;
  std::optional<bool> replaced = true;
  std::optional<Verified<Identity>> installed_identity;

  std::vector<std::string> calls;
  std::vector<std::string> releases;
  // True from a successful reserve until the last copy of the hold is dropped.
  bool holding = false;
  bool held_at_release = false;
  ArchiveBytes inspected_bytes;
  ArchiveBytes replaced_bytes;

  Verified<std::string> download() override {
    calls.push_back("download");
    return downloaded;
  }
  std::optional<Verified<Identity>> inspect(ArchiveBytes archive) override {
    calls.push_back("inspect");
    inspected_bytes = archive;
    return inspected;
  }
  Verified<SlotHold> reserve() override {
    calls.push_back("reserve");
    // Returns before `holding` is set, so a refused reservation leaves no trace of a hold.
    if (!slot_free) return rejected("A capture or adoption is active. Try the update later.");
    holding = true;
    // The pointer owns no memory; its deleter just clears the flag. It keeps the address of this
    // object, so the effects must stay in place and outlive the hold, as they do when the steps
    // borrow them by reference.
    return SlotHold(this, [](void* self) { static_cast<ScriptedEffects*>(self)->holding = false; });
  }
  bool commit() override {
    calls.push_back("commit");
    return committed;
  }
  std::optional<bool> replace(ArchiveBytes archive) override {
    calls.push_back("replace");
    replaced_bytes = archive;
    return replaced;
  }
  std::optional<Verified<Identity>> installed() override {
    calls.push_back("installed");
    return installed_identity;
  }
  void restart() override {
    calls.push_back("restart");
    // Runs inside the steps, while their local hold is still alive; a hold dropped early would
    // show here.
    EXPECT_TRUE(holding) << "the slot is held until the steps end";
  }
  void release(const std::string& failure) override {
    calls.push_back("release");
    releases.push_back(failure);
    // Captured at the moment of the call, because after the steps return the flag is false either
    // way and could no longer tell the order.
    held_at_release = holding;
  }
};

InstallSpec install_spec_for_test() {
  return InstallSpec{"1.4.0",
                     "1.3.0",
                     test_channel().endpoint(),
                     *fingerprint(test_channel().public_key),
                     test_channel().public_key,
                     support::sha256_hex(kOfferedArchive),
                     kOfferedArchive.size()};
}

// Serves as both the candidate and the installed bundle, which must compare equal as a whole for
// the steps to reach the restart.
Identity offered_identity() {
  return Identity{"1.4.0",
                  "public",
                  test_channel().endpoint(),
                  *fingerprint(test_channel().public_key),
                  "io.orvane.tarnwick",
                  "aarch64",
                  std::string(64, 'e'),
                  "cdhash-1"};
}

// Fills the two identities that start out empty; the other answers already default to success.
// Returning by value is harmless here because no hold exists yet that points at the object.
ScriptedEffects effects_for_success() {
  ScriptedEffects effects;
  effects.inspected = offered_identity();
  effects.installed_identity = offered_identity();
  return effects;
}

TEST(InstallSteps, SuccessRunsEveryStepInOrderAndAsksForTheRestartLast) {
  ScriptedEffects effects = effects_for_success();
  EXPECT_TRUE(install_steps(effects, install_spec_for_test()));
  // Comparing the whole list also proves that nothing was released, since a release would add an
  // entry.
  EXPECT_EQ(effects.calls, (std::vector<std::string>{"download", "inspect", "reserve", "commit",
                                                     "replace", "installed", "restart"}));
  EXPECT_FALSE(effects.holding);  // the slot is freed when the steps end
  // One copy of the archive, shared by the inspection and the replacement.
  ASSERT_NE(effects.inspected_bytes, nullptr);
  // Compares the pointers, not the text: two equal copies of the archive would fail here.
  EXPECT_EQ(effects.inspected_bytes, effects.replaced_bytes);
  EXPECT_EQ(*effects.inspected_bytes, kOfferedArchive);
}

TEST(InstallSteps, EachFailureIsReleasedOnceWithItsTextAndStopsTheSteps) {
  struct Case {
    const char* why;
    // Receives fresh effects and a fresh spec, so a case can spoil either the answers or the
    // expectations.
    std::function<void(ScriptedEffects&, InstallSpec&)> script;
    std::string text;
    std::string last_step;  // the effect that ran just before the release
  };
  // Listed in the order the steps run, so each case passes the earlier checks and fails at its
  // own.
  const std::vector<Case> cases = {
      {"the download's own refusal is passed on",
       [](ScriptedEffects& e, InstallSpec&) {
         e.downloaded = rejected("Updater download failed.");
       },
       "Updater download failed.", "download"},
      {"a length other than the manifest's size",
       [](ScriptedEffects&, InstallSpec& s) { s.size += 1; }, "Updater asset digest mismatch.",
       "download"},
      {"an upper-case manifest digest never matches the lower-case one computed",
       [](ScriptedEffects&, InstallSpec& s) {
         // Needs at least one letter in the digest, as toupper leaves the digits 0 to 9 unchanged.
         for (char& c : s.sha256) c = static_cast<char>(std::toupper(c));
       },
       "Updater asset digest mismatch.", "download"},
      {"the inspection job itself failed",
       [](ScriptedEffects& e, InstallSpec&) { e.inspected.reset(); },
       "Updater inspection was interrupted.", "inspect"},
      {"the inspection's refusal is passed on",
       [](ScriptedEffects& e, InstallSpec&) { e.inspected = rejected("Invalid updater archive."); },
       "Invalid updater archive.", "inspect"},
      {"a candidate whose key id is not the build's key",
       [](ScriptedEffects& e, InstallSpec&) {
         // The identity check would refuse this key id as well; the expected text shows that the
         // trust check comes first.
         Identity other = offered_identity();
         other.key_id = std::string(64, 'a');
         e.inspected = other;
       },
       "Updater app trusts a different key.", "inspect"},
      {"a candidate of another version than the one offered",
       [](ScriptedEffects& e, InstallSpec&) {
         // 1.5.0 is newer than the running 1.3.0, so what fails is the match with the offered
         // 1.4.0, not the newer-than rule.
         Identity other = offered_identity();
         other.version = "1.5.0";
         e.inspected = other;
       },
       std::string(kIdentityMismatch), "inspect"},
      {"the offered build is no newer than the running one",
       [](ScriptedEffects&, InstallSpec& s) { s.running_version = "1.4.0"; },
       std::string(kIdentityMismatch), "inspect"},
      {"the slot is held by a capture",
       [](ScriptedEffects& e, InstallSpec&) { e.slot_free = false; },
       "A capture or adoption is active. Try the update later.", "reserve"},
      {"the core refused, gave no answer or ran out of time",
       [](ScriptedEffects& e, InstallSpec&) { e.committed = false; },
       "Tarnwick is busy or data is not durable. Try the update later.", "commit"},
      {"the replacement job itself failed",
       [](ScriptedEffects& e, InstallSpec&) { e.replaced.reset(); },
       "Installation was interrupted.", "replace"},
      {"the replacement reported a failure; its own error is not passed on",
       [](ScriptedEffects& e, InstallSpec&) { e.replaced = false; }, "Installation failed.",
       "replace"},
      {"the installed inspection job itself failed",
       [](ScriptedEffects& e, InstallSpec&) { e.installed_identity.reset(); },
       "Installed inspection was interrupted.", "installed"},
      {"the installed inspection's refusal is passed on",
       [](ScriptedEffects& e, InstallSpec&) {
         // Reached after the replacement has already reported success, so the failure is released
         // although the bundle was swapped.
         e.installed_identity = rejected("Missing app identity path.");
       },
       "Missing app identity path.", "installed"},
      {"an installed bundle that differs in one field from the candidate",
       [](ScriptedEffects& e, InstallSpec&) {
         // Version and key still agree, so a check of those alone would pass; the refusal comes
         // from comparing the full identity with the candidate.
         Identity other = offered_identity();
         other.cdhash = "cdhash-2";
         e.installed_identity = other;
       },
       "Installed app verification failed.", "installed"},
  };
  for (const Case& c : cases) {
    // Names the case in any failure message, since all of them share the assertions below.
    SCOPED_TRACE(c.why);
    ScriptedEffects effects = effects_for_success();
    InstallSpec install_spec = install_spec_for_test();
    c.script(effects, install_spec);
    auto outcome = install_steps(effects, install_spec);
    // Stops the test if the steps succeeded, because the next line reads an error that would not
    // exist.
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), c.text);
    // Checks count and text together: a second release, or none, makes the lists differ.
    EXPECT_EQ(effects.releases, std::vector<std::string>{c.text});
    // Guards the index below: with fewer than two calls, size() - 2 would wrap round to a huge
    // unsigned value. The shortest valid run is a download followed by its release.
    ASSERT_GE(effects.calls.size(), 2u);
    EXPECT_EQ(effects.calls.back(), "release");
    // Shows that no further effect ran between the failing step and the release.
    EXPECT_EQ(effects.calls[effects.calls.size() - 2], c.last_step);
    // The hold is gone before the core hears of the failure, and never outlives the steps.
    EXPECT_FALSE(effects.held_at_release);
    // For failures before the reservation this holds trivially; from the commit onwards it shows
    // that the hold was really dropped.
    EXPECT_FALSE(effects.holding);
  }
}

}  // namespace
}  // namespace tarnwick::updater
