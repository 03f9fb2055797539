/*
 * Replaces documents through a temporary file in the same folder, and deletes the telemetry queue
 * with its backup copies. write_bytes is a thin wrapper over write_streamed, which does the work
 * in a fixed order: create, fill, sync, rename, then the optional directory flush. File access
 * goes through the given FileSystemPort.
 */
#include "src/persistence/atomic_write.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "src/persistence/backup_copies.hpp"

namespace tarnwick::persistence::atomic_write {
namespace {

constexpr std::string_view kNameCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kNameAttempts = 64;

std::string temp_file_name() {
  // One generator per thread needs no lock; if two writers draw the same name, the exclusive
  // create settles it.
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kNameCharacters.size() - 1);
  std::string name(kTempFilePrefix);
  for (int i = 0; i < 6; ++i) name += kNameCharacters[pick(random)];
  name += ".json";
  return name;
}

std::error_code sync_directory(const DomainDir& dir, FileSystemPort& fs) {
  auto fd = fs.open_directory(dir.folder());
  if (!fd) return fd.error();
  std::error_code ec = fs.sync(*fd);
  fs.close(*fd);
  return ec;
}

}  // namespace

support::Result<void, StorageError> write_streamed(
    const DomainDir& dir, std::string_view file_name, std::size_t max_bytes,
    const std::function<void(DocumentSink&)>& produce, DirectoryFlush flush, FileSystemPort& fs) {
  // The folder is the one this run opened: removed, it is not made again, since a folder
  // made at its path would not be the one whose lock this run holds.
  if (std::error_code ec = fs.still_there(dir.folder())) {
    return support::unexpected(StorageError::directory_removed(ec));
  }

  std::string temp_name;
  int fd = -1;
  std::error_code create_error;
  for (int attempt = 0; attempt < kNameAttempts && fd < 0; ++attempt) {
    temp_name = temp_file_name();
    auto created = fs.create_exclusive(dir.folder(), temp_name, 0600);
    if (created) {
      fd = *created;
    } else {
      create_error = created.error();
      // Only a name already taken earns another draw, up to 64 in all; any other error ends the
      // loop and is reported.
      if (create_error != std::errc::file_exists) break;
    }
  }
  if (fd < 0) {
    return support::unexpected(
        StorageError::file(file_name, StorageOperation::CreateTemp, create_error));
  }

  // Returned failures from the size check through the rename end here while fd is still open, so
  // the temporary file is closed and removed and the old document stays.
  auto abandon = [&](StorageError error) {
    fs.close(fd);
    fs.remove(dir.folder(), temp_name);
    return support::unexpected(std::move(error));
  };
  DocumentSink sink(max_bytes, fs, fd);
  try {
    produce(sink);
    sink.flush();
  } catch (...) {
    // An exception from produce does not pass through abandon, so the same cleanup happens here
    // before it travels on.
    fs.close(fd);
    fs.remove(dir.folder(), temp_name);
    throw;
  }
  if (sink.too_large()) return abandon(StorageError::too_large(file_name, max_bytes));
  if (std::error_code ec = sink.write_error()) {
    return abandon(StorageError::file(file_name, StorageOperation::WriteTemp, ec));
  }
  // This must come before the rename, or a crash could leave the document's name on a file whose
  // bytes never reached the device.
  if (std::error_code ec = fs.sync(fd)) {
    return abandon(StorageError::file(file_name, StorageOperation::SyncTemp, ec));
  }
  if (std::error_code ec = fs.rename(dir.folder(), temp_name, std::string(file_name))) {
    return abandon(StorageError::file(file_name, StorageOperation::Rename, ec));
  }
  fs.close(fd);

  if (flush == DirectoryFlush::Flush) {
    // The rename is already done, so an error here means the new document is in place but its
    // directory entry may not survive a crash.
    if (std::error_code ec = sync_directory(dir, fs)) {
      return support::unexpected(
          StorageError::file(file_name, StorageOperation::SyncDirectory, ec));
    }
  }
  return {};
}

support::Result<void, StorageError> write_bytes(const DomainDir& dir, std::string_view file_name,
                                                std::string_view bytes, DirectoryFlush flush,
                                                FileSystemPort& fs) {
  return write_streamed(
      dir, file_name, std::numeric_limits<std::size_t>::max(),
      [bytes](DocumentSink& sink) { sink.write(bytes); }, flush, fs);
}

support::Result<void, StorageError> discard(const DomainDir& dir, FileSystemPort& fs) {
  std::vector<std::string> names{std::string(kTelemetryQueueFileName)};
  for (backup_copies::BackupCopy& copy : backup_copies::list(dir, kTelemetryQueueFileName)) {
    names.push_back(std::move(copy.name));
  }
  for (const std::string& name : names) {
    std::error_code ec = fs.remove(dir.folder(), name);
    // An absent file is passed over; any other error stops the loop, leaving later names and the
    // flush undone, and is reported under the queue's name even for a backup copy.
    if (ec && ec != std::errc::no_such_file_or_directory) {
      return support::unexpected(
          StorageError::file(kTelemetryQueueFileName, StorageOperation::Remove, ec));
    }
  }
  if (std::error_code ec = sync_directory(dir, fs)) {
    return support::unexpected(
        StorageError::file(kTelemetryQueueFileName, StorageOperation::SyncDirectory, ec));
  }
  return {};
}

}  // namespace tarnwick::persistence::atomic_write
