/*
 * Supplies the parts that replace chance, time and disk failures in store tests. StoreFixture
 * makes the folders when constructed, and its open() hands the fault-injecting file system, the
 * scripted random source, the clock and the hooks to the real store. Tests set the fixture's
 * public members and write an index or captures first, then open the store. The free functions
 * build index records, read birth times and guard against calls that hang on a FIFO.
 */
#include "src/capture_store/store_fixture.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <stdexcept>
#include <thread>

#include "src/capture_store/entry_status.hpp"

namespace tarnwick::capture_store::testing {

support::Result<int, std::error_code> IndexWriteFaults::create_exclusive(int folder,
                                                                         const std::string& name,
                                                                         mode_t mode) {
  // Failed calls are counted too. With fail_from_write at 3, calls 1 and 2 reach the real file
  // system and the third and later ones fail.
  ++writes;
  if (fail_writes || (fail_from_write && writes >= *fail_from_write)) {
    if (during_failed_write) during_failed_write();
    return support::unexpected(std::make_error_code(std::errc::no_space_on_device));
  }
  return FileSystemPort::create_exclusive(folder, name, mode);
}

std::error_code IndexWriteFaults::write_all(int fd, std::string_view bytes) {
  switch (byte_writes) {
    case ByteWrites::Real:
      break;
    case ByteWrites::Fail:
      return std::make_error_code(std::errc::io_error);
    case ByteWrites::Throw:
      throw std::runtime_error("the disk vanished");
  }
  return FileSystemPort::write_all(fd, bytes);
}

// The returned function keeps a pointer to this object, so the object must outlive it and numbers
// queued later still take effect.
support::RandomSource ScriptedRandom::source() {
  return [this](std::span<std::uint8_t> bytes) {
    std::uint64_t number = next_++;
    if (!queued.empty()) {
      number = queued.front();
      queued.pop_front();
      // Undoes the increment above, so queued numbers leave the counter where it was.
      --next_;
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      // Fills from the last byte backwards, highest byte first: 0xab in eight bytes is seven zeros
      // and then 0xab. Positions past the eighth get 0, since shifting a 64-bit number by 64 or
      // more is undefined.
      bytes[bytes.size() - 1 - i] = static_cast<std::uint8_t>(i < 8 ? number >> (8 * i) : 0);
    }
    return true;
  };
}

support::WallInstant fixture_epoch() {
  using namespace std::chrono;
  return sys_days(year(2026) / 3 / 4) + hours(5) + minutes(6) + seconds(7);
}

StoreFixture::StoreFixture() { std::filesystem::create_directories(captures()); }

std::shared_ptr<const persistence::DomainDir> StoreFixture::domain_dir() {
  // Sharing with an empty owner gives a pointer that owns nothing, so the folder object is not
  // deleted through it and it is valid only as long as the fixture.
  return std::shared_ptr<const persistence::DomainDir>(std::shared_ptr<void>(), &data_.dir());
}

CaptureStoreOpen StoreFixture::open() {
  CaptureStore::Seams seams;
  seams.random = random.source();
  seams.fs = &fs;
  // Looks the member up when it runs, so a test may set or change it after open(); the three
  // outside-look settings below are copied now.
  seams.after_external_open = [this] {
    if (after_external_open) after_external_open();
  };
  seams.outside_look_deadline = outside_look_deadline;
  seams.before_outside_look = before_outside_look;
  seams.outside_disk_of = outside_disk_of;
  auto opened = CaptureStore::open(CaptureDir{captures(), cache_root()}, domain_dir(), clock,
                                   std::move(seams));
  if (!opened) {
    ADD_FAILURE() << opened.error().display();
    return {};
  }
  // The fixture keeps its own share of the store before the result is moved out to the caller.
  store_ = opened->store;
  return std::move(opened).value();
}

void StoreFixture::write_index(const std::string& records) {
  data_.write("captures.json", "{\"schemaVersion\": 1, \"records\": [" + records + "]}\n");
}

void StoreFixture::write_capture(const std::string& name, const std::string& bytes) {
  std::ofstream out(captures() / name, std::ios::binary);
  out << bytes;
  if (!out) ADD_FAILURE() << "could not write " << name;
}

// Asks about the entry itself, so a link whose target is gone still counts as existing.
bool StoreFixture::capture_file_exists(const std::string& name) const {
  return std::filesystem::exists(std::filesystem::symlink_status(captures() / name));
}

// The texts go in without JSON escaping, so a quote or backslash in an argument would break the
// index. Doubled braces are how fmt prints a single one.
std::string record_json(const std::string& id, const std::string& path,
                        const std::string& created_at, const std::string& origin, bool active_drop,
                        bool user_exported, std::uint64_t byte_size) {
  return fmt::format(
      R"({{"id": "{}", "path": "{}", "createdAt": "{}", "byteSize": {}, "origin": "{}", )"
      R"("refs": {{"activeDrop": {}, "userExported": {}}}}})",
      id, path, created_at, byte_size, origin, active_drop, user_exported);
}

std::int64_t birth_of(const std::filesystem::path& path) {
  auto status = read_entry_status(AT_FDCWD, path.c_str());
  EXPECT_TRUE(status.has_value()) << path;
  return status ? status->born : 0;
}

std::string utc_text(std::int64_t ns) {
  using namespace std::chrono;
  const sys_time<nanoseconds> at{nanoseconds(ns)};
  // Rounds down, not towards zero, so the time of day stays positive before 1970: -1 ns becomes
  // 1969-12-31T23:59:59.999999999Z. All nine digits are printed because retention tests differ by
  // one nanosecond.
  const auto day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss time{at - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:09}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     time.hours().count(), time.minutes().count(), time.seconds().count(),
                     time.subseconds().count());
}

bool returns_without_a_writer(const std::filesystem::path& fifo, const std::function<void()>& act) {
  std::promise<void> returned;
  std::future<void> done = returned.get_future();
  std::thread acting([&] {
    act();
    returned.set_value();
  });
  // Decided before the loop below can release the thread, so a call that needed help is still
  // reported as late.
  const bool in_time = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
    // O_NONBLOCK makes this open fail at once when no reader is there, instead of hanging in turn.
    // It is repeated every 100 ms because `act` may open the FIFO later or more than once.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
  }
  // The thread uses `act` and the promise by reference, so it has to end before this function
  // returns.
  acting.join();
  return in_time;
}

}  // namespace tarnwick::capture_store::testing
