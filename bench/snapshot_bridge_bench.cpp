// The snapshot bridge end to end: a snapshot with 500 listed sessions is published to the
// cell, and the time runs until each of three WebSocket clients connected to the
// loopback shell as three windows has received it as "state-snapshot". Beside it, in the
// same run, the time to serialise that snapshot alone; the ratio of the two is printed.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratio_reporter.hpp"
#include "bench/session_rows.hpp"
#include "core/actor/loop/snapshot_cell.hpp"
#include "platform/window_shell/loopback_shell.hpp"
#include "src/app_context/window_capabilities.hpp"
#include "src/shell/snapshot_bridge.hpp"
#include "support/fatal.hpp"
#include "support/json.hpp"
#include "support/json_write.hpp"

namespace {

namespace ws = tarnwick::platform::window_shell;
namespace beast = boost::beast;
namespace net = boost::asio;
using tarnwick::core::AppSnapshot;
using tarnwick::core::SnapshotCell;
using tarnwick::support::Json;

constexpr int kSessions = 500;
// Windows whose pages may listen to events.
constexpr const char* kWindows[] = {"hud", "settings", "toast"};

AppSnapshot snapshot_of_500_sessions(std::uint64_t revision) {
  AppSnapshot snapshot;
  snapshot.revision = revision;
  for (int n = 0; n < kSessions; ++n) snapshot.sessions.push_back(tarnwick::bench::session_row(n));
  return snapshot;
}

// A page of one window, connected with its token and listening to "state-snapshot".
class PageClient {
 public:
  PageClient(net::io_context& io, std::uint16_t port, const std::string& url) : ws_(io) {
    const std::string host = fmt::format("127.0.0.1:{}", port);
    ws_.next_layer().connect({net::ip::make_address("127.0.0.1"), port});
    ws_.set_option(beast::websocket::stream_base::decorator(
        [origin = "http://" + host](beast::websocket::request_type& request) {
          request.set(beast::http::field::origin, origin);
        }));
    ws_.handshake(host, "/_tarnwick/bridge");
    const std::string token = url.substr(url.find("token=") + 6, 32);
    send(Json::object({{"type", "hello"}, {"token", token}}));
    receive();  // the page's start message
    send(Json::object({{"type", "invoke"},
                       {"id", 1},
                       {"cmd", "plugin:event|listen"},
                       {"args", Json::object({{"event", "state-snapshot"}})}}));
    receive();  // the subscription's reply
  }

  // Reads messages until the snapshot of `revision` has come.
  void receive_revision(std::uint64_t revision) {
    const std::string mark = fmt::format("\"revision\":{},", revision);
    while (receive().substr(0, 96).find(mark) == std::string::npos) {
    }
  }

 private:
  void send(const Json& message) {
    ws_.write(net::buffer(tarnwick::support::to_compact_json(message)));
  }
  std::string receive() {
    buffer_.clear();
    ws_.read(buffer_);
    return beast::buffers_to_string(buffer_.data());
  }

  beast::websocket::stream<net::ip::tcp::socket> ws_;
  beast::flat_buffer buffer_;
};

// The loopback shell with three windows, its event loop and the bridge on threads of
// their own, and a client for each window.
class BridgeRig {
 public:
  BridgeRig() : cell_(std::make_shared<SnapshotCell>(snapshot_of_500_sessions(0))) {
    root_ = std::filesystem::temp_directory_path() /
            fmt::format("tarnwick-bridge-bench-{}", ::getpid());
    std::filesystem::create_directories(root_ / "home");
    ws::ShellContext context;
    context.package = {"Tarnwick", "bench"};
    context.assets = std::make_shared<ws::FolderAssets>(root_);
    auto permissions = tarnwick::app_context::build_permission_authority();
    if (!permissions) tarnwick::support::fatal(permissions.error());
    context.permissions = *permissions;
    for (const char* label : kWindows) {
      ws::WindowConfig window;
      window.label = label;
      context.windows.push_back(window);
    }
    ws::LoopbackOptions options;
    options.folders =
        ws::FolderEnvironment{std::nullopt, std::nullopt, std::nullopt, (root_ / "home").string()};
    options.single_instance = false;
    window_lines_ = std::fopen("/dev/null", "w");
    options.window_lines = window_lines_;
    auto built = ws::LoopbackShell::build(std::move(context), {}, std::move(options));
    if (!built) tarnwick::support::fatal("the loopback shell: " + built.error());
    shell_ = std::move(std::get<std::unique_ptr<ws::LoopbackShell>>(*built));
    loop_ = std::thread([this] { shell_->run(nullptr); });
    bridge_ = std::jthread(tarnwick::shell::bridge_snapshots, std::ref(*shell_), cell_);
    for (const char* label : kWindows) {
      clients_.push_back(
          std::make_unique<PageClient>(io_, shell_->port(), shell_->window_url(label).value()));
    }
  }
  ~BridgeRig() {
    clients_.clear();
    cell_->close();
    bridge_.join();
    shell_->request_exit(0);
    loop_.join();
    shell_.reset();
    std::fclose(window_lines_);
    std::filesystem::remove_all(root_);
  }

  // Publishes the next revision and waits until every client has it.
  void publish_and_receive(AppSnapshot& snapshot) {
    ++snapshot.revision;
    cell_->publish(snapshot);
    for (auto& client : clients_) client->receive_revision(snapshot.revision);
  }

 private:
  std::filesystem::path root_;
  std::shared_ptr<SnapshotCell> cell_;
  std::FILE* window_lines_ = nullptr;
  std::unique_ptr<ws::LoopbackShell> shell_;
  std::thread loop_;
  std::jthread bridge_;
  net::io_context io_;
  std::vector<std::unique_ptr<PageClient>> clients_;
};

void BM_PublishToReceiptAtThreePages(benchmark::State& bench) {
  BridgeRig rig;
  AppSnapshot snapshot = snapshot_of_500_sessions(0);
  for (auto _ : bench) rig.publish_and_receive(snapshot);
}
BENCHMARK(BM_PublishToReceiptAtThreePages)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SerialiseSnapshot(benchmark::State& bench) {
  const AppSnapshot snapshot = snapshot_of_500_sessions(1);
  for (auto _ : bench) benchmark::DoNotOptimize(snapshot.to_compact_json());
}
BENCHMARK(BM_SerialiseSnapshot)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  tarnwick::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double delivered = reporter.real_time("BM_PublishToReceiptAtThreePages");
  const double serialised = reporter.real_time("BM_SerialiseSnapshot");
  if (delivered > 0 && serialised > 0) {
    fmt::print(
        "500-session snapshot: publish to receipt at three pages {:.3f} ms, serialising it "
        "alone {:.3f} ms, ratio delivery / serialisation: {:.2f}\n",
        delivered, serialised, delivered / serialised);
  }
  benchmark::Shutdown();
  return 0;
}
