#pragma once
// Reading the Terminal.app scan program's output: records split at ASCII 30, fields
// at ASCII 31, each record one tab. A tab becomes a session fact keyed by its window id
// and tab index, both in canonical decimal form; the whole scan names the running
// Terminal.app (the smallest pid the process table shows for it) as the facts'
// instance.
//
// Socket references: "apple-terminal/{window id}" labelled with the window id for the
// tabs of one window.
//
// Threading: terminal_app_pid blocks (one snapshot of every process; the reader belongs
// to the caller); the rest are pure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/sessions/server_instance_id.hpp"
#include "core/model/sessions/session_fact.hpp"
#include "platform/process_info.hpp"

namespace tarnwick::transports::apple_terminal {

struct TabRecord {
  std::string window_id;
  std::string tab_index;
  std::string tty;
  std::string processes;  // the names of the tab's processes, joined by ","
  std::string contents;   // read and dropped
  std::string history;    // read and dropped
  std::string window_name;
  std::string instance_pid;    // never printed by the scan program
  std::string instance_start;  // never printed by the scan program

  bool operator==(const TabRecord&) const = default;
};

// Every record of at least six fields, in order; shorter ones are skipped, fields
// after the ninth ignored, fields decoded as UTF-8 with replacement.
std::vector<TabRecord> parse_records(std::string_view output);

// One fact per record whose window id and tab index read as decimal ids, in order.
std::vector<core::SessionFact> facts_from_with_instance(
    const std::vector<TabRecord>& records, const std::optional<core::ServerInstanceId>& instance);

// Whether a process is Terminal.app: its path holds "Terminal.app" or
// "com.apple.Terminal", or its name is "Terminal" or holds one of those.
bool is_terminal_app_process(const platform::ProcessRecord& process);

// The smallest pid of a Terminal.app process of the user's own, after one fresh snapshot
// of the table.
std::optional<std::uint32_t> terminal_app_pid(platform::ProcessInfo& processes);

}  // namespace tarnwick::transports::apple_terminal
