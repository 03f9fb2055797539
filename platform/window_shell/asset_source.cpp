/*
 * Turns a URL path into a file's bytes and content type. A lookup first reduces the path to a
 * checked relative one as plain text, then walks it from the root folder one segment at a time
 * through open descriptors. The two stages depend on each other: the text check removes ".." and
 * empty segments, and the walk refuses symbolic links, which text alone cannot show. Any failure
 * along the way gives none, without a reason.
 */
#include "platform/window_shell/asset_source.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <utility>

#include "support/unique_fd.hpp"

namespace tarnwick::platform::window_shell {
namespace {

std::optional<std::string> percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both hex digits must be there: "%2" at the end of the text fails, while "%20" gives 2 * 16 +
    // 0 = 32, a space.
    if (i + 2 >= text.size()) return std::nullopt;
    auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    const int high = hex(text[i + 1]);
    const int low = hex(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

// The relative file path for a URL path, or none when it could leave the folder.
std::optional<std::string> relative_path(std::string_view url_path) {
  // Cut before decoding, so that an encoded "%3F" or "%23" stays part of the file name.
  if (auto query = url_path.find_first_of("?#"); query != std::string_view::npos) {
    url_path = url_path.substr(0, query);
  }
  // Decoded once, before the segments are checked; otherwise "%2e%2e" or an encoded slash would
  // pass the check below.
  auto decoded = percent_decoded(url_path);
  if (!decoded || decoded->empty() || decoded->front() != '/') return std::nullopt;
  std::string path = decoded->substr(1);
  if (path.empty()) path = "index.html";
  // A NUL would end the name early at c_str(), so the file opened would differ from the one
  // checked.
  if (path.find('\0') != std::string::npos || path.find('\\') != std::string::npos) {
    return std::nullopt;
  }
  std::size_t start = 0;
  // Runs once more when start equals the size, so "assets/" yields an empty last segment and is
  // refused.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string_view segment(path.data() + start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
    start = end + 1;
  }
  return path;
}

}  // namespace

std::string content_type_for(std::string_view file_name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kTypes = {{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".json", "application/json"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
      {".map", "application/json"},
  }};
  for (const auto& [extension, type] : kTypes) {
    if (file_name.ends_with(extension)) return std::string(type);
  }
  return "application/octet-stream";
}

std::optional<Asset> FolderAssets::lookup(std::string_view url_path) const {
  auto path = relative_path(url_path);
  if (!path) return std::nullopt;
  // Each segment is opened below the last without following links.
  support::UniqueFd folder(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The root itself is opened without O_NOFOLLOW, so it may be a link; only the segments below it
  // may not.
  if (!folder.valid()) return std::nullopt;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path->find('/', start);
    const std::string segment = path->substr(start, end == std::string::npos ? end : end - start);
    const bool last = end == std::string::npos;
    // O_NOFOLLOW guards just the final name of an open, hence one open per segment.
    const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last ? 0 : O_DIRECTORY);
    support::UniqueFd next(::openat(folder.get(), segment.c_str(), flags));
    if (!next.valid()) return std::nullopt;
    if (last) {
      Asset asset;
      asset.content_type = content_type_for(segment);
      char buffer[64 * 1024];
      for (;;) {
        ssize_t count = ::read(next.get(), buffer, sizeof buffer);
        if (count < 0) return std::nullopt;  // a folder, or a read error
        if (count == 0) break;
        asset.bytes.append(buffer, static_cast<std::size_t>(count));
      }
      return asset;
    }
    // The child becomes the base of the next openat, so the walk goes on from the folder already
    // opened, even if its path is renamed meanwhile.
    folder = std::move(next);
    start = end + 1;
  }
}

}  // namespace tarnwick::platform::window_shell
