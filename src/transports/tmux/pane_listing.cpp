#include "src/transports/tmux/pane_listing.hpp"

#include <algorithm>
#include <limits>

#include "core/model/unsigned_decimal.hpp"
#include "support/text.hpp"

namespace tarnwick::transports::tmux {
namespace {

constexpr char kRecordSeparator = '\x1e';
constexpr char kUnitSeparator = '\x1f';

// The records of the pane part; an ASCII 30 inside a field value is put back.
std::vector<std::string> records_of(std::string_view bytes) {
  std::vector<std::string> records;
  while (!bytes.empty()) {
    auto cut = bytes.find(kRecordSeparator);
    std::string_view piece = bytes.substr(0, cut);
    bytes.remove_prefix(cut == std::string_view::npos ? bytes.size() : cut + 1);
    if (piece.empty()) continue;
    if (!records.empty()) {
      std::string& last = records.back();
      auto separators = std::count(last.begin(), last.end(), kUnitSeparator);
      if (separators <= 11 && !last.ends_with('\n')) {
        last.push_back(kRecordSeparator);
        last.append(piece);
        continue;
      }
    }
    records.emplace_back(piece);
  }
  return records;
}

std::vector<std::string> fields_of(std::string_view record) {
  if (record.ends_with('\n')) record.remove_suffix(1);
  std::vector<std::string> fields;
  while (true) {
    auto cut = record.find(kUnitSeparator);
    fields.push_back(support::to_valid_utf8(record.substr(0, cut)));
    if (cut == std::string_view::npos) return fields;
    record.remove_prefix(cut + 1);
  }
}

}  // namespace

std::vector<std::string> rejoin_surplus_into_path(std::vector<std::string> fields) {
  if (fields.size() <= kPaneFieldCount) return fields;
  std::size_t path_end = fields.size() - 8;  // the last eight fields follow the path
  std::string path = fields[4];
  for (std::size_t i = 5; i < path_end; ++i) {
    path.push_back(kUnitSeparator);
    path.append(fields[i]);
  }
  std::vector<std::string> rejoined(fields.begin(), fields.begin() + 4);
  rejoined.push_back(std::move(path));
  rejoined.insert(rejoined.end(), std::make_move_iterator(fields.begin() + path_end),
                  std::make_move_iterator(fields.end()));
  return rejoined;
}

std::vector<core::SessionFact> facts_from(std::string_view pane_part,
                                          const core::SocketRef& socket) {
  std::vector<core::SessionFact> facts;
  for (const auto& record : records_of(pane_part)) {
    std::vector<std::string> fields = fields_of(record);
    if (fields.size() < kPaneFieldCount) continue;
    fields = rejoin_surplus_into_path(std::move(fields));
    if (support::trim_white_space(fields[0]).empty()) continue;

    core::SessionFact fact;
    fact.id = fields[0];
    if (auto pid = core::parse_unsigned_decimal(support::trim_white_space(fields[1]),
                                                std::numeric_limits<std::uint32_t>::max())) {
      fact.pid = static_cast<std::uint32_t>(*pid);
    }
    if (!support::trim_white_space(fields[2]).empty()) fact.tty = fields[2];
    fact.current_command = fields[3];
    fact.cwd = fields[4];
    fact.tmux_session = fields[5];
    fact.title = fields[6];
    fact.window_id = fields[7];
    fact.window_name = fields[8];
    fact.pane_dead = support::trim_white_space(fields[9]) == "1";
    fact.instance = core::ServerInstanceId::parse(fields[10], fields[11]);
    fact.server_version = std::string(support::trim_white_space(fields[12]));
    fact.socket = socket;
    facts.push_back(std::move(fact));
  }
  return facts;
}

}  // namespace tarnwick::transports::tmux
