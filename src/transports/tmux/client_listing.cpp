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
  if (text.starts_with('+') && negative) return std::nullopt;
  std::uint64_t limit =
      negative ? static_cast<std::uint64_t>(-(min + 1)) + 1 : static_cast<std::uint64_t>(max);
  auto magnitude = core::parse_unsigned_decimal(text, limit);
  if (!magnitude) return std::nullopt;
  if (!negative) return static_cast<std::int64_t>(*magnitude);
  return static_cast<std::int64_t>(0 - *magnitude);
}

std::vector<std::string_view> split_tabs(std::string_view line) {
  std::vector<std::string_view> fields;
  while (true) {
    auto tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

bool has_white_space(std::string_view text) {
  for (char32_t c : support::decode_utf8(text)) {
    if (support::is_white_space(c)) return true;
  }
  return false;
}

bool is_session_id(std::string_view text) {
  if (text.size() < 2 || text[0] != '$') return false;
  for (char c : text.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::optional<ListedClient> parse_clients(std::string_view line) {
  auto fields = split_tabs(line);
  auto field = [&](std::size_t i) -> std::optional<std::string_view> {
    if (i >= fields.size()) return std::nullopt;
    return support::trim_white_space(fields[i]);
  };

  ListedClient client;
  auto activity = parse_signed(*field(0), std::numeric_limits<std::int64_t>::min(),
                               std::numeric_limits<std::int64_t>::max());
  if (!activity) return std::nullopt;
  client.activity = *activity;
  auto name = field(1);
  if (!name || name->empty()) return std::nullopt;
  client.name = std::string(*name);
  if (auto pid_text = field(2)) {
    auto pid = parse_signed(*pid_text, std::numeric_limits<std::int32_t>::min(),
                            std::numeric_limits<std::int32_t>::max());
    if (pid && *pid > 0) client.pid = static_cast<std::uint32_t>(*pid);
  }
  if (auto tty = field(3)) {
    if (tty->size() >= 6 && tty->starts_with("/dev/") && !has_white_space(*tty)) {
      client.tty = std::string(*tty);
    }
  }
  auto session_id = field(4);
  auto session_name = field(5);
  if (session_id && session_name && is_session_id(*session_id) && !session_name->empty()) {
    client.session.emplace(std::string(*session_id), std::string(*session_name));
  }
  return client;
}

std::optional<core::TmuxClient> client_map_rows(const ListedClient& client) {
  if (!client.tty || !client.session) return std::nullopt;
  return core::TmuxClient{*client.tty, client.session->first, client.session->second,
                          client.activity};
}

std::vector<ListedClient> parse_client_part(std::string_view bytes) {
  std::string text = support::to_valid_utf8(bytes);
  std::vector<ListedClient> clients;
  std::string_view rest = text;
  while (!rest.empty()) {
    auto feed = rest.find('\n');
    std::string_view line = rest.substr(0, feed);
    rest.remove_prefix(feed == std::string_view::npos ? rest.size() : feed + 1);
    if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (auto client = parse_clients(line)) clients.push_back(std::move(*client));
  }
  return clients;
}

std::pair<std::string_view, std::string_view> split_reply(std::string_view reply) {
  auto separator = reply.find('\x1e');
  if (separator == std::string_view::npos) return {reply, {}};
  return {reply.substr(0, separator), reply.substr(separator)};
}

}  // namespace tarnwick::transports::tmux
