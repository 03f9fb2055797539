#include "src/transports/tmux/discover_sockets.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

namespace tarnwick::transports::tmux {
namespace {

namespace fs = std::filesystem;

struct Candidate {
  std::string path;
  SocketOrigin origin;
};

// Links, "." and ".." resolved against the file system; the path as given when that fails.
std::string canonical_or_given(const std::string& path) {
  std::error_code error;
  fs::path canonical = fs::canonical(path, error);
  return error ? path : canonical.string();
}

void add_entries_of(const std::string& folder, std::vector<Candidate>& candidates) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return;
  for (auto end = fs::directory_iterator(); entries != end; entries.increment(error)) {
    if (error) break;
    candidates.push_back({entries->path().string(), SocketOrigin::SearchedDirectory});
  }
}

}  // namespace

std::string fnv1a_hex(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char byte : bytes) {
    hash ^= byte;
    hash *= 0x100000001b3ULL;
  }
  return fmt::format("{:016x}", hash);
}

std::vector<std::string> container_labels(const std::vector<std::string>& paths) {
  std::vector<std::string> names;
  std::map<std::string, int> uses;
  for (const auto& path : paths) {
    names.push_back(core::SocketRef::from_path(path).label);
    ++uses[names.back()];
  }
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (uses[names[i]] > 1) names[i] = fmt::format("{}#{}", names[i], fnv1a_hex(paths[i]));
  }
  return names;
}

std::vector<DiscoveredSocket> discover_sockets(const SocketSearch& search) {
  std::vector<Candidate> candidates;
  if (search.uid) {
    std::string folder_name = fmt::format("tmux-{}", *search.uid);
    if (search.tmux_tmpdir)
      add_entries_of((fs::path(*search.tmux_tmpdir) / folder_name).string(), candidates);
    add_entries_of((fs::path(search.socket_root) / folder_name).string(), candidates);
  }
  for (const auto& path : search.configured_paths) {
    candidates.push_back({path, SocketOrigin::ConfiguredPath});
  }

  std::set<std::string> excluded;
  for (const auto& path : search.excluded_paths) excluded.insert(canonical_or_given(path));

  std::vector<std::string> kept_paths;
  std::vector<SocketOrigin> kept_origins;
  std::set<std::string> seen;
  for (const auto& candidate : candidates) {
    std::string path = canonical_or_given(candidate.path);
    if (excluded.contains(path) || !seen.insert(path).second) continue;
    kept_paths.push_back(path);
    kept_origins.push_back(candidate.origin);
  }

  std::vector<std::string> labels = container_labels(kept_paths);
  std::vector<DiscoveredSocket> discovered;
  for (std::size_t i = 0; i < kept_paths.size(); ++i) {
    discovered.push_back(
        {core::SocketRef::with_container_label(kept_paths[i], labels[i]), kept_origins[i]});
  }
  return discovered;
}

}  // namespace tarnwick::transports::tmux
