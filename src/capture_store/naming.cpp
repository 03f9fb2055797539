/*
 * Turns a capture's timestamp text into a file name and claims that name on disk by creating the
 * file. create_exclusive gets the date and time part from capture_stem, then tries candidate names
 * until one open succeeds. Failures come back as a CaptureFileError, whose kind decides which of
 * its other fields message() reads.
 */
#include "src/capture_store/naming.hpp"

#include <fcntl.h>
#include <fmt/format.h>

#include <cerrno>
#include <chrono>

#include "support/rfc3339.hpp"

namespace tarnwick::capture_store {

std::string CaptureFileError::message() const {
  switch (kind) {
    case Kind::UnparsableInstant:
      return fmt::format("the capture timestamp {} is not a valid RFC 3339 instant: {}", instant,
                         parse_error);
    case Kind::SequenceExhausted:
      return fmt::format("no capture file name was available after {} attempts", attempts);
    case Kind::Create:
      return fmt::format("{} could not be created: {}", file_name, create_error.message());
  }
  return {};
}

namespace naming {

namespace {

// The offset an RFC 3339 text that parsed ends with, in seconds east of UTC.
std::int64_t trailing_offset_seconds(std::string_view instant) {
  if (instant.ends_with('Z') || instant.ends_with('z')) return 0;
  // Relies on the text having parsed, as nothing here checks its length or digits. "-08:00" gives
  // 8 hours and 0 minutes, so -28800.
  std::string_view tail = instant.substr(instant.size() - 6);  // "+HH:MM"
  const std::int64_t hours = (tail[1] - '0') * 10 + (tail[2] - '0');
  const std::int64_t minutes = (tail[4] - '0') * 10 + (tail[5] - '0');
  return (hours * 3600 + minutes * 60) * (tail[0] == '-' ? -1 : 1);
}

}  // namespace

support::Result<std::string, std::string> capture_stem(std::string_view instant) {
  using namespace std::chrono;
  // The parse comes first because trailing_offset_seconds indexes into the text unchecked.
  TW_ASSIGN_OR_RETURN(std::int64_t utc_ns, support::parse_rfc3339(instant));
  // The wall clock the instant was written in, whatever this machine's zone is.
  const sys_time<nanoseconds> wall{nanoseconds(utc_ns) + seconds(trailing_offset_seconds(instant))};
  // floor rounds towards the past, so an instant before 1970 still gets its own day and a time of
  // day that is not negative.
  const auto day = floor<days>(wall);
  const year_month_day date{day};
  const hh_mm_ss time{floor<milliseconds>(wall - day)};
  return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}-{:03}", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     time.hours().count(), time.minutes().count(), time.seconds().count(),
                     time.subseconds().count());
}

support::Result<CreatedCaptureFile, CaptureFileError> create_exclusive(
    const std::filesystem::path& folder, std::string_view instant) {
  auto stem = capture_stem(instant);
  if (!stem) {
    CaptureFileError error;
    error.kind = CaptureFileError::Kind::UnparsableInstant;
    error.instant = std::string(instant);
    error.parse_error = stem.error();
    return support::unexpected(std::move(error));
  }
  // n = 0 is the plain name, so 100 attempts end at "-99".
  for (std::uint32_t n = 0; n < kNameAttempts; ++n) {
    std::string name =
        n == 0 ? fmt::format("capture-{}.png", *stem) : fmt::format("capture-{}-{}.png", *stem, n);
    std::filesystem::path path = folder / name;
    // O_EXCL makes the check and the creation one step, so two callers with the same instant
    // cannot both get one name.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      return CreatedCaptureFile{CapturePath{std::move(path), std::move(name)},
                                support::UniqueFd(fd)};
    }
    // Only a taken name leads to the next suffix; any other error ends the search at once.
    if (errno == EEXIST) continue;
    CaptureFileError error;
    error.kind = CaptureFileError::Kind::Create;
    error.file_name = std::move(name);
    error.create_error = IoError::last();
    return support::unexpected(std::move(error));
  }
  CaptureFileError error;
  error.kind = CaptureFileError::Kind::SequenceExhausted;
  error.attempts = kNameAttempts;
  return support::unexpected(std::move(error));
}

}  // namespace naming

}  // namespace tarnwick::capture_store
