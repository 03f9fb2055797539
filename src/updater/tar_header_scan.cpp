/*
 * Decompresses the gzip stream through libarchive's raw format, so no tar parsing happens there,
 * and walks the tar layout itself. scan_tar_headers feeds chunks to a HeaderPass, which alternates
 * between gathering a 512-byte header and skipping the data and padding that header announces. A
 * size record in an 'x' body is kept until the next listed header and replaces that header's own
 * size, which keeps the walk aligned. Once done_ is set nothing more is read, and the headers
 * listed so far are the result.
 */
#include "src/updater/tar_header_scan.hpp"

#include <archive.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>

#include "src/updater/archive_handle.hpp"

namespace tarnwick::updater {
namespace {

constexpr std::size_t kBlock = 512;
// The largest per-entry extended header the pass reads for a "size" record; a larger one
// ends the pass (its entry then has no raw header and is refused).
constexpr std::uint64_t kMaxExtendedHeader = 1 << 20;

// Rounds up to whole blocks: 1000 gives 1511 / 512 = 2 blocks, so 1024; 0 stays 0. The sum cannot
// wrap, because both size parsers stop at the signed 64-bit maximum.
std::uint64_t padded_to_block(std::uint64_t size) { return (size + kBlock - 1) / kBlock * kBlock; }

// A numeric header field: octal digits after optional blanks, or base-256 when the first
// byte has its high bit set (as GNU tar writes large sizes). None when negative or too
// large.
std::optional<std::uint64_t> header_number(std::string_view field) {
  std::uint64_t value = 0;
  // The signed maximum keeps the cast in checksum_holds lossless.
  constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();
  if (!field.empty() && (static_cast<unsigned char>(field[0]) & 0x80) != 0) {
    if ((static_cast<unsigned char>(field[0]) & 0x40) != 0) return std::nullopt;  // negative
    for (std::size_t i = 0; i < field.size(); ++i) {
      unsigned byte = static_cast<unsigned char>(field[i]);
      if (i == 0) byte &= 0x3f;
      // Tested before the shift, so the result stays within kMax even when the low byte is 255.
      if (value > (kMax >> 8)) return std::nullopt;
      value = (value << 8) | byte;
    }
    return value;
  }
  std::size_t i = 0;
  while (i < field.size() && (field[i] == ' ' || field[i] == '\t')) ++i;
  // Stops at the first character that is no octal digit, usually the closing NUL or blank; a field
  // without digits reads as 0.
  for (; i < field.size() && field[i] >= '0' && field[i] <= '7'; ++i) {
    if (value > (kMax >> 3)) return std::nullopt;
    value = (value << 3) | static_cast<std::uint64_t>(field[i] - '0');
  }
  return value;
}

bool checksum_holds(std::string_view header) {
  auto stored = header_number(header.substr(148, 8));
  if (!stored) return false;
  // Writers differ in whether they sum the bytes as signed or unsigned; either holds.
  std::int64_t unsigned_sum = 0;
  std::int64_t signed_sum = 0;
  for (std::size_t i = 0; i < kBlock; ++i) {
    // The checksum's own eight bytes count as blanks, since the sum was taken before they were
    // filled in.
    bool in_field = i >= 148 && i < 156;
    unsigned_sum += in_field ? ' ' : static_cast<unsigned char>(header[i]);
    signed_sum += in_field ? ' ' : static_cast<signed char>(header[i]);
  }
  return static_cast<std::int64_t>(*stored) == unsigned_sum ||
         static_cast<std::int64_t>(*stored) == signed_sum;
}

// The "size" record of a per-entry extended header ("<length> <key>=<value>\n" records),
// or none when it has none. False when the records cannot be followed.
bool extended_size(std::string_view records, std::optional<std::uint64_t>& size) {
  while (!records.empty()) {
    std::size_t space = records.find(' ');
    if (space == std::string_view::npos || space == 0) return false;
    std::uint64_t length = 0;
    for (char c : records.substr(0, space)) {
      // Checking the length against the remaining text on each digit also keeps the multiplication
      // from overflowing.
      if (c < '0' || c > '9' || length > records.size()) return false;
      length = length * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // The length counts the whole record, its own digits and the newline included: "13
    // size=1000\n" has 13 bytes, leaving "size=1000". Requiring more than space + 1 keeps the
    // subtraction below from wrapping.
    if (length <= space + 1 || length > records.size() || records[length - 1] != '\n') return false;
    std::string_view record = records.substr(space + 1, length - space - 2);
    records.remove_prefix(length);
    std::size_t equals = record.find('=');
    if (equals == std::string_view::npos) return false;
    if (record.substr(0, equals) != "size") continue;
    std::string_view digits = record.substr(equals + 1);
    if (digits.empty()) return false;
    std::uint64_t value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9' || value > (std::numeric_limits<std::int64_t>::max() - 9) / 10)
        return false;
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // A later "size" record overrides an earlier one.
    size = value;
  }
  return true;
}

// State machine over the decompressed bytes; chunks may split a header, data or padding anywhere,
// as all progress lives in the members.
class HeaderPass {
 public:
  explicit HeaderPass(std::uint64_t max_headers) : max_headers_(max_headers) {}

  bool done() const { return done_; }
  std::vector<RawTarHeader> take() { return std::move(headers_); }

  void feed(std::string_view bytes) {
    while (!bytes.empty() && !done_) {
      if (data_left_ > 0 || padding_left_ > 0) {
        skip(bytes);
        continue;
      }
      std::size_t take = std::min(kBlock - block_.size(), bytes.size());
      block_.append(bytes.substr(0, take));
      bytes.remove_prefix(take);
      if (block_.size() == kBlock) {
        // Runs before offset_ advances, so the listed offset is the header's start; the unpacker's
        // cursor relies on offset + 512 being its end.
        header(block_);
        offset_ += kBlock;
        block_.clear();
      }
    }
  }

 private:
  // Consumes data first, then padding, one of them per call; feed calls again while either
  // remains.
  void skip(std::string_view& bytes) {
    if (data_left_ > 0) {
      std::size_t take =
          static_cast<std::size_t>(std::min<std::uint64_t>(data_left_, bytes.size()));
      if (collecting_) extended_.append(bytes.substr(0, take));
      bytes.remove_prefix(take);
      data_left_ -= take;
      offset_ += take;
      if (data_left_ == 0 && collecting_) {
        collecting_ = false;
        if (!extended_size(extended_, pending_size_)) done_ = true;
        extended_.clear();
      }
      return;
    }
    std::size_t take =
        static_cast<std::size_t>(std::min<std::uint64_t>(padding_left_, bytes.size()));
    bytes.remove_prefix(take);
    padding_left_ -= take;
    offset_ += take;
  }

  void header(std::string_view block) {
    if (std::all_of(block.begin(), block.end(), [](char c) { return c == '\0'; }) ||
        !checksum_holds(block)) {
      done_ = true;
      return;
    }
    char type_flag = block[156];
    auto size = header_number(block.substr(124, 12));
    if (!size) {
      done_ = true;
      return;
    }
    // These return before pending_size_ is used, so a size from an 'x' header survives an 'L' or
    // 'K' record standing between it and its entry.
    if (type_flag == 'L' || type_flag == 'K' || type_flag == 'x') {
      if (type_flag == 'x') {
        if (*size > kMaxExtendedHeader) {
          done_ = true;
          return;
        }
        collecting_ = true;
      }
      data_left_ = *size;
      padding_left_ = padded_to_block(*size) - *size;
      return;
    }
    headers_.push_back(RawTarHeader{offset_, type_flag});
    if (!is_plain_type_flag(type_flag) || headers_.size() >= max_headers_) {
      done_ = true;
      return;
    }
    // With a header size of 0 and a pending 1000, 1000 bytes of data and 24 of padding are
    // skipped. Clearing the pending value confines it to this one entry.
    std::uint64_t data = pending_size_.value_or(*size);
    pending_size_.reset();
    data_left_ = data;
    padding_left_ = padded_to_block(data) - data;
  }

  std::uint64_t max_headers_;
  std::vector<RawTarHeader> headers_;
  std::string block_;
  // Stream position behind the last complete header or skipped bytes; a partial header in block_
  // is not yet counted.
  std::uint64_t offset_ = 0;
  std::uint64_t data_left_ = 0;
  std::uint64_t padding_left_ = 0;
  bool collecting_ = false;
  std::string extended_;
  std::optional<std::uint64_t> pending_size_;
  bool done_ = false;
};

}  // namespace

std::vector<RawTarHeader> scan_tar_headers(std::string_view archive, std::uint64_t max_headers) {
  ArchiveReader reader(archive_read_new());
  if (!reader) return {};
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_raw(reader.get());
  if (archive_read_open_memory(reader.get(), archive.data(), archive.size()) != ARCHIVE_OK)
    return {};
  archive_entry* entry = nullptr;
  // The raw format presents the whole decompressed stream as one entry, which must be opened
  // before its data can be read.
  if (archive_read_next_header(reader.get(), &entry) != ARCHIVE_OK) return {};
  HeaderPass pass(max_headers);
  std::array<char, 64 * 1024> buffer;
  while (!pass.done()) {
    la_ssize_t count = archive_read_data(reader.get(), buffer.data(), buffer.size());
    // Zero is the end of the stream and a negative count a read error; either way the headers
    // found so far are returned.
    if (count <= 0) break;
    pass.feed(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
  }
  return pass.take();
}

}  // namespace tarnwick::updater
