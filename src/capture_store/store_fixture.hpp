#pragma once
// Test fixture of the capture store: a temporary data folder and cache folder, a fake
// clock, a file system whose index writes can be made to fail, a random source that can
// be made to repeat, and helpers that write files and read "captures.json".

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "src/capture_store/capture_store.hpp"
#include "src/persistence/test_data_dir.hpp"

namespace tarnwick::capture_store::testing {

// The real file system, except that index writes fail while `fail_writes` is set, after
// running `during_failed_write` (which tests use to make a removal fail too), and that
// writing a file's bytes fails or throws when asked to.
class IndexWriteFaults final : public persistence::FileSystemPort {
 public:
  enum class ByteWrites { Real, Fail, Throw };

  bool fail_writes = false;
  int writes = 0;
  // When set, this write (counted from 1) and every later one fail as well.
  std::optional<int> fail_from_write;
  std::function<void()> during_failed_write;
  ByteWrites byte_writes = ByteWrites::Real;

  support::Result<int, std::error_code> create_exclusive(int folder, const std::string& name,
                                                         mode_t mode) override;
  std::error_code write_all(int fd, std::string_view bytes) override;
};

// Hands out the queued numbers first, then counts up from 1.
class ScriptedRandom {
 public:
  std::deque<std::uint64_t> queued;
  support::RandomSource source();

 private:
  std::uint64_t next_ = 1;
};

// 2026-03-04T05:06:07.000+00:00 unless moved.
support::WallInstant fixture_epoch();

class StoreFixture {
 public:
  StoreFixture();

  const std::filesystem::path& root() const { return data_.root(); }
  std::filesystem::path cache_root() const { return root() / "cache"; }
  std::filesystem::path captures() const { return cache_root() / "captures"; }
  persistence::testing::TestDataDir& data() { return data_; }
  std::shared_ptr<const persistence::DomainDir> domain_dir();

  // Opens the store on the folders; fails the test when it cannot.
  CaptureStoreOpen open();
  CaptureStore& store() { return *store_; }
  std::shared_ptr<CaptureStore> shared_store() { return store_; }

  // Writes "captures.json" with these record objects (JSON text, comma-separated).
  void write_index(const std::string& records);
  std::string index_text() { return data_.read("captures.json"); }
  // Writes a file into the capture folder.
  void write_capture(const std::string& name, const std::string& bytes = "png");
  bool capture_file_exists(const std::string& name) const;

  std::shared_ptr<support::FakeClock> clock =
      std::make_shared<support::FakeClock>(fixture_epoch(), std::chrono::seconds(0));
  IndexWriteFaults fs;
  ScriptedRandom random;
  // Runs between a registered screenshot's open and its canonical lookup.
  std::function<void()> after_external_open;
  // The deadline of each look at a file outside the store, and what runs on the look's
  // thread before it looks (copied into the store at open).
  std::chrono::nanoseconds outside_look_deadline = kOutsideLookDeadline;
  std::function<void(const std::string&)> before_outside_look;
  // The disk a file outside the store lies on; the mount holding it when unset.
  std::function<std::string(const std::string&)> outside_disk_of;

 private:
  persistence::testing::TestDataDir data_;
  std::shared_ptr<CaptureStore> store_;
};

// The instant the cache sweeps read as a file's birth, in nanoseconds.
std::int64_t birth_of(const std::filesystem::path& path);
// An RFC 3339 UTC text of a nanosecond count.
std::string utc_text(std::int64_t ns);

// Runs `act` on a thread of its own and answers whether it returned within ten seconds.
// When it has not, opens the FIFO at `fifo` for writing, which lets an open waiting there
// for a writer go on, so that the test fails instead of hanging.
bool returns_without_a_writer(const std::filesystem::path& fifo, const std::function<void()>& act);

// A record object as "captures.json" holds it.
std::string record_json(const std::string& id, const std::string& path,
                        const std::string& created_at, const std::string& origin = "Internal",
                        bool active_drop = false, bool user_exported = false,
                        std::uint64_t byte_size = 3);

}  // namespace tarnwick::capture_store::testing
