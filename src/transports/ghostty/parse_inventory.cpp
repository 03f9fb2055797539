/*
 * Accepts a read as a whole or rejects it as a whole. The byte bound is tested before any parsing,
 * then the document, the build, the app identity and terminal count, and last each terminal in
 * turn, so the first broken rule decides the error text. A bad id, an oversized field or a
 * malformed tty fails the entire read, while an unusable window or tab only costs its terminal the
 * labels.
 */
#include "src/transports/ghostty/parse_inventory.hpp"

#include <unordered_set>

#include "src/transports/ghostty/inventory.hpp"
#include "src/transports/ghostty/parent_label.hpp"

namespace tarnwick::transports::ghostty {
namespace {

using support::unexpected;

// Measured in bytes, not characters; a name or directory of exactly this size still passes.
constexpr std::size_t kFieldBytes = 16'384;
constexpr std::size_t kParentIdBytes = 128;
constexpr std::uint16_t kParentWindows = 64;
constexpr std::uint16_t kParentTabs = 256;

// macOS names terminals /dev/ttysNNN; Linux names pseudo-terminals /dev/pts/N, which
// the surfaces of real panes in tests carry.
#ifdef __linux__
constexpr bool kPseudoTerminalDirectory = true;
#else
constexpr bool kPseudoTerminalDirectory = false;
#endif

// Compares ranges directly, so the answer does not depend on the locale as std::isalnum's does.
bool ascii_alphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The bare prefix needs its own refusal, because the digit loop would accept an empty remainder.
bool is_pts_path(std::string_view tty) {
  constexpr std::string_view kPts = "/dev/pts/";
  if (!tty.starts_with(kPts) || tty.size() == kPts.size()) return false;
  for (char c : tty.substr(kPts.size())) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The lower limit is the length of "/dev/tty", the shortest accepted name. Dots are outside the
// permitted characters, so a path with ".." cannot pass.
bool valid_tty(std::string_view tty) {
  if (tty.size() < 8 || tty.size() > 127) return false;
  for (char c : tty) {
    if (!ascii_alphanumeric(c) && c != '/') return false;
  }
  return tty.starts_with("/dev/tty") || (kPseudoTerminalDirectory && is_pts_path(tty));
}

// Both ids must be present, but either name may be empty. Indexes count from 1, so 0 is refused.
bool usable_parent(const TerminalParent& parent) {
  return !parent.window_id.empty() && parent.window_id.size() <= kParentIdBytes &&
         parent.window_name.size() <= kFieldBytes && parent.window_index >= 1 &&
         parent.window_index <= kParentWindows && !parent.tab_id.empty() &&
         parent.tab_id.size() <= kParentIdBytes && parent.tab_name.size() <= kFieldBytes &&
         parent.tab_index >= 1 && parent.tab_index <= kParentTabs;
}

}  // namespace

bool is_terminal_id(std::string_view id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

support::Result<std::vector<core::GhosttySessionFact>, std::string> parse_inventory(
    std::string_view bytes, const core::GhosttyObservation& observation) {
  if (bytes.size() > kInventoryBound) {
    return unexpected(std::string("Ghostty inventory exceeded its bound"));
  }
  auto read = read_inventory(bytes);
  if (!read) return unexpected(std::string("Invalid Ghostty inventory"));
  const Inventory& inventory = *read;
  const auto column = core::GhosttyMeasuredColumn::from_observed_api(
      inventory.version, inventory.build, inventory.native_api);
  if (!column) return unexpected(std::string("Required Ghostty native API unavailable"));
  if (inventory.pid == 0 || inventory.start == 0 ||
      inventory.terminals.size() > kInventoryTerminals) {
    return unexpected(std::string("Invalid Ghostty identity or inventory"));
  }

  std::vector<core::GhosttySessionFact> facts;
  facts.reserve(inventory.terminals.size());
  // Holds views of the ids inside `inventory`, so that object must stay alive and unchanged for
  // the whole loop; the facts copy their strings instead of moving them out.
  std::unordered_set<std::string_view> seen;
  for (const Terminal& terminal : inventory.terminals) {
    // insert reports false for an id already seen. Ids are compared byte by byte, so the same
    // digits in another letter case count as a different terminal.
    if (!is_terminal_id(terminal.id) || !seen.insert(terminal.id).second ||
        terminal.name.size() > kFieldBytes || terminal.cwd.size() > kFieldBytes) {
      return unexpected(std::string("Invalid or duplicate Ghostty terminal identity"));
    }
    // An empty tty skips the form check here; the branches below decide what it means for the
    // build.
    if (terminal.tty && !terminal.tty->empty() && !valid_tty(*terminal.tty)) {
      return unexpected(std::string("Invalid Ghostty process coordinates"));
    }
    core::GhosttySessionFact fact;
    fact.instance = core::ServerInstanceId{inventory.pid, inventory.start};
    fact.terminal = terminal.id;
    fact.name = terminal.name;
    fact.cwd = terminal.cwd;
    fact.measured_column = column;
    fact.observation = observation;
    if (terminal.parent && usable_parent(*terminal.parent)) {
      const TerminalParent& parent = *terminal.parent;
      fact.parent =
          core::GhosttyParentFact{parent_label("window", parent.window_index, parent.window_name),
                                  parent_label("tab", parent.tab_index, parent.tab_name)};
    }
    // A process needs both halves: a non-zero pid and a non-empty tty. With only one of them the
    // terminal is kept, but its fact has neither device nor pid.
    if (inventory.native_api) {
      if (terminal.pid && *terminal.pid != 0 && terminal.tty && !terminal.tty->empty()) {
        fact.device = core::GhosttyTerminalDevice{*terminal.tty, ""};
        fact.pid = *terminal.pid;
      }
    } else if (terminal.pid || terminal.tty) {
      // The measured build has no process interface: coordinates it cannot have
      // reported are not trusted.
      return unexpected(std::string("Invalid Ghostty process coordinates"));
    }
    facts.push_back(std::move(fact));
  }
  return facts;
}

}  // namespace tarnwick::transports::ghostty
