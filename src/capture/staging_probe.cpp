/*
 * Reads a staged file whole and sorts it into complete, missing, unreadable or defective. probe
 * asks for metadata first, then reads the bytes and hands them to defect_of, where the first
 * failing check names the defect. Those checks look only at the size, the start and the end, so a
 * complete result does not mean that the image data in between decodes.
 */
#include "src/capture/staging_probe.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <optional>

namespace tarnwick::capture {
namespace {

constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
// The explicit length keeps the zero bytes, at which a view made from the bare literal would stop.
constexpr std::string_view kIhdr("\0\0\0\x0dIHDR", 8);
constexpr std::string_view kIend("\0\0\0\0IEND\xAE\x42\x60\x82", 12);

// The order decides the answer: 66 bytes of plain text are TooSmall, not NotPng.
std::optional<PngDefect> defect_of(std::string_view bytes) {
  if (bytes.empty()) return PngDefect::Empty;
  if (bytes.size() < kSmallestPng) return PngDefect::TooSmall;
  if (!bytes.starts_with(kSignature)) return PngDefect::NotPng;
  if (bytes.substr(8, 8) != kIhdr) return PngDefect::BadHeader;
  if (!bytes.ends_with(kIend)) return PngDefect::Truncated;
  return std::nullopt;
}

// Why the path's metadata cannot be read, if it cannot.
std::optional<std::error_code> metadata_error(const std::filesystem::path& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) return std::nullopt;
  return std::error_code(errno, std::generic_category());
}

}  // namespace

std::string_view png_defect_text(PngDefect defect) {
  switch (defect) {
    case PngDefect::Empty:
      return "the file was empty";
    case PngDefect::TooSmall:
      return "the file was too small to be an image";
    case PngDefect::NotPng:
      return "the file was not a PNG image";
    case PngDefect::BadHeader:
      return "the image header was damaged";
    case PngDefect::Truncated:
      break;
  }
  return "the image was cut off before it finished";
}

namespace staging {

ProbeResult probe(const std::filesystem::path& path) {
  if (auto error = metadata_error(path)) {
    if (*error != std::errc::no_such_file_or_directory) return ProbeUnreadable{*error};
    // A missing file in a missing folder is a folder problem, not an empty selection.
    const auto parent = path.parent_path();
    // A bare file name has an empty parent path; stat fails on that with ENOENT, which would turn
    // a missing file into an unreadable one.
    if (!parent.empty()) {
      if (auto parent_error = metadata_error(parent)) return ProbeUnreadable{*parent_error};
    }
    return ProbeMissing{};
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return ProbeUnreadable{std::error_code(errno, std::generic_category())};
  // The extra parentheses keep this from being parsed as a function declaration.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return ProbeUnreadable{std::make_error_code(std::errc::io_error)};
  if (auto defect = defect_of(bytes)) return ProbeDefect{*defect, bytes.size()};
  return ProbeComplete{std::move(bytes)};
}

}  // namespace staging
}  // namespace tarnwick::capture
