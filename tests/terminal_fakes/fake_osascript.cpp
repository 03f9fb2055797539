// A stand-in for /usr/bin/osascript in the terminal adapters' tests. The test links or
// copies it to a path of its own and writes NAME.scenario beside it (FakeTerminalRig
// does both). Each call:
//   1. reads its arguments: "-e" and a line, repeated, or "-l JavaScript -e" and a whole
//      program; then "--" and the extra arguments (a JavaScript program takes the
//      arguments after its text directly, without "--");
//   2. logs the call to NAME.log (one JSON line: "program", "lines", "extra", and "args",
//      every argument as received);
//   3. compares the program it received with the texts the scenario lists (the programs
//      the adapters export), split into lines as osascript's caller must split them:
//      at line feeds, one carriage return before each dropped, blank lines skipped,
//      indentation kept. A program that matches none fails with exit 2, so a changed
//      script or a wrong split fails the test;
//   4. applies the scenario's fault, if any: {"sleep_seconds": s} sleeps first;
//      {"linger_seconds": s} leaves a child behind that holds standard output open for s
//      seconds after the answer; {"exit": code, "message": text} writes the message to
//      standard error and exits;
//   5. answers as the matched program's action says:
//      "iterm2-scan"  the iTerm2 scan's records for the scenario's "iterm2" windows,
//                     or its "output" text as it is;
//      "paste"        types extra[0] into the pane of session extra[1] (tmux send-keys -l)
//                     and prints "ok";
//      "enter"        sends Enter to the pane of session extra[0] and prints "ok";
//      "focus"        records extra[0] as the session in front (NAME.front) and prints
//                     "ok", or "unconfirmed" when the session's "current" is false (iTerm2
//                     never read it back as current);
//      "probe"        prints the session's "probe" text without calling tmux.
//      "ghostty"      the Ghostty control program: fixed answers or a modelled Ghostty
//                     over the scenario's tmux panes (see answer_ghostty).
//      A session the scenario does not know fails as the programs' own error does:
//      "session not found" on standard error, exit 1.
//      The Terminal.app actions: fake_terminal_app_answers.hpp.
//   A program entry with "whole": true is matched against a single "-e" argument that
//   holds the whole text, as the Terminal.app scan passes its program.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "src/exec/run.hpp"
#include "tests/terminal_fakes/fake_terminal_app_answers.hpp"

namespace {

using nlohmann::json;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool blank(const std::string& line) {
  return line.find_first_not_of(" \t\r\f\v") == std::string::npos;
}

// The "-e" lines a program becomes.
std::vector<std::string> program_lines(const std::string& program) {
  std::vector<std::string> lines;
  std::istringstream in(program);
  for (std::string line; std::getline(in, line);) {
    if (!in.eof() && !line.empty() && line.back() == '\r') line.pop_back();
    if (!blank(line)) lines.push_back(line);
  }
  return lines;
}

std::string clean_field(std::string text) {
  for (char& c : text) {
    if (c == '\x1e' || c == '\x1f') c = ' ';
  }
  return text;
}

std::string text_of(const json& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The records the iTerm2 scan program prints for these windows.
std::string iterm2_records(const json& iterm2) {
  if (iterm2.contains("output")) return iterm2["output"].get<std::string>();
  if (!iterm2.value("running", true)) return "";
  const std::string RS = "\x1e", US = "\x1f";
  const std::string version = clean_field(text_of(iterm2, "version"));
  std::string out;
  int window_index = -1;
  for (const auto& window : iterm2.value("windows", json::array())) {
    ++window_index;
    const std::string w = std::to_string(window_index);
    if (window.contains("error")) {
      out += RS + "err" + US + "" + US + w + US + "0" + US + clean_field(text_of(window, "error"));
      continue;
    }
    const std::string name = clean_field(text_of(window, "name"));
    int tab_index = 0;
    for (const auto& tab : window.value("tabs", json::array())) {
      const std::string t = std::to_string(++tab_index);
      if (tab.contains("error")) {
        out += RS + "err" + US + "" + US + w + US + t + US + clean_field(text_of(tab, "error"));
        continue;
      }
      for (const auto& session : tab.value("sessions", json::array())) {
        const std::string guid = clean_field(text_of(session, "guid"));
        if (session.contains("error")) {
          out += RS + "err" + US + guid + US + w + US + t + US +
                 clean_field(text_of(session, "error"));
          continue;
        }
        out += RS + "ok" + US + guid + US + clean_field(text_of(session, "tty")) + US +
               clean_field(text_of(session, "name")) + US + w + US + t + US + name + US + "" + US +
               "" + US + "" + US + "" + US + "" + US + "" + US + version;
      }
    }
  }
  return out;
}

// A copy: value() gives temporaries, so a pointer into them would not outlive the loop.
std::optional<json> session_named(const json& scenario, const std::string& guid) {
  const json iterm2 = scenario.value("iterm2", json::object());
  for (const auto& window : iterm2.value("windows", json::array())) {
    for (const auto& tab : window.value("tabs", json::array())) {
      for (const auto& session : tab.value("sessions", json::array())) {
        if (text_of(session, "guid") == guid) return session;
      }
    }
  }
  return std::nullopt;
}

int tmux(const json& scenario, std::vector<std::string> command) {
  std::vector<std::string> args = {"-f", "/dev/null", "-S", text_of(scenario["tmux"], "socket")};
  args.insert(args.end(), command.begin(), command.end());
  auto run = tarnwick::exec::run(text_of(scenario["tmux"], "program"), args, std::nullopt,
                                 std::chrono::seconds(20));
  return run.succeeded() ? 0 : 1;
}

// A JavaScript program takes every argument after its text as its own, without "--".
bool javascript_arguments_follow(bool javascript, const std::vector<std::string>& lines) {
  return javascript && !lines.empty();
}

// The inventory document of the modelled Ghostty: the "app" fields and, for `terminals`,
// each one's id, name and working directory, and its pid and tty on a build with the
// native process interface.
json ghostty_inventory(const json& app, const json& terminals) {
  const bool native = app.value("native_api", false);
  json inventory = {{"pid", app.value("pid", 0)},
                    {"start", app.value("start", 0)},
                    {"version", text_of(app, "version")},
                    {"build", text_of(app, "build")},
                    {"native_api", native},
                    {"terminals", json::array()}};
  for (const auto& terminal : terminals) {
    json row = {{"id", text_of(terminal, "id")},
                {"name", text_of(terminal, "name")},
                {"cwd", text_of(terminal, "cwd")}};
    if (native) {
      row["pid"] = terminal.value("pid", 0);
      row["tty"] = text_of(terminal, "tty");
    }
    inventory["terminals"].push_back(row);
  }
  return inventory;
}

// A terminal of the model by its id; a copy, as in session_named.
std::optional<json> ghostty_terminal(const json& ghostty, const std::string& id) {
  for (const auto& terminal : ghostty.value("terminals", json::array())) {
    if (text_of(terminal, "id") == id) return terminal;
  }
  return std::nullopt;
}

int ghostty_fails(const std::string& message) {
  std::cerr << "execution error: Error: " << message << " (-2700)\n";
  return 1;
}

// The control program over a modelled Ghostty: the scenario's "ghostty" entry holds
// "app" ({"pid", "start", "version", "build", "native_api"}) and "terminals" (each with
// "id", "name", "cwd", "pid", "tty", the tmux "pane" behind it and, optionally, the
// "focus" answer, "ok" when absent, and "fail_after_text", a text act that fails after
// typing). identity, scan and probe print the inventory (a
// probe of an unknown terminal {"error":-1728}); text and enter check the instance (and,
// for text on a native build, the process) and type into the pane; focus records the
// terminal in front. A build that is neither native nor "1.3.1" (15212) answers only
// identity and probe, as the program does.
int model_ghostty(const json& scenario, const std::vector<std::string>& extra,
                  const std::string& self) {
  const json ghostty = scenario.value("ghostty", json::object());
  const json app = ghostty.value("app", json::object());
  const std::string operation = extra.empty() ? std::string() : extra[0];
  const bool native = app.value("native_api", false);
  const bool supported =
      native || (text_of(app, "version") == "1.3.1" && text_of(app, "build") == "15212");
  if (operation == "identity" || (operation == "probe" && !supported)) {
    std::cout << ghostty_inventory(app, json::array()).dump() << "\n";
    return 0;
  }
  if (!supported) return ghostty_fails("Required Ghostty native API unavailable");
  if (operation == "scan") {
    std::cout << ghostty_inventory(app, ghostty.value("terminals", json::array())).dump() << "\n";
    return 0;
  }
  const std::string prefix =
      "ghostty:com.mitchellh.ghostty:" + std::to_string(app.value("pid", 0)) + "-" +
      std::to_string(app.value("start", 0)) + ":";
  if (operation == "probe") {
    const std::string session = extra.size() > 2 ? extra[1] : std::string();
    auto terminal = session.rfind(prefix, 0) == 0
                        ? ghostty_terminal(ghostty, session.substr(prefix.size()))
                        : std::nullopt;
    if (!terminal) {
      std::cout << R"({"error":-1728})"
                << "\n";
      return 0;
    }
    json seen = *terminal;
    seen["name"] = "";
    seen["cwd"] = "";
    std::cout << ghostty_inventory(app, json::array({seen})).dump() << "\n";
    return 0;
  }
  // The acts: operation, pid, start, terminal id, then the text's arguments; the expiry
  // comes last.
  if (extra.size() < 5 || extra[1] != std::to_string(app.value("pid", 0)) ||
      extra[2] != std::to_string(app.value("start", 0))) {
    return ghostty_fails("Ghostty lifetime changed");
  }
  auto terminal = ghostty_terminal(ghostty, extra[3]);
  if (!terminal) return ghostty_fails("Target changed");
  const std::string pane = text_of(*terminal, "pane");
  if (operation == "text") {
    if (extra.size() != 8) return ghostty_fails("Unsupported native act");
    if (native && (extra[5] != std::to_string(terminal->value("pid", 0)) ||
                   extra[6] != text_of(*terminal, "tty"))) {
      return ghostty_fails("Foreground process changed before input");
    }
    if (tmux(scenario, {"send-keys", "-t", pane, "-l", extra[4]}) != 0) {
      return ghostty_fails("input failed");
    }
    // A run that fails once the text is typed.
    if (terminal->value("fail_after_text", false)) return ghostty_fails("lost the reply");
    std::cout << "ok\n";
    return 0;
  }
  if (operation == "enter") {
    if (tmux(scenario, {"send-keys", "-t", pane, "Enter"}) != 0)
      return ghostty_fails("input failed");
    std::cout << "ok\n";
    return 0;
  }
  if (operation == "focus") {
    std::ofstream(self + ".front") << extra[3];
    std::cout << terminal->value("focus", std::string("ok")) << "\n";
    return 0;
  }
  return ghostty_fails("Unsupported native act");
}

// The Ghostty control program: extra[0] is the operation, the last extra argument the
// expiry. The scenario's "ghostty" entry answers: {"output_bytes": n} prints n bytes;
// an operation listed in "answers" prints that text with a line feed; with an "app" the
// modelled Ghostty answers (model_ghostty); otherwise the operation fails like a thrown
// error (exit 1).
int answer_ghostty(const json& scenario, const std::vector<std::string>& extra,
                   const std::string& self) {
  const json ghostty = scenario.value("ghostty", json::object());
  if (ghostty.contains("output_bytes")) {
    std::cout << std::string(ghostty["output_bytes"].get<std::size_t>(), 'x');
    return 0;
  }
  const json answers = ghostty.value("answers", json::object());
  const std::string operation = extra.empty() ? std::string() : extra[0];
  if (answers.contains(operation)) {
    std::cout << answers[operation].get<std::string>() << "\n";
    return 0;
  }
  if (ghostty.contains("app")) return model_ghostty(scenario, extra, self);
  std::cerr << "execution error: Unsupported native act (-2700)\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string self = argv[0];
  std::vector<std::string> lines, extra;
  const std::vector<std::string> received(argv + 1, argv + argc);
  bool javascript = false;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg == "-l" && i + 1 < argc) {
      javascript = std::string(argv[++i]) == "JavaScript";
    } else if (arg == "-e" && i + 1 < argc) {
      lines.emplace_back(argv[++i]);
      if (javascript_arguments_follow(javascript, lines)) {
        ++i;
        break;
      }
    } else {
      std::cerr << "fake osascript: unexpected argument " << arg << "\n";
      return 2;
    }
  }
  for (; i < argc; ++i) extra.emplace_back(argv[i]);

  const json scenario = json::parse(read_file(self + ".scenario"), nullptr, false);
  std::string matched;
  if (scenario.is_object()) {
    for (const auto& program : scenario.value("programs", json::array())) {
      const std::string text = text_of(program, "text");
      const bool whole = javascript || program.value("whole", false);
      const bool same =
          whole ? lines == std::vector<std::string>{text} : lines == program_lines(text);
      if (same) matched = text_of(program, "action");
    }
  }
  {
    json call = {{"program", matched.empty() ? json(nullptr) : json(matched)},
                 {"lines", lines},
                 {"extra", extra},
                 {"args", received}};
    std::ofstream(self + ".log", std::ios::app) << call.dump() << "\n";
  }
  if (matched.empty()) {
    std::cerr << "fake osascript: the program matches none the adapters export\n";
    return 2;
  }
  if (const auto fault = scenario.value("fault", json()); fault.is_object()) {
    if (fault.contains("sleep_seconds")) {
      std::this_thread::sleep_for(
          std::chrono::duration<double>(fault["sleep_seconds"].get<double>()));
    }
    if (fault.contains("linger_seconds")) {
      std::cout.flush();
      if (::fork() == 0) {
        std::this_thread::sleep_for(
            std::chrono::duration<double>(fault["linger_seconds"].get<double>()));
        ::_exit(0);
      }
    }
    if (fault.contains("exit")) {
      std::cerr << text_of(fault, "message") << "\n";
      return fault["exit"].get<int>();
    }
  }
  if (auto code = tarnwick::testing::answer_terminal_app(scenario, matched, extra, self)) {
    return *code;
  }
  if (matched == "ghostty") return answer_ghostty(scenario, extra, self);
  if (matched == "iterm2-scan") {
    std::cout << iterm2_records(scenario.value("iterm2", json::object())) << "\n";
    return 0;
  }
  // The paste program takes the payload first and the session second.
  const std::size_t guid_at = matched == "paste" ? 1 : 0;
  const std::optional<json> session =
      extra.size() > guid_at ? session_named(scenario, extra[guid_at]) : std::nullopt;
  if (!session) {
    std::cerr << "execution error: session not found (-2700)\n";
    return 1;
  }
  const std::string pane = text_of(*session, "pane");
  auto answered = [](int status) {
    if (status == 0) std::cout << "ok\n";
    return status;
  };
  if (matched == "paste")
    return answered(tmux(scenario, {"send-keys", "-t", pane, "-l", extra[0]}));
  if (matched == "enter") return answered(tmux(scenario, {"send-keys", "-t", pane, "Enter"}));
  if (matched == "focus") {
    std::ofstream(self + ".front") << extra[0];
    std::cout << (session->value("current", true) ? "ok" : "unconfirmed") << "\n";
    return 0;
  }
  if (matched == "probe") {
    std::cout << text_of(*session, "probe") << "\n";
    return 0;
  }
  std::cerr << "fake osascript: no action " << matched << "\n";
  return 2;
}
