/*
 * Looks up one process by pid and decides from its name and program path whether it is the cmux
 * application, by comparing the last pieces of the path.
 */
#include "src/transports/cmux/peer_process.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/linux_process_info.hpp"

namespace tarnwick::transports::cmux {

PeerProcess process_name_and_exe(std::int32_t pid) {
  // Also keeps the cast below from turning -1 into pid 4294967295.
  if (pid < 1) return {};
  platform::LinuxProcessInfo processes;
  const std::uint32_t one[] = {static_cast<std::uint32_t>(pid)};
  // The lookup below reads what this refresh loaded, so it has to come first.
  processes.refresh(one);
  auto record = processes.process(static_cast<std::uint32_t>(pid));
  if (!record) return {};
  return PeerProcess{record->name, record->executable};
}

bool process_looks_like_cmux(std::string_view name, const std::optional<std::string>& executable) {
  constexpr std::string_view kHelper = "Helper";
  if (name.find(kHelper) != std::string_view::npos || !executable ||
      executable->find(kHelper) != std::string::npos) {
    return false;
  }
  std::vector<std::string_view> pieces;
  std::string_view rest = *executable;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view piece = rest.substr(0, slash);
    if (!piece.empty()) pieces.push_back(piece);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  constexpr std::array<std::string_view, 4> kBundleTail = {"cmux.app", "Contents", "MacOS", "cmux"};
  // Without this, a path of fewer than four pieces would put the start of the comparison before
  // the vector's beginning.
  if (pieces.size() < kBundleTail.size()) return false;
  // Whole pieces are compared, so a bundle named "mycmux.app" does not match.
  return std::equal(kBundleTail.begin(), kBundleTail.end(), pieces.end() - kBundleTail.size());
}

}  // namespace tarnwick::transports::cmux
