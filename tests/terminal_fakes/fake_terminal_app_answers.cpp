/*
 * Plays the part of Terminal.app's scripting programs: a scan flattens the scenario's windows into
 * one string of separated records on standard output, and a focus checks its three arguments
 * against the same windows. Both read text through one lenient helper, where a missing or
 * non-string field counts as empty, so a scenario needs to name just the fields its test cares
 * about. Answers and errors go straight to the standard streams, while the exit code travels back
 * as the return value.
 */
#include "tests/terminal_fakes/fake_terminal_app_answers.hpp"

#include <fstream>
#include <iostream>

namespace tarnwick::testing {
namespace {

using nlohmann::json;

std::string terminal_text(const json& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// As the program's cleanField leaves a text.
std::string terminal_clean(std::string text) {
  for (char& c : text) {
    if (c == '\x1e' || c == '\x1f') c = ' ';
  }
  return text;
}

std::string terminal_records(const json& terminal) {
  // Fixed output skips the separator cleaning too, so it can hold records that the windows could
  // not produce.
  if (terminal.contains("output")) return terminal["output"].get<std::string>();
  const std::string RS = "\x1e", US = "\x1f";
  std::string out;
  for (const auto& window : terminal.value("windows", json::array())) {
    const std::string id = terminal_text(window, "id");
    const std::string name = terminal_clean(terminal_text(window, "name"));
    int index = 0;
    for (const auto& tab : window.value("tabs", json::array())) {
      // The index is raised before use, so a window's first tab is 1, the same numbering that a
      // focus expects.
      out += RS + id + US + std::to_string(++index) + US +
             terminal_clean(terminal_text(tab, "tty")) + US +
             terminal_clean(terminal_text(tab, "processes")) + US +
             terminal_clean(terminal_text(tab, "contents")) + US +
             terminal_clean(terminal_text(tab, "history")) + US + name;
    }
  }
  return out;
}

int focus_terminal_tab(const json& terminal, const std::vector<std::string>& extra,
                       const std::string& self) {
  if (extra.size() != 3) {
    std::cerr << "execution error: Can't make item 3 of argv into type text. (-1728)\n";
    return 1;
  }
  for (const auto& window : terminal.value("windows", json::array())) {
    if (terminal_text(window, "id") != extra[0]) continue;
    const auto tabs = window.value("tabs", json::array());
    const std::size_t index = std::stoul(extra[1]);
    // With two tabs, 1 and 2 go on, while 0 and 3 leave the loop and end in the same error as an
    // unknown window.
    if (index < 1 || index > tabs.size()) break;
    if (terminal_text(tabs[index - 1], "tty") != extra[2]) {
      std::cout << "moved\n";
      return 0;
    }
    // Recorded before the answer is printed, so the front file exists even when the scenario's
    // focus answer is something other than "ok".
    std::ofstream(self + ".front") << extra[0] << ":" << extra[1];
    const std::string answer = terminal_text(terminal, "focus_answer");
    std::cout << (answer.empty() ? "ok" : answer) << "\n";
    return 0;
  }
  std::cerr << "execution error: Terminal got an error: Can't get window id " << extra[0]
            << ". (-1728)\n";
  return 1;
}

}  // namespace

std::optional<int> answer_terminal_app(const json& scenario, const std::string& action,
                                       const std::vector<std::string>& extra,
                                       const std::string& self) {
  const json terminal = scenario.value("terminal", json::object());
  if (action == "terminal-scan") {
    std::cout << terminal_records(terminal) << "\n";
    return 0;
  }
  if (action == "terminal-focus") return focus_terminal_tab(terminal, extra, self);
  return std::nullopt;
}

}  // namespace tarnwick::testing
