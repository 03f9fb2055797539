/*
 * Turns the text of a ps listing into rows by pid and lists of children. Each line has five
 * blank-separated columns cut off its front and the rest taken as the command; a line whose pid,
 * parent or command does not read adds nothing. A pid enters a child list only after its row is
 * stored, so listed children have rows, while a parent pid may have none.
 */
#include "src/agents/process_tree.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "core/model/unsigned_decimal.hpp"
#include "support/text.hpp"

namespace tarnwick::agents {
namespace {

// The largest value the 32-bit pid fields hold; a larger number does not parse, so the casts below
// lose nothing.
constexpr std::uint64_t kMaxPid = std::numeric_limits<std::uint32_t>::max();

// ps separates its columns with these ASCII blanks only.
bool is_ps_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string_view skip_ps_blanks(std::string_view text) {
  auto first = std::find_if_not(text.begin(), text.end(), is_ps_blank);
  return text.substr(static_cast<std::size_t>(first - text.begin()));
}

// "-", "?" and "??" are how ps says that a column has no value.
bool is_ps_placeholder(std::string_view field) {
  return field == "-" || field == "?" || field == "??";
}

std::optional<ProcessRow> read_ps_line(std::string_view line) {
  std::array<std::string_view, 5> fields;
  std::string_view rest = line;
  for (auto& field : fields) {
    rest = skip_ps_blanks(rest);
    auto end = std::find_if(rest.begin(), rest.end(), is_ps_blank);
    field = rest.substr(0, static_cast<std::size_t>(end - rest.begin()));
    // Too few columns end here: "5 1 5" leaves the fourth one empty.
    if (field.empty()) return std::nullopt;
    rest.remove_prefix(field.size());
  }
  // Only the blanks before the command go; those inside and after it are kept.
  std::string_view command = skip_ps_blanks(rest);
  if (command.empty()) return std::nullopt;

  auto pid = core::parse_unsigned_decimal(fields[0], kMaxPid);
  auto ppid = core::parse_unsigned_decimal(fields[1], kMaxPid);
  if (!pid || !ppid) return std::nullopt;
  ProcessRow row;
  row.pid = static_cast<std::uint32_t>(*pid);
  row.ppid = static_cast<std::uint32_t>(*ppid);
  // An unreadable group costs only this field, not the row.
  if (!is_ps_placeholder(fields[2])) {
    if (auto pgid = core::parse_unsigned_decimal(fields[2], kMaxPid)) {
      row.pgid = static_cast<std::uint32_t>(*pgid);
    }
  }
  if (!is_ps_placeholder(fields[3])) row.stat = support::to_valid_utf8(fields[3]);
  if (!is_ps_placeholder(fields[4])) {
    std::string_view tty = fields[4];
    if (tty.size() >= 5 && tty.starts_with("/dev/")) tty.remove_prefix(5);
    row.tty = support::to_valid_utf8(tty);
  }
  row.command = support::to_valid_utf8(command);
  return row;
}

}  // namespace

ProcessTree ProcessTree::parse_ps_output(std::string_view bytes) {
  ProcessTree tree;
  while (!bytes.empty()) {
    auto end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    // Without a line feed the rest is the last line, and removing all of it ends the loop.
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);

    std::string_view content = skip_ps_blanks(line);
    if (content.empty() || content.front() == '#') continue;
    auto row = read_ps_line(line);
    if (!row) continue;
    auto [it, inserted] = tree.rows.try_emplace(row->pid, std::move(*row));
    if (!inserted) continue;  // the first line for a pid wins
    // A process linked to itself would send a walk down the lists round in a circle.
    if (it->second.pid != it->second.ppid) tree.children[it->second.ppid].push_back(it->first);
  }
  // The lists were filled in the order of the listing.
  for (auto& [parent, pids] : tree.children) std::sort(pids.begin(), pids.end());
  return tree;
}

}  // namespace tarnwick::agents
