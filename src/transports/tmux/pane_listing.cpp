#include "src/transports/tmux/pane_listing.hpp"

#include <algorithm>
#include <limits>

#include "core/model/unsigned_decimal.hpp"
#include "support/text.hpp"

namespace tarnwick::transports::tmux {
namespace {

constexpr std::string_view kRowWord = kPaneRow[0].name;

// The version field of a line that begins as a pane row: after the row's word and the
// separator, the separator as it was printed, raw or as a release escapes it ("\174").
std::string_view version_of(std::string_view line) {
  line.remove_prefix(std::min(line.size(), kRowWord.size()));
  const std::size_t separator_size = line.starts_with('\\') ? 4 : 1;
  const std::string_view separator = line.substr(0, separator_size);
  line.remove_prefix(separator.size());
  return separator.empty() ? separator : line.substr(0, line.find(separator));
}

}  // namespace

const std::string& pane_format() {
  static const std::string format = core::tmux_row_format(kPaneRow);
  return format;
}

PaneRows facts_from(std::string_view output, const core::SocketRef& socket) {
  PaneRows rows;
  bool any_row = false;
  // Lines that begin with the row's word without being rows: what a tmux that printed its
  // rows in another form than the one asked for (its separators escaped) gives.
  std::size_t row_like = 0;
  std::string row_like_version;
  for (std::string_view line : core::tmux_output_lines(output)) {
    auto read = core::read_tmux_row(line, kPaneRow);
    if (!read && read.error() == core::TmuxRowFault::OtherRow) {
      if (line.starts_with(kRowWord)) {
        ++row_like;
        if (row_like_version.empty()) row_like_version = support::to_valid_utf8(version_of(line));
      }
      continue;
    }
    any_row = true;
    if (!read) {
      ++rows.unreadable;
      if (rows.version.empty()) rows.version = support::to_valid_utf8(version_of(line));
      continue;
    }
    std::vector<std::string> fields;
    for (const std::string& value : *read) fields.push_back(support::to_valid_utf8(value));
    if (support::trim_white_space(fields[2]).empty()) continue;

    core::SessionFact fact;
    fact.server_version = std::string(support::trim_white_space(fields[1]));
    if (rows.version.empty()) rows.version = fact.server_version;
    fact.id = fields[2];
    if (auto pid = core::parse_unsigned_decimal(support::trim_white_space(fields[3]),
                                                std::numeric_limits<std::uint32_t>::max())) {
      fact.pid = static_cast<std::uint32_t>(*pid);
    }
    if (!support::trim_white_space(fields[4]).empty()) fact.tty = fields[4];
    fact.current_command = fields[5];
    fact.cwd = fields[6];
    fact.tmux_session = fields[7];
    fact.title = fields[8];
    fact.window_id = fields[9];
    fact.window_name = fields[10];
    fact.pane_dead = support::trim_white_space(fields[11]) == "1";
    fact.instance = core::ServerInstanceId::parse(fields[12], fields[13]);
    fact.socket = socket;
    rows.facts.push_back(std::move(fact));
  }
  // Such lines among rows are some other text (a login banner); with no row at all, they
  // are the server's rows, none of which could be read.
  if (!any_row) {
    rows.unreadable = row_like;
    rows.version = std::move(row_like_version);
  }
  return rows;
}

}  // namespace tarnwick::transports::tmux
