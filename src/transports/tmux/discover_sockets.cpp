/*
 * Finds the tmux sockets to scan and gives each a label that tells it from the others. Candidates
 * come from the user's per-account folders, then from the configured paths; they are resolved to
 * canonical paths, filtered against the exclusions and stripped of duplicates. Order matters,
 * since the first candidate for a path decides its origin. Folders and sockets that fail the
 * ownership or mode checks are reported as passed over instead of becoming candidates. No
 * connection is made here, so a result is a path to try, not a server known to run.
 */
#include "src/transports/tmux/discover_sockets.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

namespace tarnwick::transports::tmux {
namespace {

namespace fs = std::filesystem;

// A path as it was found or configured, before links are resolved and exclusions applied.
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

// The checks tmux makes of its own folder before it talks to a socket in it.
std::optional<PassedOverReason> untrusted_folder(const struct stat& folder, std::uint32_t uid) {
  if (!S_ISDIR(folder.st_mode)) return PassedOverReason::FolderNotAFolder;
  if (folder.st_uid != uid) return PassedOverReason::FolderOfAnotherAccount;
  // Any permission bit for others is enough: 0755 is refused, while 0700 and 0770 pass.
  if ((folder.st_mode & S_IRWXO) != 0) return PassedOverReason::FolderOpenToOthers;
  return std::nullopt;
}

void pass_over(SocketDiscovery& discovery, std::string path, PassedOverReason reason,
               bool default_folder) {
  auto& places = discovery.passed_over;
  // One report per path, the first one winning, as both searched folders can turn out to be the
  // same.
  bool known = std::any_of(places.begin(), places.end(),
                           [&](const PassedOverPlace& place) { return place.path == path; });
  if (!known) places.push_back({std::move(path), reason, default_folder});
}

// The entries the user owns of a folder tmux would use; a missing or unreadable folder
// contributes nothing and is not reported.
void add_entries_of(const std::string& folder, std::uint32_t uid, bool default_folder,
                    std::vector<Candidate>& candidates, SocketDiscovery& discovery) {
  struct stat info {};
  // lstat does not follow a link, so a symbolic link in the folder's place is reported as not a
  // folder, even if it leads to one.
  if (::lstat(folder.c_str(), &info) != 0) return;
  if (auto reason = untrusted_folder(info, uid)) {
    pass_over(discovery, folder, *reason, default_folder);
    return;
  }
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return;
  for (auto end = fs::directory_iterator(); entries != end; entries.increment(error)) {
    // A failure part way ends the walk but keeps the entries already collected.
    if (error) break;
    std::string path = entries->path().string();
    // The file a connection would reach, links followed: a hard link or a symbolic link
    // to another account's socket is that account's.
    struct stat entry {};
    if (::stat(path.c_str(), &entry) == 0 && entry.st_uid != uid) {
      // Another account's entry is dropped in either case, but only a socket is worth reporting.
      if (S_ISSOCK(entry.st_mode)) {
        pass_over(discovery, path, PassedOverReason::SocketOfAnotherAccount, false);
      }
      continue;
    }
    candidates.push_back({std::move(path), SocketOrigin::SearchedDirectory});
  }
}

}  // namespace

// The 64-bit FNV-1a hash as 16 hex digits with leading zeros; the product wraps modulo 2^64. Empty
// input gives the starting value, cbf29ce484222325.
std::string fnv1a_hex(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char byte : bytes) {
    hash ^= byte;
    hash *= 0x100000001b3ULL;
  }
  return fmt::format("{:016x}", hash);
}

// Labels that occur once stay short. If two paths both give "default", each becomes "default#" and
// the hash of its own path, so neither label depends on the order of the paths.
std::vector<std::string> container_labels(const std::vector<std::string>& paths) {
  std::vector<std::string> names;
  std::map<std::string, int> uses;
  for (const auto& path : paths) {
    names.push_back(core::SocketRef::from_path(path).label);
    ++uses[names.back()];
  }
  // Runs after the counting loop, because the first of two equal names can only be known as shared
  // once all paths are counted.
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (uses[names[i]] > 1) names[i] = fmt::format("{}#{}", names[i], fnv1a_hex(paths[i]));
  }
  return names;
}

SocketDiscovery discover_sockets(const SocketSearch& search) {
  SocketDiscovery discovery;
  std::vector<Candidate> candidates;
  // Without a user id neither the folder's name nor the owner checks can be worked out, so only
  // configured paths remain.
  if (search.uid) {
    std::string folder_name = fmt::format("tmux-{}", *search.uid);
    std::optional<std::string> in_tmpdir;
    if (search.tmux_tmpdir) in_tmpdir = (fs::path(*search.tmux_tmpdir) / folder_name).string();
    std::string in_root = (fs::path(search.socket_root) / folder_name).string();
    // tmux uses TMUX_TMPDIR's folder when TMUX_TMPDIR exists, else the root's.
    std::error_code error;
    // Both folders are searched whatever this says; it only marks which one a passed-over report
    // calls the default. A failed check counts as not existing.
    const bool tmpdir_used = search.tmux_tmpdir && fs::exists(*search.tmux_tmpdir, error);
    if (in_tmpdir) add_entries_of(*in_tmpdir, *search.uid, tmpdir_used, candidates, discovery);
    add_entries_of(in_root, *search.uid, !tmpdir_used, candidates, discovery);
  }
  for (const auto& path : search.configured_paths) {
    candidates.push_back({path, SocketOrigin::ConfiguredPath});
  }

  std::set<std::string> excluded;
  // Resolved in the same way as the candidates, so an exclusion written through a link still
  // matches.
  for (const auto& path : search.excluded_paths) excluded.insert(canonical_or_given(path));

  std::vector<std::string> kept_paths;
  std::vector<SocketOrigin> kept_origins;
  std::set<std::string> seen;
  for (const auto& candidate : candidates) {
    std::string path = canonical_or_given(candidate.path);
    // Searched folders come first in the list, so a socket that is also configured keeps the
    // origin SearchedDirectory.
    if (excluded.contains(path) || !seen.insert(path).second) continue;
    kept_paths.push_back(path);
    kept_origins.push_back(candidate.origin);
  }

  // Labels are made from the kept paths only, so an excluded socket or a duplicate does not force
  // a hash onto another's label.
  std::vector<std::string> labels = container_labels(kept_paths);
  for (std::size_t i = 0; i < kept_paths.size(); ++i) {
    discovery.sockets.push_back(
        {core::SocketRef::with_container_label(kept_paths[i], labels[i]), kept_origins[i]});
  }
  return discovery;
}

}  // namespace tarnwick::transports::tmux
