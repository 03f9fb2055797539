#include "src/transports/tmux/left_paste_buffers.hpp"

#include <algorithm>
#include <charconv>

#include "src/transports/tmux/tmux_call.hpp"
#include "src/transports/tmux/tmux_program.hpp"

namespace tarnwick::transports::tmux {
namespace {

// One buffer per line: its creation time (seconds since 1970), a tab, its name.
constexpr const char* kBufferFormat = "#{buffer_created}\t#{buffer_name}";

std::optional<std::int64_t> seconds_of(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

bool is_act_buffer_name(std::string_view name) {
  if (!name.starts_with(kActBufferPrefix) || name.size() == kActBufferPrefix.size()) return false;
  const std::string_view number = name.substr(kActBufferPrefix.size());
  return std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

LeftBuffers delete_left_paste_buffers(const exec::CommandRunner& runner,
                                      const std::string& program, const std::string& socket_path,
                                      std::int64_t now_seconds, std::chrono::nanoseconds timeout) {
  LeftBuffers left;
  const exec::Bounded listed = runner(
      program, tmux_arguments(socket_path, {"list-buffers", "-F", kBufferFormat}), std::nullopt,
      timeout);
  if (!listed.succeeded()) {
    left.unlisted = describe_failure(listed);
    return left;
  }
  const std::int64_t cutoff = now_seconds - kPasteBufferLifetime.count();
  std::string_view rest = listed.stdout;
  while (!rest.empty()) {
    const std::string_view line = rest.substr(0, rest.find('\n'));
    rest.remove_prefix(std::min(rest.size(), line.size() + 1));
    const auto tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    const std::string_view name = line.substr(tab + 1);
    const auto created = seconds_of(line.substr(0, tab));
    if (!created || !is_act_buffer_name(name)) continue;
    if (*created > cutoff) {
      const std::int64_t judged_at = *created + kPasteBufferLifetime.count() + 1;
      left.look_again_at_seconds =
          std::min(left.look_again_at_seconds.value_or(judged_at), judged_at);
      continue;
    }
    const exec::Bounded deleted =
        runner(program, tmux_arguments(socket_path, {"delete-buffer", "-b", std::string(name)}),
               std::nullopt, timeout);
    if (deleted.succeeded()) {
      left.deleted.emplace_back(name);
    } else {
      left.not_deleted.emplace_back(std::string(name), describe_failure(deleted));
    }
  }
  return left;
}

}  // namespace tarnwick::transports::tmux
