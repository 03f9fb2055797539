/*
 * Pins the wording of StorageError by building errors through the factories and comparing whole
 * strings. One table covers the user's sentence for the error kinds, another the phrase for the
 * file operations, and a single debug string shows how names and quotes are printed. A change of
 * wording in the implementation has to be made here too.
 */
#include "src/persistence/storage_error.hpp"

#include <gtest/gtest.h>

namespace tarnwick::persistence {
namespace {

TEST(StorageErrorTest, DisplaysEachVariant) {
  // The expected sentences append denied.message() because the standard library words it, and its
  // text can differ between platforms.
  std::error_code denied = std::make_error_code(std::errc::permission_denied);
  struct Case {
    StorageError error;
    std::string display;
  };
  const Case cases[] = {
      {StorageError::path_resolver("no home"), "the data folder could not be resolved: no home"},
      {StorageError::directory(denied),
       "the data folder could not be created: " + denied.message()},
      {StorageError::file("settings.json", StorageOperation::Rename, denied),
       "settings.json failed while renaming its temporary file into place: " + denied.message()},
      {StorageError::file_invalid_data("run-marker.json", StorageOperation::Read, "odd"),
       "run-marker.json failed while reading it: odd"},
      {StorageError::serialize("history.json", "bad value"),
       "history.json could not be serialized: bad value"},
      {StorageError::unsupported_version("aliases.json", 0, 1),
       "aliases.json declares schema version 0, which this build (schema version 1) has no "
       "migration for"},
      // What the writer says instead of writing a file its reader would set aside.
      {StorageError::too_large("captures.json", 96u << 20),
       "captures.json was not written, because it would be larger than the 96 MiB that Tarnwick "
       "reads back"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.display(), c.display);
}

// The table is written by hand, so a new operation is checked only once it has a row here.
TEST(StorageErrorTest, NamesEveryOperationStep) {
  const std::pair<StorageOperation, std::string_view> texts[] = {
      {StorageOperation::CreateTemp, "creating its temporary file"},
      {StorageOperation::WriteTemp, "writing its temporary file"},
      {StorageOperation::SyncTemp, "flushing its temporary file to disk"},
      {StorageOperation::Rename, "renaming its temporary file into place"},
      {StorageOperation::SyncDirectory, "flushing its directory entry to disk"},
      {StorageOperation::Read, "reading it"},
      {StorageOperation::Backup, "moving it aside for backup"},
      {StorageOperation::Write, "writing it"},
      {StorageOperation::Remove, "removing it"},
  };
  for (const auto& [operation, text] : texts) EXPECT_EQ(storage_operation_text(operation), text);
  // The empty error code has the value 0, which glibc words as "Success"; another C library may
  // word it differently. The file name is quoted by {:?}, while the operation is a bare name.
  EXPECT_EQ(
      StorageError::file("a.json", StorageOperation::SyncTemp, {}).debug(),
      "StorageError::File { file_name: \"a.json\", operation: SyncTemp, source: \"Success\" }");
}

}  // namespace
}  // namespace tarnwick::persistence
