/*
 * Runs fuzzed text through split_scan_output and then, whole again, through remote_facts. The
 * first result must consist of views into the input, the second must not hold more rows than the
 * input has lines, and its facts must carry the alias and identity passed in.
 */
#include <algorithm>

#include "fuzz/broken_promise.hpp"
#include "fuzz/checks.hpp"
#include "src/transports/ssh/remote_facts.hpp"

namespace tarnwick::fuzz {

int check_ssh_scan(const std::uint8_t* data, std::size_t size) {
  namespace ssh = tarnwick::transports::ssh;
  using tarnwick::fuzz::broken_promise;
  const std::string_view input = tarnwick::fuzz::as_text(data, size);
  auto inside = [&](std::string_view part) {
    // An empty part passes wherever it points, since a default string_view has a null data
    // pointer.
    return part.empty() || (part.data() >= input.data() &&
                            part.data() + part.size() <= input.data() + input.size());
  };
  auto sections = ssh::split_scan_output(input);
  if (!inside(sections.panes) || (sections.processes && !inside(*sections.processes))) {
    broken_promise("the scan's sections lie inside its output", input);
  }
  const std::optional<std::string> identity("0123456789abcdef");
  auto panes = ssh::remote_facts(input, "build-host", identity);
  // The added one counts a last line without a line feed: "a\nb" has one line feed but two lines.
  const auto lines = static_cast<std::size_t>(std::count(input.begin(), input.end(), '\n')) + 1;
  if (panes.facts.size() + panes.unreadable.count > lines) {
    broken_promise("no more pane rows than lines", input);
  }
  for (const auto& fact : panes.facts) {
    if (fact.alias != "build-host" || fact.host_identity != identity) {
      broken_promise("a fact carries the alias and identity it was read for", input);
    }
  }
  return 0;
}

}  // namespace tarnwick::fuzz
