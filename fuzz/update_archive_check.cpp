#include <stdlib.h>
#include <sys/stat.h>
#include <zlib.h>

#include <array>
#include <filesystem>
#include <string>
#include <system_error>

#include "fuzz/broken_promise.hpp"
#include "fuzz/checks.hpp"
#include "src/updater/inspection_folder.hpp"
#include "src/updater/unpack_archive.hpp"

namespace tarnwick::fuzz {
namespace {

namespace fs = std::filesystem;

// Small limits, so that the fuzzer reaches them.
constexpr updater::ArchiveLimits kFuzzLimits{.max_entries = 64, .max_total_size = 1 << 20};

constexpr std::array<std::string_view, 10> kRefusals = {
    "Invalid updater archive.",
    "Empty updater archive.",
    "Invalid updater entry.",
    "Invalid updater path.",
    "Unsafe or ambiguous updater path.",
    "Updater links and special files are refused.",
    "Updater archive is too large.",
    "Cannot inspect updater archive.",
    "Updater path escaped inspection.",
    "",
};

// The input gzip-compressed at the fastest level, so that mutations work on the tar
// layout rather than on deflate's bits.
std::string gzip_input(std::string_view input) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return {};
  std::string out(deflateBound(&stream, input.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// One folder per process: "work" receives each archive, and nothing else may appear in
// the root beside it.
const fs::path& fuzz_root() {
  static const fs::path root = [] {
    std::string pattern = (fs::temp_directory_path() / "tarnwick-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) abort();
    return fs::path(pattern);
  }();
  return root;
}

// What is in the work folder may only be plain folders and files under "Tarnwick.app",
// without special permission bits, and no more file data than the limit lets through.
void check_unpacked_tree(const fs::path& work, std::string_view input) {
  std::uintmax_t total = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator it(work, error), end; !error && it != end;
       it.increment(error)) {
    const fs::path relative = it->path().lexically_relative(work);
    if (*relative.begin() != "Tarnwick.app")
      broken_promise("everything unpacked lies under Tarnwick.app", input);
    struct stat status {};
    if (::lstat(it->path().c_str(), &status) != 0) continue;
    if (!S_ISDIR(status.st_mode) && !S_ISREG(status.st_mode))
      broken_promise("only folders and regular files are unpacked", input);
    if ((status.st_mode & 07000) != 0)
      broken_promise("no set-user-id, set-group-id or sticky bit survives", input);
    if (S_ISREG(status.st_mode)) total += static_cast<std::uintmax_t>(status.st_size);
    // Later entries, and the removal, must get into every folder.
    if (S_ISDIR(status.st_mode)) ::chmod(it->path().c_str(), 0700);
  }
  if (total > kFuzzLimits.max_total_size)
    broken_promise("no more file data is written than the size limit allows", input);
}

}  // namespace

int check_update_archive(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = as_text(data, size);
  const std::string archive =
      input.starts_with("\x1f\x8b") ? std::string(input) : gzip_input(input);
  const fs::path work = fuzz_root() / "work";
  fs::create_directory(work);
  auto result = updater::unpack_archive(archive, work, kFuzzLimits);
  std::string_view text = result ? std::string_view() : std::string_view(result.error());
  bool known = false;
  for (std::string_view refusal : kRefusals) known = known || refusal == text;
  if (!known) broken_promise("a refusal is one of the unpacking's own texts", input);
  check_unpacked_tree(work, input);
  updater::remove_unpacked_tree(work);
  std::error_code error;
  if (!fs::is_empty(fuzz_root(), error) || error)
    broken_promise("nothing is written outside the folder, and the folder goes", input);
  return 0;
}

}  // namespace tarnwick::fuzz
