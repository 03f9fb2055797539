/*
 * Walks the folder into memory and then checks the pages it found. The stamp is tested before
 * anything is read; once the files are sorted, the HTML files are parsed and their references
 * looked up among the collected paths. The first problem ends the work, so a caller gets either
 * the whole list or one error sentence.
 */
#include "src/app_context/asset_build/page_build_output.hpp"

#include <algorithm>
#include <set>
#include <system_error>

#include "src/app_context/asset_build/page_html.hpp"
#include "support/read_regular_file.hpp"

namespace tarnwick::app_context {
namespace {

// Far above any page, script or image of ours; a larger file is a mistake in the build.
constexpr std::size_t kLargestFile = 64 * 1024 * 1024;

bool hidden(const std::filesystem::path& relative) {
  for (const auto& part : relative) {
    if (part.string().starts_with('.')) return true;
  }
  return false;
}

}  // namespace

support::Result<std::vector<PageFile>, std::string> read_page_build(
    const std::filesystem::path& folder, const std::string& stamp_name) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(folder / stamp_name, ec)) {
    return support::unexpected("the page build in " + folder.string() +
                               " is missing or unfinished (no " + stamp_name + ")");
  }
  std::vector<PageFile> files;
  std::filesystem::recursive_directory_iterator walk(folder, ec);
  // A failed step also ends the walk, so ec is looked at after the loop to tell it from a finished
  // one.
  for (; !ec && walk != std::filesystem::recursive_directory_iterator(); walk.increment(ec)) {
    const auto relative = walk->path().lexically_relative(folder);
    if (hidden(relative)) {
      if (walk->is_directory(ec)) walk.disable_recursion_pending();
      continue;
    }
    // This comes before the directory test, which follows links: the walk does not enter a linked
    // folder, so its files would be left out without a word.
    if (walk->is_symlink(ec)) {
      return support::unexpected(walk->path().string() + " is a symbolic link, not a file");
    }
    if (walk->is_directory(ec)) continue;
    // The extra byte lets a file of exactly 64 MiB pass while a longer one shows in the size check
    // below.
    auto bytes = support::read_regular_file(walk->path(), kLargestFile + 1);
    if (!bytes) {
      return support::unexpected("cannot read " + walk->path().string() + ": " +
                                 bytes.error().message());
    }
    if (bytes->size() > kLargestFile) {
      return support::unexpected(walk->path().string() + " is larger than 64 MiB");
    }
    files.push_back({"/" + relative.generic_string(), std::move(*bytes)});
  }
  if (ec) return support::unexpected("cannot list " + folder.string() + ": " + ec.message());
  std::sort(files.begin(), files.end(),
            [](const PageFile& a, const PageFile& b) { return a.path < b.path; });

  // The set is filled before the first page is checked, because a page may name a file that sorts
  // after it.
  std::set<std::string, std::less<>> paths;
  for (const auto& file : files) paths.insert(file.path);
  for (const auto& file : files) {
    if (!file.path.ends_with(".html")) continue;
    const PageHtml page = read_page_html(file.path, file.bytes);
    if (!page.inline_content.empty()) {
      return support::unexpected(file.path + " holds " + page.inline_content.front() +
                                 "; pages load their scripts and styles from files");
    }
    for (const auto& named : page.named_files) {
      if (!paths.contains(named)) {
        return support::unexpected(file.path + " names " + named +
                                   ", which the page build did not emit");
      }
    }
  }
  return files;
}

}  // namespace tarnwick::app_context
