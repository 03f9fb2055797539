// The installation's preparation: where the application lives and what the manifest
// promises, each refusal released to the core at once with its bare text.

#include <gtest/gtest.h>

#include <functional>

#include "core/actor/loop/core_handle.hpp"
#include "platform/running_executable.hpp"
#include "platform/window_shell/fake_app_handle.hpp"
#include "src/updater/fingerprint.hpp"
#include "src/updater/install.hpp"
#include "tests/update_install/update_offer.hpp"

namespace tarnwick::updater {
namespace {

using testing::SigningChannel;
using testing::update_offer;

// Passes the naming rules, so a test that uses this path can only be refused for some other
// reason.
constexpr const char* kInstalledExecutable =
    "/Users/dana/Applications/Tarnwick.app/Contents/MacOS/tarnwick";
constexpr const char* kNotNormallyNamed =
    "Install updates from a normally named application bundle, or reinstall the signed DMG.";

// The expected `app_dir` is the executable's path with its last three components,
// `Contents/MacOS/tarnwick`, taken off. The spec holds what later steps compare with, so each
// field is checked on its own, both versions included.
TEST(PrepareInstall, ANormallyNamedBundleAndAValidOfferGiveTheFactsTheStepsCompareWith) {
  const SigningChannel signer;
  const CheckResult offer = update_offer(signer, "1.4.0", "archive");
  auto prepared = prepare_install(offer, kInstalledExecutable, "1.0.0", signer.channel);
  ASSERT_TRUE(prepared) << prepared.error();
  EXPECT_EQ(prepared->app_dir, "/Users/dana/Applications/Tarnwick.app");
  EXPECT_EQ(prepared->recovery_url,
            "https://updates.tarnwick.test/beta/public/1.4.0-0123456789ab/"
            "Tarnwick_1.4.0_aarch64.dmg");
  EXPECT_EQ(prepared->spec.offered_version, "1.4.0");
  EXPECT_EQ(prepared->spec.running_version, "1.0.0");
  EXPECT_EQ(prepared->spec.endpoint, "https://updates.tarnwick.test/beta/public/channel.json");
  // The manifest is not the source of this expectation: the id is worked out again from the
  // channel's public key.
  EXPECT_EQ(prepared->spec.key_id, *fingerprint(signer.channel.public_key));
  EXPECT_EQ(prepared->spec.sha256, support::sha256_hex("archive"));
  // The archive here is just the text "archive", seven bytes, so the size is 7 and the digest is
  // that of the same seven bytes.
  EXPECT_EQ(prepared->spec.size, 7u);
}

TEST(PrepareInstall, RefusalsAreReleasedAtOnceWithTheirBareText) {
  struct Case {
    const char* why;
    std::optional<std::string> executable;
    // Runs on the finished offer, so a case can break one manifest field and leave the rest as
    // served.
    std::function<void(CheckResult&)> spoil;  // none: the offer as served
    std::string refusal;
  };
  // In the second path the escape ends at `n`, which is no hex digit, giving the single byte 0xE9.
  // UTF-8 needs continuation bytes after it and `n` is not one. The case with `MacOS/Tarnwick`
  // differs from the good path only in a capital, so the executable's name is compared with case.
  // The last case has a good path and offers 1.4.0 while its manifest says 1.5.0.
  const std::vector<Case> cases = {
      {"the system cannot say where the executable is", std::nullopt, nullptr,
       "Cannot identify the running app."},
      {"a path that is not UTF-8",
       std::string("/Users/d\xe9na/Tarnwick.app/Contents/MacOS/tarnwick"), nullptr,
       "Unsupported application path."},
      {"a user folder named with an apostrophe",
       std::string("/Users/o'neil/Applications/Tarnwick.app/Contents/MacOS/tarnwick"), nullptr,
       kNotNormallyNamed},
      {"a dollar sign in a folder name",
       std::string("/Users/dana/$HOME/Tarnwick.app/Contents/MacOS/tarnwick"), nullptr,
       kNotNormallyNamed},
      {"a line feed in a folder name",
       std::string("/Users/dana/a\nb/Tarnwick.app/Contents/MacOS/tarnwick"), nullptr,
       kNotNormallyNamed},
      {"a backtick in a folder name",
       std::string("/Users/dana/`x`/Tarnwick.app/Contents/MacOS/tarnwick"), nullptr,
       kNotNormallyNamed},
      {"an executable with another name",
       std::string("/Users/dana/Applications/Tarnwick.app/Contents/MacOS/Tarnwick"), nullptr,
       kNotNormallyNamed},
      {"not inside a bundle at all", std::string("/usr/local/bin/tarnwick"), nullptr,
       kNotNormallyNamed},
      {"this test program, as the system names it", platform::running_executable_path(), nullptr,
       kNotNormallyNamed},
      {"a manifest refused when checked again", std::string(kInstalledExecutable),
       [](CheckResult& c) { c.manifest["current"]["version"] = "1.5.0"; },
       "Updater manifest and current build disagree."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const SigningChannel signer;
    CheckResult offer = update_offer(signer, "1.4.0", "archive");
    if (c.spoil) c.spoil(offer);
    platform::window_shell::FakeAppHandle app;
    auto queue = std::make_shared<core::CoreQueue>(core::kCoreQueueCapacity);
    const core::CoreHandle core(queue);
    // Only the channel and the executable's path are set. A refusal therefore has to come before
    // the pool, the download client or the inspections are needed.
    InstallEnvironment environment;
    environment.channel = signer.channel;
    environment.executable_path = [&] { return c.executable; };

    auto outcome = install(offer, app, core, 42, environment);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), c.refusal);
    // This does not wait, so the release must already be queued when `install` returns.
    auto message = queue->try_receive();
    ASSERT_TRUE(message.has_value());
    const auto* release = std::get_if<core::msg::UpdaterRelease>(&*message);
    ASSERT_NE(release, nullptr);
    EXPECT_EQ(release->generation, 42u);
    EXPECT_EQ(release->problem, c.refusal);  // no suffix
    // Exactly one message per refusal: a second release for generation 42 would be found here.
    EXPECT_FALSE(queue->try_receive().has_value());
  }
}

}  // namespace
}  // namespace tarnwick::updater
