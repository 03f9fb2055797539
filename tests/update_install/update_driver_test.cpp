// The update check against a loopback HTTPS server that answers as the channel would,
// with the URL exactly as a build forms it, and the update driver against the real core.

#include "src/updater/update_driver.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "core/actor/loop/running_core_fixture.hpp"
#include "platform/window_shell/fake_app_handle.hpp"
#include "src/capture/capture_session.hpp"
#include "src/commands/update_action.hpp"
#include "src/persistence/domain_dir.hpp"
#include "src/persistence/store_worker.hpp"
#include "src/shell/command_dispatcher.hpp"
#include "support/test_folder.hpp"
#include "tests/https/test_https_server.hpp"
#include "tests/terminal_fakes/scripted_core.hpp"
#include "tests/update_install/offered_build.hpp"
#include "tests/update_install/update_offer.hpp"

namespace tarnwick::updater {
namespace {

using namespace std::chrono_literals;
using tarnwick::testing::ScriptedAnswer;
using tarnwick::testing::TestHttpsServer;
using testing::SigningChannel;

// The one text for failures of transport, status, size, JSON or a missing platform entry. Refusals
// with a more specific cause keep their own text, as the cases below show.
constexpr const char* kCheckFailedText = "Update check failed; capture and Drop remain available.";

// Waits up to 10 s for `holds`; whether it came to hold.
template <typename Predicate>
bool eventually(Predicate holds) {
  // A steady clock, so that setting the system time during a test neither cuts the wait short nor
  // stretches it.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!holds()) {
    // The deadline is looked at only after `holds` has just failed, so the predicate runs at least
    // once and a late success still counts.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// The test channel's server, the running build 1.0.0, and a driver environment whose
// client reaches the server.
struct CheckRig {
  SigningChannel signer;
  TestHttpsServer server{{testing::kOfferHost}};
  platform::window_shell::FakeAppHandle app;
  UpdateDriverEnvironment environment;

  // The seam changes only the certificate file and the connect target; every other setting passes
  // through as the caller made it. It holds its own copy of the server's settings, so it can be
  // called from the driver's thread.
  CheckRig() {
    environment.install.channel = signer.channel;
    const platform::HttpsClientSettings loopback = server.client_settings();
    environment.client_seams = [loopback](platform::HttpsClientSettings settings) {
      settings.ca_file = loopback.ca_file;
      settings.loopback = loopback.loopback;
      return settings;
    };
  }

  // Built from the rig's own signer and fixed archive bytes, so two calls with one version give
  // equal manifests. The check test relies on this when it compares an offer with a freshly made
  // manifest.
  support::Json manifest(const std::string& version) const {
    return testing::update_offer(signer, version, "archive bytes").manifest;
  }
  // Adds one answer to the server's script. Answers are used up in the order they were added, one
  // for each request.
  void answer_manifest(const support::Json& manifest) {
    server.answer(
        ScriptedAnswer::with_status(200, {{"Content-Type", "application/json"}}, manifest.dump()));
  }
};

TEST(UpdateCheck, AnswersNoUpdateAnOfferOrOneFixedText) {
  struct Case {
    const char* why;
    // Runs before the check, and may queue answers, change the environment or both.
    std::function<void(CheckRig&)> arrange;
    std::optional<std::string> failure;  // none: the check succeeds
    std::optional<std::string> offered;  // the offered version on success
    // Zero means that the check must fail before it reaches the network.
    std::size_t requests;
  };
  // Versions are compared with the running 1.0.0: 1.0.1 is an offer, while 1.0.0 and 0.9.9 count
  // as a successful check without one. The remaining cases fail, and their texts tell a general
  // failure from a refused manifest, a bad endpoint and a client that could not be set up.
  const std::vector<Case> cases = {
      {"204: no update", [](CheckRig& rig) { rig.server.answer(ScriptedAnswer::with_status(204)); },
       std::nullopt, std::nullopt, 1},
      {"a newer build", [](CheckRig& rig) { rig.answer_manifest(rig.manifest("1.0.1")); },
       std::nullopt, "1.0.1", 1},
      {"the running version again",
       [](CheckRig& rig) { rig.answer_manifest(rig.manifest("1.0.0")); }, std::nullopt,
       std::nullopt, 1},
      {"an older build", [](CheckRig& rig) { rig.answer_manifest(rig.manifest("0.9.9")); },
       std::nullopt, std::nullopt, 1},
      {"a redirect is not followed",
       [](CheckRig& rig) {
         // Two answers are queued on purpose. A client that followed the redirect would get the
         // second one, report 1.0.1 and leave two requests instead of one.
         rig.server.answer(ScriptedAnswer::with_status(
             302, {{"Location", "https://updates.tarnwick.test/elsewhere.json"}}));
         rig.answer_manifest(rig.manifest("1.0.1"));  // would be the redirect's answer
       },
       kCheckFailedText, std::nullopt, 1},
      {"a server error", [](CheckRig& rig) { rig.server.answer(ScriptedAnswer::with_status(500)); },
       kCheckFailedText, std::nullopt, 1},
      {"a body that is not JSON",
       [](CheckRig& rig) {
         rig.server.answer(ScriptedAnswer::with_status(200, {}, "{\"version\""));
       },
       kCheckFailedText, std::nullopt, 1},
      {"a newer manifest without the platform entry",
       [](CheckRig& rig) {
         support::Json manifest = rig.manifest("1.0.1");
         manifest["platforms"].erase("darwin-aarch64");
         rig.answer_manifest(manifest);
       },
       kCheckFailedText, std::nullopt, 1},
      {"a manifest over 1 MiB",
       [](CheckRig& rig) {
         support::Json manifest = rig.manifest("1.0.1");
         // The padding alone is as long as the limit, so the quotes and the other fields push the
         // body over it. The manifest is otherwise valid, which leaves its size as the only reason
         // to fail.
         manifest["padding"] = std::string(kMaxManifestBytes, 'x');
         rig.answer_manifest(manifest);
       },
       kCheckFailedText, std::nullopt, 1},
      {"a server that accepts and never answers",
       [](CheckRig& rig) {
         // Shortened from the production 10 s so that the case ends quickly; the silent server
         // would otherwise hold the check for the full time.
         rig.environment.check_timeout = 300ms;
         ScriptedAnswer silent;
         silent.never_answer = true;
         rig.server.answer(silent);
       },
       kCheckFailedText, std::nullopt, 1},
      {"a newer manifest that validate_manifest refuses",
       [](CheckRig& rig) {
         // Unlike the missing platform entry, this refusal comes through with the text of
         // `validate_manifest` itself.
         support::Json manifest = rig.manifest("1.0.1");
         manifest["current"].erase("sha256");
         rig.answer_manifest(manifest);
       },
       "Missing build digest.", std::nullopt, 1},
      {"a channel host that makes no valid URL",
       [](CheckRig& rig) { rig.environment.install.channel.host = "updates tarnwick.test"; },
       "Invalid updater endpoint.", std::nullopt, 0},
      {"a client that cannot be made",
       [](CheckRig& rig) {
         rig.environment.client_seams = [](platform::HttpsClientSettings settings) {
           settings.loopback = platform::LoopbackConnect{"192.0.2.1", 443};
           return settings;
         };
       },
       "Cannot prepare updater check.", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // A new rig for each case, so neither unused answers nor counted requests carry over to the
    // next one.
    CheckRig rig;
    c.arrange(rig);
    auto outcome = check(rig.app, rig.environment, {});
    if (c.failure) {
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error(), *c.failure);
    } else {
      ASSERT_TRUE(outcome) << outcome.error();
      // Success has two forms: an empty optional for no update and a filled one for an offer.
      // Comparing `has_value` first keeps the dereferences below valid.
      ASSERT_EQ(outcome->has_value(), c.offered.has_value());
      if (c.offered) {
        EXPECT_EQ((*outcome)->offered_version, *c.offered);
        EXPECT_EQ((*outcome)->manifest, rig.manifest(*c.offered));
      }
    }
    const auto requests = rig.server.requests();
    // The count is asserted before the loop, since with no requests the loop would pass without
    // checking anything.
    ASSERT_EQ(requests.size(), c.requests);
    for (const auto& request : requests) {
      EXPECT_EQ(request.method, "GET");
      EXPECT_EQ(request.target, "/beta/public/channel.json");
      EXPECT_EQ(request.header("Accept"), "application/json");
      EXPECT_EQ(request.header("User-Agent"), kUpdaterUserAgent);
    }
  }
}

TEST(UpdateCheck, ProductionSettingsAreFixed) {
  EXPECT_EQ(kCheckTimeout, 10s);
  EXPECT_EQ(kDriverCycle, 60s);
  EXPECT_EQ(UpdateDriverEnvironment{}.check_timeout, 10s);
  // No seam is set by default, so a default environment leaves the client's settings as production
  // makes them.
  EXPECT_FALSE(UpdateDriverEnvironment{}.client_seams);
  platform::HttpsClientSettings settings;
  // A value other than the expected one goes in, which shows that `configure_client` overwrites
  // the connect timeout with 5 s and does not merely keep what it was given.
  settings.connect_timeout = 1s;
  EXPECT_EQ(configure_client(settings).connect_timeout, 5s);
  EXPECT_EQ(endpoint(UpdateChannel{"updates.tarnwick.test", "", ""}),
            "https://updates.tarnwick.test/beta/public/channel.json");
}

// The driver on its own thread against the real core.
struct DriverRig : CheckRig {
  core::testing::RunningCore core;
  std::optional<std::jthread> driver;
  // Atomic because the driver's thread sets it while the test polls it.
  std::atomic<bool> ended{false};

  explicit DriverRig(core::CoreBoot boot = {}) : core(std::move(boot)) {}

  // Set up the environment and queue the answers before calling this: the new thread reads the
  // rig's members from then on.
  void start() {
    driver.emplace([this](std::stop_token stop) {
      drive(std::move(stop), app, *core.handle, core.snapshots, environment);
      // Set only after `drive` has returned, so a test can see that the driver ended by itself
      // without joining it.
      ended = true;
    });
  }
  std::shared_ptr<const core::AppSnapshot> snapshot() const { return core.snapshots->read().value; }
  std::optional<std::string> update_problem() const {
    // Holds the snapshot for the whole loop. Iterating over `snapshot()->health` directly could
    // leave the loop with a reference into a snapshot already freed.
    const auto current = snapshot();
    for (const core::HealthEntry& entry : current->health) {
      if (entry.kind == core::HealthKind::UpdaterFailed) return entry.message;
    }
    return std::nullopt;
  }
  ~DriverRig() {
    // `ended` is declared after `driver` and would be destroyed before it. Stopping and joining
    // here, in the destructor's body, ends the thread while `ended`, the core and the rig's base
    // are still alive.
    if (driver) driver->request_stop();
    driver.reset();
  }
};

TEST(UpdateDriver, FirstCycleChecksAtOnceAndAnOfferBecomesTheToast) {
  DriverRig rig;
  rig.answer_manifest(rig.manifest("1.0.1"));
  rig.environment.cycle = 1h;  // only publications may wake it
  rig.start();
  // With a cycle of one hour, an offer within the 10 s wait can only come from a check made when
  // the driver starts.
  ASSERT_TRUE(eventually([&] { return !rig.snapshot()->toasts.empty(); }));
  // A copy, because the snapshot returned by `snapshot()` is a temporary and may be gone after
  // this statement.
  const core::Toast toast = rig.snapshot()->toasts.front();
  EXPECT_EQ(toast.message, "Tarnwick 1.0.1 is available.");
  ASSERT_EQ(toast.actions.size(), 2u);
  EXPECT_EQ(toast.actions[0].label, "Install and Restart");
  EXPECT_EQ(toast.actions[1].label, "Later");
  EXPECT_EQ(rig.server.requests().size(), 1u);
  EXPECT_EQ(rig.update_problem(), std::nullopt);
}

// Each cycle tells the core whether the single-flight slot is held: while a capture
// holds it the offer stands without its toast, and the cycle after the slot is freed
// brings the toast.
TEST(UpdateDriver, EachCycleReportsWhetherTheSingleFlightSlotIsHeld) {
  DriverRig rig;
  support::TestFolder staging;
  auto session = std::make_shared<capture::CaptureSession>(
      nullptr, capture::StagingArea(staging.path() / "staging"), nullptr, nullptr);
  auto guard = session->in_flight->begin();
  ASSERT_TRUE(guard);
  // Moved into an optional so that the test can free the slot at a chosen moment with `reset()`
  // instead of at the end of the scope.
  std::optional<capture::InFlightGuard> capture(std::move(*guard));
  // Done before `start()`, so the slot is already held in the driver's first cycle.
  rig.app.manage(session);
  rig.answer_manifest(rig.manifest("1.0.1"));
  rig.environment.cycle = 20ms;
  rig.start();
  // Makes sure the check has reached the server before the pause begins; otherwise missing toasts
  // could just mean that nothing had been checked yet.
  ASSERT_TRUE(rig.server.wait_for_requests(1, 10s));
  // 200 ms at 20 ms a cycle leaves room for about ten cycles.
  std::this_thread::sleep_for(200ms);  // several cycles with the slot held
  EXPECT_TRUE(rig.snapshot()->toasts.empty());
  capture.reset();
  // No second manifest is queued: the toast comes from the offer already made, once a cycle
  // reports the slot free.
  ASSERT_TRUE(eventually([&] { return !rig.snapshot()->toasts.empty(); }));
  EXPECT_EQ(rig.snapshot()->toasts.front().message, "Tarnwick 1.0.1 is available.");
}

// The same failures as in the direct check, followed one step further: the text must arrive
// unchanged in the core's health entries.
TEST(UpdateDriver, CheckFailuresReachTheCoreAsTheUpdateProblem) {
  struct Case {
    const char* why;
    std::function<void(DriverRig&)> arrange;
    std::string problem;
  };
  const std::vector<Case> cases = {
      {"a redirect",
       [](DriverRig& rig) {
         rig.server.answer(ScriptedAnswer::with_status(302, {{"Location", "https://x.test/"}}));
       },
       kCheckFailedText},
      {"a manifest validate_manifest refuses",
       [](DriverRig& rig) {
         support::Json manifest = rig.manifest("1.0.1");
         manifest["current"].erase("sha256");
         rig.answer_manifest(manifest);
       },
       "Missing build digest."},
      {"no valid endpoint",
       [](DriverRig& rig) { rig.environment.install.channel.host = "bad host"; },
       "Invalid updater endpoint."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    DriverRig rig;
    c.arrange(rig);
    rig.start();
    ASSERT_TRUE(eventually([&] { return rig.update_problem().has_value(); }));
    EXPECT_EQ(rig.update_problem(), c.problem);
    // The problem has been published by now, so a toast from the same failed check would be
    // visible too.
    EXPECT_TRUE(rig.snapshot()->toasts.empty());  // no offer
  }
}

TEST(UpdateDriver, WithAutomaticChecksOffItCyclesWithoutTraffic) {
  core::CoreBoot boot;
  // The setting goes in with the core's boot state, before the driver exists, so not even the
  // first cycle may check.
  boot.settings.automatic_update_checks = false;
  DriverRig rig(std::move(boot));
  rig.environment.cycle = 20ms;
  std::atomic<int> polls{0};
  rig.environment.wall_clock = [&polls] {
    ++polls;
    return std::chrono::system_clock::now();
  };
  rig.start();
  ASSERT_TRUE(eventually([&] { return polls >= 5; }));  // it keeps cycling on its timer
  // Read after several cycles, so this covers the repeated ones as well as the first.
  EXPECT_TRUE(rig.server.requests().empty());
  EXPECT_EQ(rig.update_problem(), std::nullopt);
}

TEST(UpdateDriver, AnInstallWithoutItsCachedOfferIsReleasedAsExpired) {
  DriverRig rig;
  // The offer was accepted before this driver checked anything: it caches nothing.
  const core::CoreHandle& handle = *rig.core.handle;
  // Here the test plays the driver's part: it polls for work, reports an offer and accepts it. The
  // core is left with an install to hand out, while the driver started afterwards has never seen a
  // manifest.
  const support::WallInstant now = std::chrono::system_clock::now();
  // A failed call and a poll that yields no work both become an empty optional, so one assertion
  // covers the two.
  auto work = handle.updater_poll(now).value_or(std::nullopt);
  ASSERT_TRUE(work);
  // The report and the action carry the generation that the poll handed out, which ties the
  // acceptance to this offer.
  handle.updater_report(work->generation, core::updater::Available{"1.0.1"});
  ASSERT_EQ(handle.update_action(work->generation, true), true);
  rig.start();
  ASSERT_TRUE(eventually([&] { return rig.update_problem().has_value(); }));
  EXPECT_EQ(rig.update_problem(), "Updater offer expired.");
  // The driver neither downloads nor tries to fetch the lost offer again by a new check.
  EXPECT_TRUE(rig.server.requests().empty());
}

// Each recorded report as "{generation} {outcome}".
std::vector<std::string> described(const std::vector<core::msg::UpdaterReport>& reports) {
  std::vector<std::string> lines;
  for (const core::msg::UpdaterReport& report : reports) {
    // Stands for a report that is neither an offer nor a failure. An offer of 1.0.2 for generation
    // 2 gives "2 available 1.0.2".
    std::string outcome = "up to date";
    if (const auto* available = std::get_if<core::updater::Available>(&report.report)) {
      outcome = "available " + available->version;
    } else if (const auto* failed = std::get_if<core::updater::Failed>(&report.report)) {
      outcome = "failed " + failed->text;
    }
    lines.push_back(std::to_string(report.generation) + " " + outcome);
  }
  return lines;
}

// The driver keeps one offer: that of the latest check. An Install for the generation of
// an earlier offer finds it replaced or emptied by a later check, is released as expired,
// and downloads nothing. The real core never hands out such an Install, so a scripted
// core lists the work.
TEST(UpdateDriver, AnInstallOfAnOfferALaterCheckReplacedIsReleasedAsExpired) {
  using Kind = core::updater::Work::Kind;
  struct Case {
    const char* why;
    // Returns the answer instead of queuing it, so that the test can place it after the manifest
    // for the first check.
    std::function<ScriptedAnswer(CheckRig&)> second_answer;
    std::string second_report;
  };
  const std::vector<Case> cases = {
      {"a later offer replaced it",
       [](CheckRig& rig) {
         return ScriptedAnswer::with_status(200, {{"Content-Type", "application/json"}},
                                            rig.manifest("1.0.2").dump());
       },
       "2 available 1.0.2"},
      {"a later check found no update", [](CheckRig&) { return ScriptedAnswer::with_status(204); },
       "2 up to date"},
      {"a later check failed", [](CheckRig&) { return ScriptedAnswer::with_status(500); },
       std::string("2 failed ") + kCheckFailedText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    CheckRig rig;
    // The order matters: the manifest for 1.0.1 belongs to the check of generation 1 and the
    // case's own answer to that of generation 2.
    rig.answer_manifest(rig.manifest("1.0.1"));
    rig.server.answer(c.second_answer(rig));
    tarnwick::testing::ScriptedCore core;
    core.script([](auto& script) {
      // The install names generation 1 although generation 2 has been checked since. The driver
      // has to compare generations, not just see whether it holds some offer: in the first case it
      // does hold one, 1.0.2.
      script.update_work = {{Kind::Check, 1}, {Kind::Check, 2}, {Kind::Install, 1}};
    });
    const auto snapshots = std::make_shared<core::SnapshotCell>(core::AppSnapshot{});
    rig.environment.cycle = 10ms;  // nothing publishes here: the timer drives each cycle
    // Declared after the rig, the core and the cell, so if an assertion returns early the thread
    // is stopped and joined before they go.
    std::jthread driver([&](std::stop_token stop) {
      drive(std::move(stop), rig.app, core.handle(), snapshots, rig.environment);
    });
    ASSERT_TRUE(
        core.wait_until([](const auto& seen) { return !seen.update_releases.empty(); }, 10s));
    driver.request_stop();
    // Joined before the record is read, so nothing can be added to it while it is compared.
    driver.join();
    const auto seen = core.seen();
    // Both checks must be reported, in order. This shows that the second one had taken effect
    // before the install was refused.
    EXPECT_EQ(described(seen.update_reports),
              (std::vector<std::string>{"1 available 1.0.1", c.second_report}));
    ASSERT_EQ(seen.update_releases.size(), 1u);
    EXPECT_EQ(seen.update_releases[0].generation, 1u);
    EXPECT_EQ(seen.update_releases[0].problem, "Updater offer expired.");
    EXPECT_EQ(rig.server.requests().size(), 2u);  // the two checks, no download
  }
}

TEST(UpdateDriver, AStoppedCoreOrAClosedCellEndsTheDriverWithoutAReport) {
  for (const bool close_cell : {false, true}) {
    SCOPED_TRACE(close_cell ? "the snapshot cell closes" : "the core stops");
    DriverRig rig;
    rig.server.answer(ScriptedAnswer::with_status(204));
    // Long enough that the timer plays no part: only the stopped core or the closed cell can wake
    // the driver in time.
    rig.environment.cycle = 1h;
    rig.start();
    // The driver is past its first request before the core or the cell goes away, so the end is
    // not just a failed start.
    ASSERT_TRUE(rig.server.wait_for_requests(1, 10s));
    if (close_cell) {
      rig.core.snapshots->close();
    } else {
      rig.core.stop();
    }
    // The test has not asked the thread to stop at this point, so the driver must have ended on
    // its own.
    ASSERT_TRUE(eventually([&] { return rig.ended.load(); }));
    EXPECT_EQ(rig.server.requests().size(), 1u);
  }
}

// An offer taken up through the update_action command and installed whole: the real
// core and storage worker, the check and the archive from the loopback server, the real
// inspection with fake signing tools and the replacement of a temporary bundle. Only
// the restart is a seam; the process goes on, so the committed core's dropped poll is
// what ends the driver.
TEST(UpdateDriver, AnAcceptedOfferIsInstalledAndTheCommittedCoreEndsTheDriver) {
  namespace fs = std::filesystem;
  namespace ws = platform::window_shell;
  support::TestFolder root;
  const fs::path app_dir = root.path() / "Applications" / "Tarnwick.app";
  const SigningChannel signer;
  const std::string archive = testing::offered_archive(signer);
  TestHttpsServer server{{testing::kOfferHost}};
  support::BlockingPool pool{"driver-test", 2};

  // The command bodies are collected first, then moved into the dispatcher, whose handler goes
  // into the options the app is built from. A command registered after that would not reach the
  // app.
  shell::CommandBodies bodies;
  commands::register_update_action(bodies);
  ws::FakeShellOptions options = ws::FakeShellOptions::with_folders(root.path() / "data", {});
  options.hooks.invoke = shell::CommandDispatcher(std::move(bodies)).handler();
  ws::FakeAppHandle app(std::move(options));
  std::optional<std::jthread> store_worker;  // joined after the core has stopped
  core::testing::RunningCore core;
  app.manage(*core.handle);
  auto dir = persistence::DomainDir::resolve(app);
  ASSERT_TRUE(dir.has_value());
  persistence::StoreContext context;
  context.dir = std::move(dir).value();
  context.pool = &pool;
  store_worker.emplace(persistence::run_local_store,
                       persistence::StoreWorkerInputs{*core.handle, core.ports.store, context});

  // The old build has to be on disk before the install. Its executable differs from the offered
  // one in its leading text, "old code" against "new code", which makes the replacement visible
  // below.
  testing::install_running_build(app_dir, signer);

  // The manifest answers the check and the raw archive answers the download, in that order. The
  // manifest is made from these same archive bytes, so its digest and size match what is
  // downloaded.
  server.answer(ScriptedAnswer::with_status(
      200, {}, testing::update_offer(signer, "1.4.0", archive).manifest.dump()));
  server.answer(ScriptedAnswer::with_status(200, {}, archive));

  UpdateDriverEnvironment environment;
  environment.cycle = 1h;  // only publications wake it
  const platform::HttpsClientSettings loopback = server.client_settings();
  // Serves the check's client only. The download has settings of its own, which is why
  // `loopback_installation` below is given the loopback settings too.
  environment.client_seams = [loopback](platform::HttpsClientSettings settings) {
    settings.ca_file = loopback.ca_file;
    settings.loopback = loopback.loopback;
    return settings;
  };
  environment.install =
      testing::loopback_installation(signer, pool, app_dir, root.path() / "tools", loopback);
  std::atomic<int> restarts{0};
  // Only counts the call and returns, so the test's process lives on to look at the replaced
  // bundle.
  environment.install.restart = [&restarts](ws::AppHandle&, const fs::path&) { ++restarts; };

  std::atomic<bool> ended{false};
  std::jthread driver([&](std::stop_token stop) {
    drive(std::move(stop), app, *core.handle, core.snapshots, environment);
    ended = true;
  });

  // The check's offer becomes the toast; its Install button answers through the command.
  std::uint64_t offer_id = 0;
  ASSERT_TRUE(eventually([&] {
    const auto snapshot = core.snapshots->read().value;
    if (snapshot->toasts.empty()) return false;
    const auto& kind = snapshot->toasts.front().actions.front().kind.value;
    // Taken from the button itself, as the toast window would do. `std::get` throws if the first
    // action is not the install button, so a changed order of the buttons fails here.
    offer_id = std::get<core::ToastActionKind::InstallUpdate>(kind).offer_id;
    return true;
  }));
  // True means that the core took the acceptance; the installation itself then runs on the
  // driver's side, so its result is waited for separately.
  EXPECT_EQ(app.invoke_and_wait("toast", "update_action",
                                support::Json::object({{"offerId", offer_id}, {"install", true}})),
            ws::InvokeResult::resolved(true));
  // The restart comes last, so once it has been counted the new bundle is in place and can be
  // read.
  ASSERT_TRUE(eventually([&] { return restarts.load() == 1; }));
  std::stringstream installed;
  installed << std::ifstream(app_dir / "Contents/MacOS/tarnwick", std::ios::binary).rdbuf();
  // The markers contain zero bytes, so whole strings are compared, read in binary; a comparison of
  // C strings would stop at the first marker.
  EXPECT_EQ(installed.str(), testing::channel_executable(signer, "new code"));
  // One request for the manifest and one for the archive: accepting the offer does not fetch the
  // manifest again.
  EXPECT_EQ(server.requests().size(), 2u);

  // The core published while the installation ran, so the driver polls again at once;
  // the committed core drops the poll and the driver ends on its own, with the core
  // still committed.
  EXPECT_TRUE(eventually([&] { return ended.load(); }));
  EXPECT_FALSE(core.handle->show_toast(core::ToastRequest{}).has_value());
  driver.join();
  // Stopped by hand before the scope ends, so that the storage worker, joined later by its
  // destructor, finds a stopped core.
  core.stop();
}

}  // namespace
}  // namespace tarnwick::updater
