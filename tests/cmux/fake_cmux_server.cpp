// A stand-in for the cmux application's control socket, for the cmux adapter's tests.
// A test copies it (not links: the peer check reads /proc/<pid>/exe, which resolves
// links) to <folder>/cmux.app/Contents/MacOS/cmux and starts it as
//   cmux SOCKET SCENARIO LOG
// It listens on SOCKET (mode 0600), writes LOG.ready once it accepts connections, and
// answers one newline-framed JSON request per connection from the SCENARIO file, read
// afresh for every request (fake_cmux.hpp describes the scenario). Every request line
// is appended to LOG; the surface last focused is written to LOG.focus. Terminal
// surfaces are tmux panes of the scenario's tmux server, so ttys, pastes, keys and
// screen text are real. It runs until it is signalled.

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "src/exec/run.hpp"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void append_line(const std::string& path, const std::string& line) {
  std::ofstream(path, std::ios::app | std::ios::binary) << line << '\n';
}

// tmux on the scenario's server; what it printed, without the final newline.
std::string tmux(const json& scenario, std::vector<std::string> command) {
  std::vector<std::string> args = {"-f", "/dev/null", "-S",
                                   scenario.value("/tmux/socket"_json_pointer, std::string())};
  args.insert(args.end(), command.begin(), command.end());
  tarnwick::exec::Bounded run = tarnwick::exec::run("tmux", args, std::nullopt, 20s);
  std::string out = run.stdout;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Every surface of the scenario with its workspace id.
template <typename Visit>
void each_surface(const json& scenario, Visit visit) {
  for (const auto& window : scenario.value("windows", json::array())) {
    for (const auto& workspace : window.value("workspaces", json::array())) {
      for (const auto& pane : workspace.value("panes", json::array())) {
        for (const auto& surface : pane.value("surfaces", json::array())) {
          visit(workspace.value("id", std::string()), surface);
        }
      }
    }
  }
}

std::string pane_of(const json& scenario, const std::string& surface_id) {
  std::string pane;
  each_surface(scenario, [&](const std::string&, const json& surface) {
    if (surface.value("id", std::string()) == surface_id)
      pane = surface.value("pane", std::string());
  });
  return pane;
}

json capabilities(const json& scenario) {
  json result = {{"protocol", "cmux-socket"},
                 {"version", 2},
                 {"access_mode", "allowAll"},
                 {"capabilities", json::array({"tree", "health"})},
                 {"methods", json::array({"system.capabilities", "system.tree", "surface.health",
                                          "surface.read_text", "terminal.paste", "surface.send_key",
                                          "surface.focus"})}};
  // Members given replace the defaults; a null removes one.
  const json members = scenario.value("capabilities", json::object());
  for (const auto& [key, value] : members.items()) {
    if (value.is_null()) {
      result.erase(key);
    } else {
      result[key] = value;
    }
  }
  return result;
}

// The scenario's windows, each terminal surface's "pane" turned into its tty.
json tree(const json& scenario, const std::string& active) {
  json windows = scenario.value("windows", json::array());
  for (auto& window : windows) {
    for (auto& workspace : window["workspaces"]) {
      for (auto& pane : workspace["panes"]) {
        for (auto& surface : pane["surfaces"]) {
          if (!surface.is_object() || !surface.contains("pane")) continue;
          if (!surface.contains("tty")) {
            surface["tty"] = tmux(scenario, {"display-message", "-p", "-t",
                                             surface["pane"].get<std::string>(), "#{pane_tty}"});
          }
          surface.erase("pane");
        }
      }
    }
  }
  return {{"windows", windows}, {"active", {{"surface_id", active}}}};
}

json health(const json& scenario, const std::string& workspace) {
  json surfaces = json::array();
  if (scenario.contains("health") && scenario["health"].contains(workspace)) {
    surfaces = scenario["health"][workspace];
  } else {
    each_surface(scenario, [&](const std::string& in, const json& surface) {
      if (in != workspace) return;
      surfaces.push_back({{"id", surface.value("id", std::string())},
                          {"type", surface.value("type", std::string())},
                          {"in_window", true}});
    });
  }
  return {{"workspace_id", workspace}, {"surfaces", surfaces}};
}

// The reply's result, or none for a method the fake does not know.
std::optional<json> answer(const json& scenario, const std::string& method, const json& params,
                           std::string& active, const std::string& log) {
  const std::string surface = params.value("surface_id", std::string());
  if (method == "system.capabilities") return capabilities(scenario);
  if (method == "system.tree") return tree(scenario, active);
  if (method == "surface.health") return health(scenario, params.value("workspace_id", ""));
  if (method == "surface.read_text") {
    return json{{"surface_id", surface},
                {"text", tmux(scenario, {"capture-pane", "-p", "-J", "-t", pane_of(scenario, surface)})}};
  }
  if (method == "terminal.paste") {
    tmux(scenario, {"send-keys", "-t", pane_of(scenario, surface), "-l", "--",
                    params.value("text", std::string())});
    return json{{"surface_id", surface}, {"delivery", "delivered"}};
  }
  if (method == "surface.send_key") {
    tmux(scenario, {"send-keys", "-t", pane_of(scenario, surface), "Enter"});
    return json{{"surface_id", surface}, {"queued", false}};
  }
  if (method == "surface.focus") {
    active = surface;
    std::ofstream(log + ".focus", std::ios::binary) << surface;
    return json{{"surface_id", surface}};
  }
  return std::nullopt;
}

// The reply line for one request, after the scenario's fault for its method:
//   {"ok": false}            the reply reports not ok
//   {"id": "other"}          the reply carries this id
//   {"result": ...}          this result instead of the fake's own
//   {"raw": "text"}          this line instead of a reply
//   {"size": n}              the reply is padded to exactly n bytes before its newline
//   {"not_utf8": true}       the reply holds a byte that is not UTF-8
//   {"newline": false}       the reply ends without a newline
//   {"delay_ms": n}          the reply comes after n ms
//   {"close": true}          the connection is closed after the request, unanswered
std::string reply_line(const json& scenario, const json& request, std::string& active,
                       const std::string& log, const json& fault) {
  const std::string method = request.value("method", std::string());
  if (fault.contains("raw")) return fault["raw"].get<std::string>();
  json reply = {{"id", fault.value("id", request.value("id", json()))}};
  auto result = answer(scenario, method, request.value("params", json::object()), active, log);
  if (fault.contains("result")) result = fault["result"];
  if (!result || !fault.value("ok", true)) {
    reply["ok"] = false;
    reply["error"] = {{"code", result ? "refused" : "method_not_found"}};
  } else {
    reply["ok"] = true;
    reply["result"] = *result;
  }
  if (fault.contains("size")) {
    const std::size_t size = fault["size"].get<std::size_t>();
    reply["pad"] = "";
    const std::size_t bare = reply.dump().size();
    if (size > bare) reply["pad"] = std::string(size - bare, 'x');
  }
  std::string line = reply.dump();
  if (fault.value("not_utf8", false)) line.insert(line.size() - 1, ",\"x\":\"\xff\"");
  return line;
}

void serve(int connection, const std::string& scenario_path, const std::string& log,
           std::string& active) {
  std::string line;
  char byte = 0;
  while (::read(connection, &byte, 1) == 1 && byte != '\n') line += byte;
  append_line(log, line);
  const json scenario = json::parse(read_whole(scenario_path), nullptr, false);
  const json request = json::parse(line, nullptr, false);
  if (scenario.is_discarded() || !request.is_object()) return;
  const json fault =
      scenario.value("faults", json::object()).value(request.value("method", ""), json::object());
  if (fault.value("close", false)) return;
  std::string reply = reply_line(scenario, request, active, log, fault);
  if (fault.value("newline", true)) reply += '\n';
  std::this_thread::sleep_for(std::chrono::milliseconds(fault.value("delay_ms", 0)));
  std::string_view rest = reply;
  while (!rest.empty()) {
    const ssize_t sent = ::send(connection, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(sent));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string socket_path = argv[1];
  const std::string scenario = argv[2];
  const std::string log = argv[3];

  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (listener < 0 || socket_path.size() >= sizeof address.sun_path) return 1;
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  ::unlink(socket_path.c_str());
  ::umask(0177);  // the socket is made with mode 0600
  if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 16) != 0) {
    return 1;
  }
  ::umask(022);
  std::ofstream(log + ".ready") << ::getpid();

  std::string active;
  for (;;) {
    const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    serve(connection, scenario, log, active);
    ::close(connection);
  }
}
