// The two image imports through the application's dispatcher with the real core actor
// and capture store, over real files: the feedback each input leaves on the Drop, the
// order of the preconditions, the single-flight slot, and the rollback of a batch the
// core refuses.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "src/capture/image_fixtures.hpp"
#include "src/commands/drop_command_desk.hpp"
#include "src/commands/image_import.hpp"
#include "src/commands/image_import_feedback.hpp"
#include "support/one_pixel_png.hpp"

namespace tarnwick::commands {
namespace {

using core::ContextInputRejection;
using platform::window_shell::InvokeResult;
using testing::DropCommandDesk;
using testing::DropFolder;
using testing::files_call;
using testing::rejected;
using testing::Shown;
using testing::shown_feedback;

// Counts the records of the store's index, the Drop's own capture included. It says nothing about
// the image files on disk, which a test has to count separately.
std::size_t indexed_captures(DropCommandDesk& desk) {
  return desk.store().with_index([](const auto& records) { return records.size(); });
}

// One batch mixes usable images with files that fail at different stages: opening, size, type,
// decoding and dimensions. A bad file is an item of the feedback, so the command itself still
// resolves.
TEST(ImportImageFiles, JudgesEachKindOfFile) {
  DropFolder files;
  const std::string png = files.write("shot.png", support::one_pixel_png());
  const std::string shared = files.write("shared.png", support::one_pixel_png());
  // The link count belongs to the file and not to one of its names, so shared.png is refused under
  // its first name although only that name is dropped.
  std::filesystem::create_hard_link(shared, files.path("second-name.png"));
  // A symbolic link does not raise the link count of its target, so shot.png stays acceptable both
  // directly and through the link.
  std::filesystem::create_symlink(png, files.path("link.png"));
  std::filesystem::create_directory(files.path("folder.png"));
  // Nothing ever writes to this pipe. An ordinary blocking open for reading would wait for a
  // writer, so a reader that does not guard against pipes would hang the test.
  ASSERT_EQ(::mkfifo(files.path("pipe.png").c_str(), 0600), 0);
  // Sparse: the size check comes before any byte is looked at.
  const std::string at_limit = files.write("at-limit.png", "");
  // 64 * 1024 * 1024 is 67108864, the largest size allowed; the next file is one byte longer.
  std::filesystem::resize_file(at_limit, 67'108'864);
  const std::string over_limit = files.write("over-limit.png", "");
  std::filesystem::resize_file(over_limit, 67'108'865);
  const std::string text = files.write("notes.png", "not an image");
  std::string cut = capture::testing::make_png(4, 4);
  // The closing chunk takes 12 bytes: 4 for its length, 4 for its type, none for data and 4 for
  // its checksum.
  cut.resize(cut.size() - 12);  // no IEND
  const std::string truncated = files.write("cut.png", cut);
  // At one pixel high the picture holds very little data, so only its width can be the reason for
  // the refusal.
  const std::string wide = files.write("wide.png", capture::testing::make_png(16385, 1));
  const std::string jpeg = files.write("photo.jpg", capture::testing::make_jpeg(3, 2));

  DropCommandDesk desk;
  // The Drop starts with one capture of its own. With shot.png, link.png and photo.jpg accepted,
  // the bundle ends at the four items checked last.
  const std::string drop_id = desk.begin_drop({desk.add_capture()});
  // The order of this list fixes the ordinals 1 to 13 expected below. The NUL of the last path is
  // added as a one-character string, because a literal converted to a string would end at it. The
  // label is cut after the last slash, beyond the NUL, and so reads "passwd".
  const std::vector<std::string> paths = {png,
                                          shared,
                                          files.path("link.png"),
                                          files.path("folder.png"),
                                          files.path("pipe.png"),
                                          at_limit,
                                          over_limit,
                                          text,
                                          truncated,
                                          wide,
                                          jpeg,
                                          files.path("missing.png"),
                                          png + std::string(1, '\0') + "/etc/passwd"};
  ASSERT_EQ(desk.call("import_image_files", files_call(drop_id, paths)),
            InvokeResult::resolved(nullptr));
  EXPECT_THAT(
      shown_feedback(desk),
      ::testing::ElementsAre(
          Shown{1, "shot.png", "accepted"},
          // A second name for the same bytes.
          Shown{2, "shared.png", "unreadableInput"},
          // A link to a plain single-link picture is fine.
          Shown{3, "link.png", "accepted"}, Shown{4, "folder.png", "unreadableInput"},
          Shown{5, "pipe.png", "unreadableInput"},
          // Exactly 64 MiB passes the size check; normalization judges the zeros.
          Shown{6, "at-limit.png", "unsupportedType"},
          Shown{7, "over-limit.png", "encodedSizeExceeded"},
          Shown{8, "notes.png", "unsupportedType"}, Shown{9, "cut.png", "corruptOrTruncated"},
          Shown{10, "wide.png", "dimensionLimitExceeded"}, Shown{11, "photo.jpg", "accepted"},
          Shown{12, "missing.png", "unreadableInput"},
          // A NUL (a page's "%00") ends the name the system would open: shot.png, not this.
          Shown{13, "passwd", "unreadableInput"}));
  // The accepted images joined the bundle, in input order.
  EXPECT_EQ(desk.snapshot().active_drop->context_bundle.items().size(), 4u);
}

TEST(ImportImageFiles, ReadsNoMoreThan32Files) {
  DropFolder files;
  std::vector<std::string> paths;
  // The names count from 1, so the number in each name equals the ordinal of its feedback item.
  for (int i = 1; i <= 40; ++i) paths.push_back(files.path("img-" + std::to_string(i) + ".png"));
  DropCommandDesk desk;
  const std::string drop_id = desk.begin_drop({desk.add_capture()});
  ASSERT_EQ(desk.call("import_image_files", files_call(drop_id, paths)),
            InvokeResult::resolved(nullptr));
  const auto shown = shown_feedback(desk);
  // Stops the test on a wrong size, because the checks below index up to element 39.
  ASSERT_EQ(shown.size(), 40u);
  // None of these files exists: the first 32 were tried, the rest were never opened.
  EXPECT_EQ(shown[31], (Shown{32, "img-32.png", "unreadableInput"}));
  // The vector counts from 0: element 32 is ordinal 33, the first input past the limit. Inputs
  // past the limit still get an item each, so the user sees what was left out.
  for (std::uint32_t i = 32; i < 40; ++i) {
    EXPECT_EQ(shown[i],
              (Shown{i + 1, "img-" + std::to_string(i + 1) + ".png", "batchLimitExceeded"}));
  }
}

// Each half sends an empty list and then one path under the same condition. The second call proves
// that the condition does block an import, so the first shows that the empty drop is checked
// earlier.
TEST(ImportImageFiles, AnEmptyDropIsRefusedBeforeAnythingElse) {
  // Even without a capture session...
  testing::DeskOptions options;
  options.capture_session = false;
  DropCommandDesk without(std::move(options));
  // No Drop was begun on either desk, yet no answer here speaks of a missing Drop: that refusal
  // comes from the core, which is asked only after these checks.
  EXPECT_EQ(without.call("import_image_files", files_call("drop-1", {})),
            rejected(image_import::empty_drop()));
  EXPECT_EQ(without.call("import_image_files", files_call("drop-1", {"/tmp/a.png"})),
            rejected(image_import::image_input_unavailable()));
  // ...and while another capture holds the slot.
  DropCommandDesk desk;
  auto session = *desk.app().try_state<std::shared_ptr<capture::CaptureSession>>();
  // Kept in a variable so that the slot is still held during both calls below.
  auto held = session->in_flight->begin();
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(desk.call("import_image_files", files_call("drop-1", {})),
            rejected(image_import::empty_drop()));
  EXPECT_EQ(desk.call("import_image_files", files_call("drop-1", {"/tmp/a.png"})),
            rejected(image_import::busy()));
}

// The image is a good one in both rows, so it is stored before the core is asked. Each refusal
// therefore goes through the rollback and not through an early exit.
TEST(ImportImageFiles, ARefusedBatchLeavesNoCaptureBehind) {
  struct Case {
    const char* why;
    bool drop_in_flight;
    std::string expected_drop_id;  // empty: the Drop's own
    shell::AppError error;
  };
  const Case cases[] = {
      {"no Drop in flight",
       false,
       "drop-1",
       {shell::AppErrorCategory::Routing, "There is no active Drop to receive these images.",
        "Start a new Drop before adding images."}},
      {"another Drop",
       true,
       "drop-999",
       {shell::AppErrorCategory::Routing,
        "The Drop changed before these images finished importing.",
        "Drop or paste the images onto the current HUD again."}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.why);
    DropFolder files;
    const std::string png = files.write("shot.png", support::one_pixel_png());
    DropCommandDesk desk;
    std::string drop_id = row.expected_drop_id;
    if (row.drop_in_flight) desk.begin_drop({desk.add_capture()});
    // Taken after the Drop has its own capture: 0 in the first row, 1 in the second.
    const std::size_t before = indexed_captures(desk);
    EXPECT_EQ(desk.call("import_image_files", files_call(drop_id, {png})), rejected(row.error));
    EXPECT_EQ(indexed_captures(desk), before);
    // Only the Drop's own capture, if any, is left in the captures folder.
    std::size_t files_left = 0;
    for (const auto& entry : std::filesystem::directory_iterator(desk.cache_dir() / "captures")) {
      // The comparison adds 0 or 1. Files are counted as well as index records, because a rollback
      // could drop the record and still leave the image behind.
      files_left += entry.path().extension() == ".png";
    }
    EXPECT_EQ(files_left, before);
  }
}

// Fails one rename of "captures.json", counted from when it is armed.
class FailingRename final : public persistence::FileSystemPort {
 public:
  std::error_code rename(int folder, const std::string& from, const std::string& to) override {
    // The name is compared first, so other renames do not use up the count. `fetch_sub` returns
    // the value before the subtraction: armed with 3, it yields 3, 2, 1 and the third rename
    // fails. Later ones see 0 and below and pass, as does the first one when nothing was armed.
    if (to == "captures.json" && countdown_.fetch_sub(1) == 1) {
      // Returns before the real rename, so the index file on disk keeps its former content.
      return std::make_error_code(std::errc::io_error);
    }
    return FileSystemPort::rename(folder, from, to);
  }
  void fail_rename(int nth) { countdown_ = nth; }

 private:
  // Atomic because the test thread arms it while the store's file work may run on threads of the
  // command pool.
  std::atomic<int> countdown_{0};
};

TEST(ImportImageFiles, ARollbackThatFailsIsTheUndoError) {
  DropFolder files;
  const std::string first = files.write("first.png", support::one_pixel_png());
  const std::string second = files.write("second.png", capture::testing::make_png(2, 2));
  // Declared before the desk, which is given only its address; locals are destroyed in reverse
  // order, so the port outlives the store that uses it.
  FailingRename fs;
  testing::DeskOptions options;
  options.store_fs = &fs;
  DropCommandDesk desk(std::move(options));
  // Two stores, then the first rollback's index write fails; the second still runs.
  fs.fail_rename(3);
  EXPECT_EQ(desk.call("import_image_files", files_call("drop-1", {first, second})),
            rejected(image_import::rollback_or_error()));
  // The record left is that of the first image. Had the loop stopped at the failed rollback, both
  // would remain.
  EXPECT_EQ(indexed_captures(desk), 1u);
}

TEST(ImportClipboardImage, TheClipboardsImageOrItsAbsenceReachesTheDrop) {
  struct Case {
    const char* why;
    std::optional<capture::ClipboardImage> image;
    std::string outcome;
  };
  // An empty clipboard is a rejected item and not an error of the command. The last row declares a
  // PNG but holds the signature of a GIF, so the outcome has to come from the bytes.
  const Case cases[] = {
      {"an empty clipboard", std::nullopt, "emptyData"},
      {"a PNG", capture::ClipboardImage{support::one_pixel_png(), capture::ClipboardImageType::Png},
       "accepted"},
      {"a TIFF",
       capture::ClipboardImage{capture::testing::make_tiff(2, 3, capture::testing::ByteOrder::Big),
                               capture::ClipboardImageType::Tiff},
       "accepted"},
      {"bytes that are no image",
       capture::ClipboardImage{"GIF89a", capture::ClipboardImageType::Png}, "unsupportedType"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.why);
    // A new desk for each row keeps the feedback and the bundle of one row out of the next.
    DropCommandDesk desk;
    const std::string drop_id = desk.begin_drop({desk.add_capture()});
    desk.pasteboard().set_image(row.image);
    EXPECT_EQ(
        desk.call("import_clipboard_image", support::Json::object({{"expectedDropId", drop_id}})),
        InvokeResult::resolved(nullptr));
    EXPECT_THAT(shown_feedback(desk),
                ::testing::ElementsAre(Shown{1, "Clipboard image", row.outcome}));
    // The Drop's own capture is there in every row; an accepted image makes it two.
    EXPECT_EQ(desk.snapshot().active_drop->context_bundle.items().size(),
              row.outcome == "accepted" ? 2u : 1u);
  }
}

TEST(ImportClipboardImage, ARunningCaptureAnswersBusyWithoutReadingTheClipboard) {
  DropCommandDesk desk;
  const std::string drop_id = desk.begin_drop({desk.add_capture()});
  auto session = *desk.app().try_state<std::shared_ptr<capture::CaptureSession>>();
  auto held = session->in_flight->begin();
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(
      desk.call("import_clipboard_image", support::Json::object({{"expectedDropId", drop_id}})),
      rejected(image_import::busy()));
  // A command that read the clipboard first and then answered busy would pass the check above, so
  // the reads are counted too.
  EXPECT_EQ(desk.pasteboard().reads(), 0);
}

TEST(SafeDisplayLabel, ShowsTheNameWithoutWhatCouldMisleadOrBreakTheRow) {
  struct Case {
    const char* why;
    std::string path;
    std::optional<std::string> label;
  };
  const std::string long_name(120, 'a');
  // Each accented letter takes two bytes in UTF-8. 100 of them are 200 bytes, and the 96 that are
  // kept are 192; a limit of 96 bytes would keep only 48.
  auto accents = [](int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "\xC3\xA9";
    return text;
  };
  // A hex escape in a literal swallows every hex digit after it, so the character that follows one
  // in these rows must not be a digit or a letter from a to f. The rows for a dot, white space and
  // a colon pass the character filter and are refused by the label type itself.
  const Case cases[] = {
      {"the last component", "/home/ann/shots/one.png", "one.png"},
      {"120 characters keep their first 96", "/tmp/" + long_name, std::string(96, 'a')},
      // Counted in characters, not bytes.
      {"multi-byte characters", "/tmp/" + accents(100), accents(96)},
      {"a right-to-left override is dropped", "/tmp/invoice\xE2\x80\xAEgnp.exe", "invoicegnp.exe"},
      {"invalid UTF-8 becomes the replacement character", "/tmp/a\xFF.png", "a\xEF\xBF\xBD.png"},
      {"only control characters", "/tmp/\x01\x02\x7F", std::nullopt},
      {"a name that filters down to a dot", "/tmp/\x01.\x02", std::nullopt},
      {"the root", "/", std::nullopt},
      {"a trailing parent", "/tmp/..", std::nullopt},
      {"white space alone", "/tmp/   ", std::nullopt},
      // The label keeps its own white space.
      {"surrounding spaces are kept", "/tmp/ a.png ", " a.png "},
      {"a colon reads as a path", "/tmp/c:d.png", std::nullopt},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.why);
    const auto label = image_import::safe_display_label(row.path);
    // Besides comparing, this guards the dereference of the expected label below. A mismatch ends
    // the whole test, so later rows do not run.
    ASSERT_EQ(label.has_value(), row.label.has_value());
    if (label) {
      EXPECT_EQ(label->text(), *row.label);
    }
  }
}

// A full disk is said as such, wherever in the store it struck; any other failure keeps
// the general words.
TEST(StorageRejection, AFullDiskOrQuotaIsToldApartFromOtherFailures) {
  using capture_store::CaptureFailure;
  using capture_store::IoError;
  const auto failure = [](CaptureFailure cause) {
    return capture_store::CaptureStoreError{{}, std::move(cause)};
  };
  // The three base failures differ in `kind`, and with it in the member that holds the system
  // error: the write error, the file creation error or the index's error code.
  CaptureFailure write;
  write.kind = CaptureFailure::Kind::Write;
  CaptureFailure name;
  name.kind = CaptureFailure::Kind::Name;
  name.name.kind = capture_store::CaptureFileError::Kind::Create;
  CaptureFailure index;
  index.kind = CaptureFailure::Kind::Index;
  index.index.kind = persistence::StorageError::Kind::File;
  struct Case {
    const char* why;
    CaptureFailure cause;
    ContextInputRejection rejection;
  };
  // Puts the number into all three places a failure can carry one, so one helper serves every
  // kind. The failure is taken by value, which leaves the base failures unchanged for the next
  // row.
  const auto with = [](CaptureFailure cause, int number) {
    cause.write = IoError::of_errno(number);
    cause.name.create_error = IoError::of_errno(number);
    cause.index.code = std::error_code(number, std::generic_category());
    return cause;
  };
  // A copy of the index failure with another kind and no system error: the bound on the list's
  // size is told apart from a full disk by the kind alone.
  CaptureFailure list_full = index;
  list_full.index.kind = persistence::StorageError::Kind::TooLarge;
  // Carries no system error at all and stands for the failures that fall to the general answer.
  CaptureFailure interrupted;
  interrupted.kind = CaptureFailure::Kind::Interrupted;
  const Case cases[] = {
      {"the image file's bytes find no room", with(write, ENOSPC),
       ContextInputRejection::StorageFull},
      {"the user's quota is used up", with(write, EDQUOT), ContextInputRejection::StorageFull},
      {"the file cannot even be made", with(name, ENOSPC), ContextInputRejection::StorageFull},
      {"the index cannot be written", with(index, ENOSPC), ContextInputRejection::StorageFull},
      {"writing is not allowed", with(write, EACCES), ContextInputRejection::StorageFailed},
      {"the list of captures is at its size bound", list_full,
       ContextInputRejection::CaptureListFull},
      {"the store was interrupted", interrupted,
       ContextInputRejection::StorageFailed},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(image_import::storage_rejection_of(failure(row.cause)), row.rejection);
  }
}

TEST(ImageImportOrdinal, HoldsAtTheLargest32BitValue) {
  EXPECT_EQ(image_import::ordinal_at(0), 1u);
  // The last position whose ordinal is still exact. The next check lies far beyond it: a plain
  // cast of 2^40 + 1 would keep the low 32 bits and give 1.
  EXPECT_EQ(image_import::ordinal_at(4'294'967'294u), 4'294'967'295u);
  EXPECT_EQ(image_import::ordinal_at(std::size_t{1} << 40), 4'294'967'295u);
}

}  // namespace
}  // namespace tarnwick::commands
