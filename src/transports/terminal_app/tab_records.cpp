/*
 * Turns the text printed by the scan program into session facts, and finds the process that those
 * facts name as their instance. parse_records cuts records and then fields with split_tab_text;
 * facts_from_with_instance brings the ids to one form and drops records without valid ones.
 * terminal_app_pid searches the process table separately, and the caller joins the two results.
 */
#include "src/transports/terminal_app/tab_records.hpp"

#include "src/transports/terminal_app/decimal_id.hpp"
#include "support/text.hpp"

namespace tarnwick::transports::apple_terminal {
namespace {

constexpr char kTabRecordSeparator = '\x1e';
constexpr char kTabFieldSeparator = '\x1f';
// The window name, at index 6, is the first field a record may lack.
constexpr std::size_t kFewestTabFields = 6;

// The pieces point into text, which must outlive them. Empty text gives one empty piece, and a
// separator at the very end gives a last empty one.
std::vector<std::string_view> split_tab_text(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (std::size_t at = 0;;) {
    const std::size_t end = text.find(separator, at);
    pieces.push_back(text.substr(at, end == std::string_view::npos ? end : end - at));
    if (end == std::string_view::npos) return pieces;
    at = end + 1;
  }
}

}  // namespace

std::vector<TabRecord> parse_records(std::string_view output) {
  std::vector<TabRecord> records;
  for (std::string_view piece : split_tab_text(output, kTabRecordSeparator)) {
    // The program puts the separator before a record, so the first piece is empty.
    if (piece.empty()) continue;
    const auto fields = split_tab_text(piece, kTabFieldSeparator);
    if (fields.size() < kFewestTabFields) continue;
    auto field = [&fields](std::size_t n) {
      return n < fields.size() ? support::to_valid_utf8(fields[n]) : std::string();
    };
    records.push_back(TabRecord{field(0), field(1), field(2), field(3), field(4), field(5),
                                field(6), field(7), field(8)});
  }
  return records;
}

std::vector<core::SessionFact> facts_from_with_instance(
    const std::vector<TabRecord>& records, const std::optional<core::ServerInstanceId>& instance) {
  std::vector<core::SessionFact> facts;
  for (const TabRecord& record : records) {
    const auto window = decimal_id(record.window_id);
    const auto tab = decimal_id(record.tab_index);
    if (!window || !tab) continue;
    core::SessionFact fact;
    fact.instance = core::ServerInstanceId::parse(record.instance_pid, record.instance_start);
    // An instance read from the record itself wins over the one passed in.
    if (!fact.instance) fact.instance = instance;
    fact.id = *tab;
    // Tab indexes start again in the next window, so the window id has to be carried beside them.
    fact.tmux_session = *window;
    fact.title = record.window_name;
    fact.window_id = *window;
    fact.window_name = record.window_name;
    fact.current_command = record.processes;
    // Built from the canonical id, so " 007" and "7" share "apple-terminal/7".
    fact.socket = core::SocketRef::with_container_label("apple-terminal/" + *window, *window);
    if (auto tty = support::trim_white_space(record.tty); !tty.empty()) fact.tty = std::string(tty);
    facts.push_back(std::move(fact));
  }
  return facts;
}

bool is_terminal_app_process(const platform::ProcessRecord& process) {
  auto names_terminal = [](std::string_view text) {
    return text.find("Terminal.app") != std::string_view::npos ||
           text.find("com.apple.Terminal") != std::string_view::npos;
  };
  const std::string path = support::to_valid_utf8(process.executable.value_or(""));
  const std::string name = support::to_valid_utf8(process.name);
  // The bare name must match whole: "TerminalHelper" is not taken.
  return names_terminal(path) || name == "Terminal" || names_terminal(name);
}

std::optional<std::uint32_t> terminal_app_pid(platform::ProcessInfo& processes) {
  processes.refresh_all();
  std::optional<std::uint32_t> smallest;
  for (const auto& process : processes.processes()) {
    // Table order does not matter: pids 900 and 450 give 450 either way round.
    if (is_terminal_app_process(process) && platform::runs_as_this_user(process) &&
        (!smallest || process.pid < *smallest)) {
      smallest = process.pid;
    }
  }
  return smallest;
}

}  // namespace tarnwick::transports::apple_terminal
