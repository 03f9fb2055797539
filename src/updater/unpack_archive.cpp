#include "src/updater/unpack_archive.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <limits>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "src/updater/archive_handle.hpp"
#include "src/updater/tar_header_scan.hpp"
#include "src/updater/thread_utf8_locale.hpp"

namespace tarnwick::updater {
namespace {

constexpr std::string_view kInvalidEntry = "Invalid updater entry.";
constexpr std::string_view kUnsafePath = "Unsafe or ambiguous updater path.";
constexpr std::string_view kSpecialEntry = "Updater links and special files are refused.";
constexpr std::string_view kCannotUnpack = "Cannot inspect updater archive.";

// Whether `path` names something under the bundle folder and nothing else: split at "/",
// a leading "/" is a root and a leading "." stays a component (both refused), empty and
// other "." pieces vanish, ".." always stays (refused); the first component must be the
// bundle name and every later one a plain name.
bool is_bundle_path(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  bool first = true;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = std::min(path.find('/', start), path.size());
    std::string_view piece = path.substr(start, end - start);
    start = end + 1;
    if (first) {
      if (piece != kBundleName) return false;
      first = false;
    } else if (piece == "..") {
      return false;
    }
  }
  return !first;
}

// Whether the unpacker declined the target because it would lie outside the folder,
// as opposed to failing to write it. Its secure-extraction refusals carry no error
// number of their own, only these texts.
bool declined_as_escape(struct archive* writer) {
  const char* message = archive_error_string(writer);
  if (message == nullptr) return false;
  std::string_view text(message);
  return text.find("symlink") != std::string_view::npos ||
         text.find("'..'") != std::string_view::npos ||
         text.find("absolute") != std::string_view::npos;
}

// Holds each entry the tar reader returns against the raw headers, in stream order.
class RawHeaderCursor {
 public:
  explicit RawHeaderCursor(std::vector<RawTarHeader> headers) : headers_(std::move(headers)) {}

  // The type flag of the entry whose own header ends at `end` (where the reader stands
  // once it has returned the entry), or the refusal of the entry.
  Verified<char> entry_ending_at(std::uint64_t end) {
    auto first = headers_.begin() + static_cast<std::ptrdiff_t>(next_);
    auto own = std::partition_point(first, headers_.end(),
                                    [&](const RawTarHeader& raw) { return raw.offset < end; });
    if (own == first) return rejected(kInvalidEntry);
    --own;
    // Headers the reader passed over without an entry (a global extended header among
    // them) are refused where they stand, before the entry after them. The pass stops
    // at the first such header, so one may also be the last listed before this entry.
    if (own != first) return rejected(kSpecialEntry);
    if (own->offset + 512 != end)
      return rejected(is_plain_type_flag(own->type_flag) ? kInvalidEntry : kSpecialEntry);
    next_ = static_cast<std::size_t>(own - headers_.begin()) + 1;
    return own->type_flag;
  }

  // Whether the reader swallowed a header of its own after the last entry.
  bool passed_over_more() const { return next_ < headers_.size(); }

 private:
  std::vector<RawTarHeader> headers_;
  std::size_t next_ = 0;
};

// The checks of one entry, before anything of it is written: its path (none when it is
// not UTF-8), its kind and the limits with the entry counted.
Verified<> check_entry(archive_entry* entry, const char* path, char type_flag,
                       std::set<std::string, std::less<>>& seen, std::uint64_t& total,
                       const ArchiveLimits& limits) {
  if (path == nullptr) return rejected("Invalid updater path.");
  if (!is_bundle_path(path)) return rejected(kUnsafePath);
  if (!seen.emplace(path).second) return rejected(kUnsafePath);

  auto type = archive_entry_filetype(entry);
  if (!is_plain_type_flag(type_flag) || (type != AE_IFREG && type != AE_IFDIR) ||
      archive_entry_hardlink(entry) != nullptr || archive_entry_symlink(entry) != nullptr ||
      archive_entry_sparse_count(entry) > 0)
    return rejected(kSpecialEntry);

  auto declared = archive_entry_size_is_set(entry) != 0 ? archive_entry_size(entry) : 0;
  auto size = static_cast<std::uint64_t>(std::max<la_int64_t>(declared, 0));
  if (size > std::numeric_limits<std::uint64_t>::max() - total ||
      total + size > limits.max_total_size || seen.size() > limits.max_entries)
    return rejected("Updater archive is too large.");
  total += size;
  return {};
}

Verified<> write_entry(struct archive* reader, struct archive* writer, archive_entry* entry,
                       const std::string& target) {
  archive_entry_set_pathname(entry, target.c_str());
  // Only the permission bits: no set-user-id, set-group-id or sticky bit survives.
  archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
  if (archive_write_header(writer, entry) != ARCHIVE_OK)
    return rejected(declined_as_escape(writer) ? "Updater path escaped inspection."
                                               : kCannotUnpack);
  for (;;) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    int read = archive_read_data_block(reader, &block, &size, &offset);
    if (read == ARCHIVE_EOF) break;
    if (read != ARCHIVE_OK) return rejected(kCannotUnpack);
    if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK)
      return rejected(kCannotUnpack);
  }
  if (archive_write_finish_entry(writer) != ARCHIVE_OK) return rejected(kCannotUnpack);
  return {};
}

}  // namespace

Verified<> unpack_archive(std::string_view archive, const std::filesystem::path& folder,
                          const ArchiveLimits& limits) {
  // Names are read and written as UTF-8, as the archive's extended headers give them;
  // the reader and writer take the character set when they are made.
  const ThreadUtf8Locale utf8_names;
  ArchiveReader reader(archive_read_new());
  if (!reader) return rejected("Invalid updater archive.");
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  // Opening already reads the first header to recognise the layout, so bytes that are
  // not gzip, damaged compressed data or a damaged first header fail here: the first
  // entry cannot be read. And the reader falls back to no decompression at all, while an
  // update is gzip or nothing.
  if (archive_read_open_memory(reader.get(), archive.data(), archive.size()) != ARCHIVE_OK ||
      archive_filter_code(reader.get(), 0) != ARCHIVE_FILTER_GZIP)
    return rejected(kInvalidEntry);

  ArchiveWriter writer(archive_write_disk_new());
  if (!writer) return rejected(kCannotUnpack);
  // Owners, extended attributes, access lists and file flags are left out on purpose.
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS);

  std::uint64_t max_headers = limits.max_entries == std::numeric_limits<std::uint64_t>::max()
                                  ? limits.max_entries
                                  : limits.max_entries + 1;
  RawHeaderCursor raw_headers(scan_tar_headers(archive, max_headers));
  // The unpacker refuses to write through a symbolic link anywhere on a target's path,
  // the folder's own part included (macOS keeps the temporary directory under /var, a
  // link), so the folder is named by its path without links.
  std::error_code error;
  const std::string prefix = std::filesystem::canonical(folder, error).string() + "/";
  if (error) return rejected(kCannotUnpack);

  std::set<std::string, std::less<>> seen;
  std::uint64_t total = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    int read = archive_read_next_header(reader.get(), &entry);
    if (read == ARCHIVE_EOF) {
      if (raw_headers.passed_over_more()) return rejected(kSpecialEntry);
      if (seen.empty()) return rejected("Empty updater archive.");
      break;
    }
    if (read != ARCHIVE_OK && read != ARCHIVE_WARN) return rejected(kInvalidEntry);
    auto type_flag = raw_headers.entry_ending_at(
        static_cast<std::uint64_t>(archive_filter_bytes(reader.get(), 0)));
    if (!type_flag) return rejected(type_flag.error());
    // A warning says a text of the header could not be converted: the path, which is
    // then not UTF-8 and refused as such, or another one, which makes the entry unread.
    const char* path = archive_entry_pathname_utf8(entry);
    if (read == ARCHIVE_WARN && path != nullptr) return rejected(kInvalidEntry);
    if (auto checked = check_entry(entry, path, *type_flag, seen, total, limits); !checked)
      return checked;
    auto written = write_entry(reader.get(), writer.get(), entry, prefix + path);
    if (!written) return written;
  }
  // Folders get their own times and permissions only now, once nothing more goes in.
  if (archive_write_close(writer.get()) != ARCHIVE_OK) return rejected(kCannotUnpack);
  return {};
}

}  // namespace tarnwick::updater
