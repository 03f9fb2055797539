// Whole installations: the real core actor, the offer's archive served by a loopback HTTPS
// server, the real inspection with fake signing tools, and a temporary installed
// "Tarnwick.app" that the real replacement swaps. Only the restart is a seam.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/actor/loop/running_core_fixture.hpp"
#include "platform/window_shell/fake_app_handle.hpp"
#include "src/capture/capture_session.hpp"
#include "src/persistence/domain_dir.hpp"
#include "src/persistence/store_worker.hpp"
#include "src/updater/install.hpp"
#include "src/updater/replace_bundle.hpp"
#include "src/updater/test_bundle.hpp"
#include "support/test_folder.hpp"
#include "tests/https/test_https_server.hpp"
#include "tests/update_install/offered_build.hpp"
#include "tests/update_install/update_offer.hpp"

namespace tarnwick::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::channel_executable;
using testing::offered_archive;
using testing::SigningChannel;

constexpr const char* kBusy = "Tarnwick is busy or data is not durable. Try the update later.";
// Follows from update_offer() for version 1.4.0: beta/public/, the version, a hyphen and the first
// 12 characters of kBuildDigest (0123456789ab), then the disk image's name. A change there must be
// made here too.
const std::string kRecoveryUrl =
    "https://updates.tarnwick.test/beta/public/1.4.0-0123456789ab/Tarnwick_1.4.0_aarch64.dmg";

std::string read_file(const fs::path& path) {
  std::stringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

// One installation from end to end. Member order matters: app_dir and app are built from root and
// archive from signer, so those come first, and members are destroyed in reverse, so store_worker
// is joined while app, pool and root still exist.
struct WholeInstall {
  support::TestFolder root;
  fs::path app_dir = root.path() / "Applications" / "Tarnwick.app";
  SigningChannel signer;
  std::string archive = offered_archive(signer);
  tarnwick::testing::TestHttpsServer server{{"updates.tarnwick.test"}};
  support::BlockingPool pool{"install-test", 2};
  platform::window_shell::FakeAppHandle app{
      platform::window_shell::FakeShellOptions::with_folders(root.path() / "data", std::nullopt)};
  std::optional<std::jthread> store_worker;  // joined after the core has stopped
  core::testing::RunningCore core;
  std::uint64_t generation = 0;
  InstallEnvironment environment;
  std::vector<fs::path> restarts;
  std::optional<bool> committed_at_restart;

  WholeInstall() {
    testing::install_running_build(app_dir, signer);

    const core::CoreHandle& handle = *core.handle;
    const support::WallInstant now{std::chrono::hours(480'000)};
    // Walks the core to an accepted update: the first poll yields a generation, the report under
    // it makes 1.4.0 available, the action accepts it, and the second poll yields the generation
    // that install() is given.
    auto check = handle.updater_poll(now).value_or(std::nullopt);
    handle.updater_report(check->generation, core::updater::Available{"1.4.0"});
    EXPECT_EQ(handle.update_action(check->generation, true), true);
    generation = handle.updater_poll(now).value_or(std::nullopt)->generation;

    auto answer = tarnwick::testing::ScriptedAnswer::with_status(200, {}, archive);
    server.answer(answer);

    environment = testing::loopback_installation(signer, pool, app_dir, root.path() / "tools",
                                                 server.client_settings());
    // The lambda captures this, so a rig must stay where it was built. It returns instead of
    // restarting, and notes how the core behaves at that very moment.
    environment.restart = [this](platform::window_shell::AppHandle&, const fs::path& executable) {
      restarts.push_back(executable);
      // A committed core drops new work unanswered.
      committed_at_restart = !core.handle->show_toast(core::ToastRequest{}).has_value();
    };
  }

  // The storage worker serves the store port, so the durability request is answered.
  void start_storage_worker() {
    // ASSERT_TRUE leaves only this function, not the calling test: without a folder no worker
    // starts and store_worker stays empty.
    auto dir = persistence::DomainDir::resolve(app);
    ASSERT_TRUE(dir.has_value());
    persistence::StoreContext context;
    context.dir = std::move(dir).value();
    context.pool = &pool;
    store_worker.emplace(persistence::run_local_store,
                         persistence::StoreWorkerInputs{*core.handle, core.ports.store, context});
  }

  Verified<> install_offer() {
    // The offer is built from the same archive bytes the server answers with, so the size and
    // digest in its manifest match the download.
    return install(testing::update_offer(signer, "1.4.0", archive), app, *core.handle, generation,
                   environment);
  }

  // The update problem the core recorded; none when there is none.
  std::optional<std::string> update_problem() {
    auto snapshot = core.handle->snapshot();
    for (const core::HealthEntry& entry : snapshot->health) {
      if (entry.kind == core::HealthKind::UpdaterFailed) return entry.message;
    }
    return std::nullopt;
  }

  ~WholeInstall() { core.stop(); }
};

TEST(WholeInstall, ReplacesTheBundleReinspectsItAndRestartsWhileTheCoreStaysCommitted) {
  WholeInstall rig;
  rig.start_storage_worker();
  auto outcome = rig.install_offer();
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(rig.restarts, std::vector<fs::path>{rig.app_dir / "Contents/MacOS/tarnwick"});
  // Still empty, and so unequal to true, if the restart never ran.
  EXPECT_EQ(rig.committed_at_restart, true);
  EXPECT_EQ(read_file(rig.app_dir / "Contents/MacOS/tarnwick"),
            channel_executable(rig.signer, "new code"));
  EXPECT_NE(read_file(rig.app_dir / "Contents/Info.plist").find("1.4.0"), std::string::npos);
  // Nothing but the bundle is left beside it.
  std::vector<fs::path> beside;
  for (const auto& entry : fs::directory_iterator(rig.app_dir.parent_path())) {
    beside.push_back(entry.path());
  }
  // Compares the whole listing, so a leftover download, unpacking folder or old bundle would show
  // as a further entry.
  EXPECT_EQ(beside, std::vector<fs::path>{rig.app_dir});
  EXPECT_EQ(rig.update_problem(), std::nullopt);  // success sends the core nothing
  const auto requests = rig.server.requests();
  // Fatal, because requests[0] is read next; the archive must have been fetched in a single
  // request.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("User-Agent"), kUpdaterUserAgent);
}

// Each row breaks the installation in another way, in a fresh rig, and expects the recorded
// problem, no restart, and a core that takes work again.
TEST(WholeInstall, FailuresAfterThePreparationAreReleasedWithTheBundlesStanding) {
  struct Case {
    const char* why;
    // The second parameter is storage owned by the loop, so a guard taken in here is still held
    // while install_offer() runs.
    std::function<void(WholeInstall&, std::optional<capture::InFlightGuard>&)> arrange;
    std::string text;
    bool commit_asked;  // whether the core was asked to commit
  };
  const std::vector<Case> cases = {
      {"a capture holds the single-flight slot: the core is never asked to commit",
       [](WholeInstall& rig, std::optional<capture::InFlightGuard>& capture) {
         auto session = std::make_shared<capture::CaptureSession>(
             nullptr, capture::StagingArea(rig.root.path() / "staging"), nullptr, nullptr);
         auto guard = session->in_flight->begin();
         ASSERT_TRUE(guard);
         capture.emplace(std::move(*guard));
         rig.app.manage(std::move(session));
       },
       "A capture or adoption is active. Try the update later. App directory present. "
       "Reinstall " +
           kRecoveryUrl + ". No recovery was attempted.",
       false},
      {"the core never answers the commit: its durability request is never served",
       [](WholeInstall& rig, std::optional<capture::InFlightGuard>&) {
         // No storage worker runs in this case, so the commit can only time out; 300 ms replaces
         // the ten seconds of production.
         rig.environment.commit_bound = 300ms;
       },
       std::string(kBusy) + " App directory present. Reinstall " + kRecoveryUrl +
           ". No recovery was attempted.",
       true},
      {"the download client cannot be built",
       [](WholeInstall& rig, std::optional<capture::InFlightGuard>&) {
         // Not a loopback address, so building the client fails. That happens before the commit,
         // hence commit_asked is false and the bundle stays untouched.
         rig.environment.download_client.loopback = platform::LoopbackConnect{"192.0.2.1", 443};
       },
       "Cannot prepare updater download. App directory present. Reinstall " + kRecoveryUrl +
           ". No recovery was attempted.",
       false},
      {"the inspection of the installed bundle fails as a job, after the replacement",
       [](WholeInstall& rig, std::optional<capture::InFlightGuard>&) {
         // The worker must run here, or the commit would time out before the replacement is
         // reached.
         rig.start_storage_worker();
         // Throws instead of returning an error, so this covers a job that breaks off, not one
         // that reports a bad bundle. The bundle was already swapped, so the text says present.
         rig.environment.inspect_app = [](const fs::path&) -> Verified<Identity> {
           throw std::runtime_error("inspection tool crashed");
         };
       },
       "Installed inspection was interrupted. App directory present. Reinstall " + kRecoveryUrl +
           ". No recovery was attempted.",
       true},
      {"a replacement that failed and left no bundle folder",
       [](WholeInstall& rig, std::optional<capture::InFlightGuard>&) {
         rig.start_storage_worker();
         // Deletes the bundle before reporting failure, so the message must say absent: the text
         // follows the disk, not the outcome alone.
         rig.environment.replace_bundle = [](std::string_view, const fs::path& app_dir) {
           fs::remove_all(app_dir);
           return false;
         };
       },
       "Installation failed. App directory absent. Reinstall " + kRecoveryUrl +
           ". No recovery was attempted.",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    WholeInstall rig;
    std::optional<capture::InFlightGuard> capture;
    c.arrange(rig, capture);
    const std::string installed_before = read_file(rig.app_dir / "Contents/MacOS/tarnwick");

    auto outcome = rig.install_offer();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(rig.update_problem(), c.text);
    EXPECT_TRUE(rig.restarts.empty());
    // Before the replacement the installed bundle is untouched, byte for byte.
    if (!c.commit_asked || c.text.starts_with(kBusy)) {
      // Holds for the first three rows: rows one and three never ask for the commit, and row two
      // asks but its text starts with kBusy. The last two rows have passed the commit, so the
      // bundle may have changed.
      EXPECT_EQ(read_file(rig.app_dir / "Contents/MacOS/tarnwick"), installed_before);
    }
    // After the release the core takes new work again.
    EXPECT_EQ(rig.core.handle->show_toast(core::ToastRequest{}), true);
    // With a worker running, the request is already taken from the port, so only the first three
    // rows can be checked. Their port holds a message in row two and none in rows one and three.
    if (!rig.store_worker) {
      EXPECT_EQ(rig.core.ports.store->try_receive().has_value(), c.commit_asked);
    }
  }
}

TEST(ReplaceBundle, SwapsInOneStepOrLeavesTheInstalledBundleAndNothingBeside) {
  struct Case {
    const char* why;
    std::function<std::string(const SigningChannel&)> archive;
    bool remove_installed_first;
    bool replaced;
  };
  const std::vector<Case> cases = {
      {"a verified archive", offered_archive, false, true},
      {"an archive the unpacking refuses",
       [](const SigningChannel&) {
         return RawTar().file("Other.app/Contents/Info.plist", "x").end().gzip();
       },
       false, false},
      {"no installed bundle to swap with", offered_archive, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    support::TestFolder root;
    const SigningChannel signer;
    const fs::path app_dir = root.path() / "Applications" / "Tarnwick.app";
    fs::create_directories(app_dir / "Contents/MacOS");
    std::ofstream(app_dir / "Contents/MacOS/tarnwick") << "old code";
    // Only the bundle goes; Applications stays, so the listing below still has a folder to read.
    if (c.remove_installed_first) fs::remove_all(app_dir);

    EXPECT_EQ(replace_bundle(c.archive(signer), app_dir), c.replaced);
    if (c.replaced) {
      EXPECT_EQ(read_file(app_dir / "Contents/MacOS/tarnwick"),
                channel_executable(signer, "new code"));
      EXPECT_NE(
          fs::status(app_dir / "Contents/MacOS/tarnwick").permissions() & fs::perms::owner_exec,
          fs::perms::none);
    } else if (!c.remove_installed_first) {
      EXPECT_EQ(read_file(app_dir / "Contents/MacOS/tarnwick"), "old code");
    }
    // No unpacking folder and no old bundle stay behind.
    std::vector<fs::path> beside;
    for (const auto& entry : fs::directory_iterator(app_dir.parent_path())) {
      beside.push_back(entry.path());
    }
    // With no bundle at the start the folder must end empty: a failed replacement may not leave a
    // new bundle there.
    EXPECT_EQ(beside,
              c.remove_installed_first ? std::vector<fs::path>{} : std::vector<fs::path>{app_dir});
  }
}

TEST(WholeInstall, ProductionBoundsTheCommitByTenSeconds) {
  support::BlockingPool pool{"bound-test", 1};
  // Checks the environment as well as the constant, since a case above shortens commit_bound and
  // would not notice a changed default.
  EXPECT_EQ(production_install_environment(UpdateChannel{}, pool).commit_bound, 10s);
  EXPECT_EQ(kCommitBound, 10s);
}

}  // namespace
}  // namespace tarnwick::updater
