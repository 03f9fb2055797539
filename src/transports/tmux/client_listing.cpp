/*
 * Reads the rows of a tmux client listing into records, and narrows a record to the form the core
 * keeps. A row passes three stages: it is split by the row description, turned into valid UTF-8
 * and trimmed, then checked field by field. A bad activity or an empty name drops the row, while a
 * bad pid, tty or session only leaves that field unset.
 */
#include "src/transports/tmux/client_listing.hpp"

#include <limits>

#include "core/model/unsigned_decimal.hpp"
#include "support/text.hpp"

namespace tarnwick::transports::tmux {
namespace {

// A decimal with an optional leading "+" or "-" that fits [min, max].
std::optional<std::int64_t> parse_signed(std::string_view text, std::int64_t min,
                                         std::int64_t max) {
  bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  // Refuses "-+5", where a second sign would follow the one already removed.
  if (text.starts_with('+') && negative) return std::nullopt;
  // The magnitude of `min` is one more than int64 can hold when `min` is its lowest value, so 1 is
  // added before negating and again after the cast. For the 32-bit minimum this gives 2147483647 +
  // 1 = 2147483648.
  std::uint64_t limit =
      negative ? static_cast<std::uint64_t>(-(min + 1)) + 1 : static_cast<std::uint64_t>(max);
  auto magnitude = core::parse_unsigned_decimal(text, limit);
  if (!magnitude) return std::nullopt;
  if (!negative) return static_cast<std::int64_t>(*magnitude);
  // The subtraction is unsigned and wraps, so a magnitude of 5 becomes -5 after the cast, and the
  // magnitude of the lowest int64 needs no signed negation that would overflow.
  return static_cast<std::int64_t>(0 - *magnitude);
}

bool has_white_space(std::string_view text) {
  for (char32_t c : support::decode_utf8(text)) {
    if (support::is_white_space(c)) return true;
  }
  return false;
}

// A "$" and at least one ASCII digit, such as "$0"; a lone "$" is refused.
bool is_session_id(std::string_view text) {
  if (text.size() < 2 || text[0] != '$') return false;
  for (char c : text.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

const std::string& client_format() {
  // Built at the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const std::string format = core::tmux_row_format(kClientRow);
  return format;
}

std::optional<ListedClient> parse_clients(std::string_view line) {
  auto read = core::read_tmux_row(line, kClientRow);
  if (!read) return std::nullopt;
  std::vector<std::string> fields;
  for (const std::string& value : *read) fields.push_back(support::to_valid_utf8(value));
  // The fields after the row's word, trimmed.
  auto field = [&](std::size_t i) { return support::trim_white_space(fields[i + 1]); };

  ListedClient client;
  auto activity = parse_signed(field(0), std::numeric_limits<std::int64_t>::min(),
                               std::numeric_limits<std::int64_t>::max());
  if (!activity) return std::nullopt;
  client.activity = *activity;
  if (field(1).empty()) return std::nullopt;
  client.name = std::string(field(1));
  auto pid = parse_signed(field(2), std::numeric_limits<std::int32_t>::min(),
                          std::numeric_limits<std::int32_t>::max());
  // Zero, a negative number or one past 32 signed bits leaves the pid unset and the row in place.
  if (pid && *pid > 0) client.pid = static_cast<std::uint32_t>(*pid);
  std::string_view tty = field(3);
  // "/dev/" is five characters long, so a size of six asks for at least one more after it.
  if (tty.size() >= 6 && tty.starts_with("/dev/") && !has_white_space(tty)) {
    client.tty = std::string(tty);
  }
  std::string_view session_id = field(4);
  std::string_view session_name = field(5);
  // The id and the name are stored as a pair, so one without the other gives no session.
  if (is_session_id(session_id) && !session_name.empty()) {
    client.session.emplace(std::string(session_id), std::string(session_name));
  }
  return client;
}

std::optional<core::TmuxClient> client_map_rows(const ListedClient& client) {
  if (!client.tty || !client.session) return std::nullopt;
  return core::TmuxClient{*client.tty, client.session->first, client.session->second,
                          client.activity};
}

std::vector<ListedClient> parse_client_part(std::string_view output) {
  std::vector<ListedClient> clients;
  for (std::string_view line : core::tmux_output_lines(output)) {
    if (auto client = parse_clients(line)) clients.push_back(std::move(*client));
  }
  return clients;
}

}  // namespace tarnwick::transports::tmux
