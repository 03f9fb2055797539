// The application as the built program runs it, with every terminal lane scheduled as on
// macOS and a browser test answering what Linux cannot: the scans of iTerm2,
// Terminal.app, Ghostty, cmux and the detect-only lane, and the native permission
// probes. Both read the JSON file named by TARNWICK_TEST_LANES afresh on every call:
//   {"hold": ["iterm2", ...],
//    "permissions": {"0": {"inspect": -1744, "request": -1743}, ...}}
// A scan of a transport listed in "hold" waits until the test takes it off the list,
// then answers; every scan answers with no sessions. "permissions" gives, by
// requirement index, the Apple Events statuses the probes answer (for Accessibility and
// event posting 0 is granted, anything else is not); an index or a call without one
// answers as Linux does.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <stop_token>
#include <string>
#include <thread>

#include "core/model/sessions/scan_result.hpp"
#include "core/model/sessions/transport.hpp"
#include "src/app_context/asset_table.hpp"
#include "src/permissions/mac_tcc_backend.hpp"
#include "src/shell/run.hpp"
#include "src/shell/setup_sequence.hpp"
#include "support/clock.hpp"

namespace {

namespace tcc = tarnwick::permissions::terminal_tcc;
using tarnwick::core::Transport;

nlohmann::json read_control(const std::string& path) {
  std::ifstream file(path);
  // A file the test is rewriting at this moment reads as no answers at all.
  nlohmann::json control = nlohmann::json::parse(file, nullptr, false);
  return control.is_object() ? control : nlohmann::json::object();
}

std::string transport_name(Transport transport) {
  switch (transport) {
    case Transport::Iterm2:
      return "iterm2";
    case Transport::AppleTerminal:
      return "appleTerminal";
    case Transport::Ghostty:
      return "ghostty";
    case Transport::Cmux:
      return "cmux";
    case Transport::DetectOnly:
      return "detectOnly";
    default:
      return "other";
  }
}

bool held(const std::string& path, Transport transport) {
  const nlohmann::json hold = read_control(path).value("hold", nlohmann::json::array());
  if (!hold.is_array()) return false;
  for (const auto& name : hold) {
    if (name == transport_name(transport)) return true;
  }
  return false;
}

class ControlledTccBackend final : public tcc::TccBackend {
 public:
  explicit ControlledTccBackend(std::string path) : path_(std::move(path)) {}

  tcc::TccAnswer inspect(std::size_t index) const override {
    return answer(index, "inspect", &tcc::TccBackend::inspect);
  }
  tcc::TccAnswer request_on_worker(std::size_t index) const override {
    return answer(index, "request", &tcc::TccBackend::request_on_worker);
  }

 private:
  tcc::TccAnswer answer(std::size_t index, const char* call,
                        tcc::TccAnswer (tcc::TccBackend::*linux)(std::size_t) const) const {
    const nlohmann::json permissions =
        read_control(path_).value("permissions", nlohmann::json::object());
    const std::string key = std::to_string(index);
    if (!permissions.is_object() || !permissions.contains(key) || !permissions[key].is_object() ||
        !permissions[key].contains(call) || !permissions[key][call].is_number_integer()) {
      return (linux_.get()->*linux)(index);
    }
    const auto status = permissions[key][call].get<std::int32_t>();
    // Indexes 3 and 4 are yes/no checks.
    if (index >= 3) return {tcc::TccInspection::from_answer(status == 0), 0};
    return {tcc::TccInspection::from_apple_events(status), status};
  }

  std::string path_;
  std::shared_ptr<const tcc::MacTccBackend> linux_ = tcc::MacTccBackend::linux_defaults();
};

}  // namespace

int main() {
  tarnwick::shell::run(tarnwick::app_context::embedded_asset_table(), [] {
    auto environment = tarnwick::shell::SetupEnvironment::for_application();
    const char* control = std::getenv("TARNWICK_TEST_LANES");
    if (control == nullptr) return environment;
    const std::string path = control;
    environment.permissions = std::make_shared<ControlledTccBackend>(path);
    auto clock = environment.clock;
    tarnwick::shell::StandInScanLanes lanes;
    lanes.lanes = tarnwick::core::ScanLanes{true, true, true, true, true};
    lanes.serve =
        [path, clock](
            std::stop_token stop, Transport transport,
            tarnwick::transports::router::LaneReceiver<tarnwick::core::ScanRequest> requests,
            tarnwick::core::CoreHandle core) {
          while (auto request = requests.receive()) {
            while (held(path, transport)) {
              if (stop.stop_requested()) return;
              std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            tarnwick::core::ScanResult result;
            result.sessions = std::vector<tarnwick::core::SessionFact>{};
            result.observed_at = clock->now();
            result.epoch = request->epoch;
            result.transport = transport;
            result.socket_count = 1;
            core.report_scan_outcome(request->token, request->revision, std::move(result));
          }
        };
    environment.stand_in_scan_lanes = std::move(lanes);
    return environment;
  });
}
