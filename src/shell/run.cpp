#include "src/shell/run.hpp"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "platform/window_shell/exit_signals.hpp"
#include "src/exec/run.hpp"
#include "src/shell/command_dispatcher.hpp"
#include "src/shell/exit_handling.hpp"
#include "src/shell/lifecycle.hpp"
#include "src/shell/notify_send.hpp"
#include "src/shell/setup_sequence.hpp"
#include "src/windows/accessibility_display.hpp"
#include "src/windows/browse_seat.hpp"
#include "src/windows/hud_drag_probe.hpp"
#include "src/windows/hud_key_loss.hpp"
#include "src/windows/hud_panel.hpp"
#include "src/windows/onboarding_window.hpp"
#include "support/fatal.hpp"

namespace tarnwick::shell {
namespace {

namespace ws = platform::window_shell;
using namespace std::chrono_literals;

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;
// xdg-open hands the address over and ends; a handler that keeps it waiting longer is
// not waited for.
constexpr auto kOpenUrlDeadline = 5s;

struct ContextJob {
  const ContextBuilder* build;
  std::optional<support::Result<app_context::ApplicationContext, std::string>> result;
};

void* build_context_thread(void* argument) {
  auto* job = static_cast<ContextJob*>(argument);
  try {
    job->result.emplace((*job->build)());
  } catch (const std::exception& error) {
    job->result.emplace(support::unexpected(std::string(error.what())));
  } catch (...) {
    job->result.emplace(support::unexpected(std::string("an unknown exception")));
  }
  return nullptr;
}

}  // namespace

bool open_with_default_program(std::string_view url) {
  return exec::run_without_output("xdg-open", {url}, kOpenUrlDeadline).succeeded();
}

void assemble(ws::ShellBuilder& builder, EnvironmentMaker make_environment) {
  // Made now, so that the commands read the clock the setup gives the core.
  auto environment = std::make_shared<const SetupEnvironment>(make_environment());
  const char* path = std::getenv("PATH");
  builder.single_instance(lifecycle::on_second_instance)
      .plugin("positioner")
      .plugin("updater")
      .notifications(notify_send_sender(path ? path : "", exec::system_command_runner()))
      .global_shortcuts();
  builder.manage(windows::BrowseSeat{});
  CommandBodies bodies;
  register_commands(bodies, environment->clock);
  builder.invoke_handler(CommandDispatcher(std::move(bodies)).handler())
      .setup([environment](ws::AppHandle& app) -> ws::ShellResult {
        // Never destroyed: the process ends in the event loop with every task running.
        auto* tasks = new ProcessTasks();
        return run_setup(app, *environment, *tasks);
      })
      .on_webview_event([](ws::AppHandle&, const ws::WebviewEvent& event) {
        windows::hud_window::handle_webview_event(event);
      })
      .on_page_load([](ws::AppHandle& app, const ws::PageLoadEvent& event) {
        windows::accessibility_display::on_page_load(app, event);
        windows::hud_window::on_page_load(event);
      })
      .on_window_event([clock = environment->clock](ws::AppHandle& app,
                                                    const ws::WindowEvent& event) {
        // Every ordinary window is only hidden; the onboarding window's own handler runs
        // as well.
        lifecycle::handle_window_event(app, event, windows::hud_window::take_key_for_visible_hud);
        windows::onboarding_window::handle_window_event(app, event, clock);
      });
}

app_context::ApplicationContext context_on_large_stack(const ContextBuilder& build_context) {
  ContextJob job{&build_context, std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStackBytes);
  pthread_t thread;
  const int started = pthread_create(&thread, &attributes, build_context_thread, &job);
  pthread_attr_destroy(&attributes);
  if (started != 0) support::fatal("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  if (!job.result || !job.result->has_value()) {
    const std::string why = job.result ? job.result->error() : "no context was returned";
    std::fprintf(stderr, "tarnwick: the generated application context failed during creation: %s\n",
                 why.c_str());
    std::fflush(stderr);
    std::fflush(stdout);
    ::_exit(101);
  }
  return std::move(*job.result).value();
}

void run(app_context::AssetTable assets, EnvironmentMaker environment) {
  // Before the first thread, so that only the watcher takes them.
  ws::block_exit_signals();
  ws::ShellBuilder builder;
  assemble(builder, std::move(environment));
  // Lives as long as the process: run() never returns.
  const app_context::ApplicationContext context =
      context_on_large_stack([assets] { return app_context::build_context(assets); });

  ws::LoopbackOptions options;
  options.exit_on_signals = true;
  std::error_code ec;
  options.launch_cwd = std::filesystem::current_path(ec).string();
  options.url_opener = open_with_default_program;
  auto built = builder.build(context.shell_context(), std::move(options));
  // Folders this run cannot use are no failure here (the run goes without them); what is
  // left (the loopback server, the menu-bar item) ends the launch with its reason.
  if (!built) support::exit_with_message(1, "building the application failed: " + built.error());
  if (auto* handed = std::get_if<ws::SingleInstanceGuard::HandedOff>(&*built)) {
    if (handed->reply.empty()) {
      support::diag("the running Tarnwick answered this launch without its launcher line");
    }
    std::fputs(handed->reply.c_str(), stdout);
    std::fflush(stdout);
    ::_exit(0);
  }
  if (auto* silent = std::get_if<ws::SingleInstanceGuard::NotAnswering>(&*built)) {
    support::diag(silent->unreachable
                      ? "Another Tarnwick holds the data folder and has left no way to reach it "
                        "(it takes no launches, or could not record where it takes them, as on "
                        "a full disk), so this one did not start. Quit it, then start Tarnwick "
                        "again."
                      : "Another Tarnwick holds the data folder and is not answering, so this "
                        "one did not start. Wait until it responds or quit it, then start "
                        "Tarnwick again.");
    std::fflush(stderr);
    ::_exit(1);
  }
  auto& shell = *std::get<std::unique_ptr<ws::LoopbackShell>>(*built);
  const int code = shell.run(on_run_event);
  std::fflush(stdout);
  std::fflush(stderr);
  // The command threads and whatever they wait on end with the process.
  ::_exit(code);
}

}  // namespace tarnwick::shell
