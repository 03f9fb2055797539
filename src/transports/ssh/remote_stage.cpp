/*
 * Copies captured images, and an optional request file built from their remote paths, into a new
 * randomly named folder on an SSH host. The images are read and the names drawn before the first
 * remote run, so a failure there leaves nothing on the host. A Stager then runs the shell scripts:
 * one creates the folder, one uploads a file per run, and one removes the folder when a later step
 * fails. The scripts report through exit codes 3 to 7, which stage() turns into failures, so the
 * numbers in the scripts and in its switch must change together.
 */
#include "src/transports/ssh/remote_stage.hpp"

#include <array>
#include <chrono>

#include "core/model/remote_hosts/remote_host_rules.hpp"
#include "src/transports/ssh/classify.hpp"
#include "src/transports/ssh/control_path.hpp"
#include "src/transports/ssh/ssh_arguments.hpp"
#include "src/transports/ssh/stage_failure_name.hpp"
#include "src/transports/ssh/staging_area.hpp"
#include "src/transports/ssh/upload_answer.hpp"
#include "support/hex.hpp"
#include "support/sha256.hpp"
#include "support/text.hpp"

namespace tarnwick::transports::ssh {

using namespace std::chrono_literals;
using core::RemoteFailureClass;
using core::RemoteStageFailure;
using Staging = core::RemoteStageFailure::Staging;
using Failed = StageResult::Failed;

namespace {

// The last mkdir has no -p, so a folder that already exists makes it fail with exit 7 instead of
// being shared by two stagings. The scripts use $r without setting it themselves, so
// kStagingRootCheck has to come before its first use.
const std::string kMkdirText = "umask 077; mkdir -p \"$HOME/.cache/tarnwick/staging\" || exit 3; " +
                               std::string(kStagingRootCheck) +
                               "; chmod 700 \"$r\" || exit 3; mkdir \"$r/$1\" || exit 7";

// Only a directory directly under $r can match; with -P and -type d a symbolic link of that name
// is left alone. No match still exits 0, so a folder that is already gone counts as removed, while
// a failing rm makes find fail as well.
const std::string kRemoveText =
    std::string(kStagingRootCheck) +
    "; find -P \"$r\" -mindepth 1 -maxdepth 1 -type d -name \"$1\" -exec rm -rf -- {} +";

// The arguments are folder, file name, size and SHA-256. The bytes go to a .part file that is
// renamed only after the checks, so a transfer cut short does not appear under the final name; set
// -C makes the redirect refuse an existing .part. Where no hash tool is found, h is set to the
// expected hash, so the comparison passes and the answer says size_only instead of sha256.
const std::string kUploadText =
    std::string(kStagingRootCheck) +
    "; d=\"$r/$1\"; f=\"$d/$2\"; p=\"$f.part\"; if [ -L \"$d\" ]; then exit 3; fi; "
    "[ -d \"$d\" ] || exit 3; "
    "set -C; if cat > \"$p\"; then :; else rm -f \"$p\"; exit 6; fi; "
    "s=$(wc -c < \"$p\"); if [ \"$s\" -eq \"$3\" ]; then :; else rm -f \"$p\"; exit 4; fi; "
    "m=sha256; if command -v sha256sum >/dev/null 2>&1; then h=$(sha256sum < \"$p\" | cut -d \" "
    "\" -f 1); elif command -v shasum >/dev/null 2>&1; then h=$(shasum -a 256 < \"$p\" | cut -d "
    "\" \" -f 1); elif command -v openssl >/dev/null 2>&1; then h=$(openssl dgst -sha256 -r < "
    "\"$p\" | cut -d \" \" -f 1); else m=size_only; h=\"$4\"; fi; "
    "if [ \"$h\" = \"$4\" ]; then :; else rm -f \"$p\"; exit 5; fi; "
    "mv -f \"$p\" \"$f\" || exit 6; printf \"\\035\\n%s\\n%s\\n\" \"$m\" \"$f\"";

// The runs of one staging, all against the same host and control socket.
class Stager {
 public:
  Stager(std::string_view alias, const std::optional<std::string>& cm_dir, SshMasters& masters,
         const SshInputRunner& run)
      : alias_(alias), control_path_(control_for(cm_dir, alias)), masters_(masters), run_(run) {}

  // Standard output of the script, or its failure.
  support::Result<std::string, RemoteStageFailure> stage(std::string_view script,
                                                         const std::vector<std::string>& words,
                                                         std::string_view input,
                                                         std::chrono::nanoseconds timeout) {
    // Checked before anything is recorded or run: a word that RemoteToken refuses ends the step
    // with started_ unchanged.
    auto tokens = RemoteToken::all(words);
    if (!tokens) return support::unexpected(RemoteStageFailure{Staging::ProtocolMismatch});
    exec::Bounded result;
    {
      auto guard = masters_.record(alias_, control_path_);
      if (!guard) return support::unexpected(RemoteStageFailure{RemoteFailureClass::Unclassified});
      // Set before the run, because a run that times out may still have acted on the host;
      // stage_bundle reads this to judge whether the folder may exist.
      started_ = true;
      result = run_(remote_script_args(control_path_, alias_, script, *tokens), input, timeout,
                    &masters_.cancel_flag());
    }
    const auto* exited = std::get_if<exec::Exited>(&result.outcome);
    std::optional<std::int32_t> code = exited ? exited->code : std::nullopt;
    // The -1 stands for a run without an exit code, such as a timeout, and leads to default, where
    // classify names the failure.
    switch (code.value_or(-1)) {
      case 0:
        return std::move(result.stdout);
      case 3:
        return support::unexpected(RemoteStageFailure{Staging::StagingUnsafe});
      case 4:
        return support::unexpected(RemoteStageFailure{Staging::SizeMismatch});
      case 5:
        return support::unexpected(RemoteStageFailure{Staging::ChecksumMismatch});
      case 6:
        return support::unexpected(RemoteStageFailure{Staging::WriteFailed});
      case 7:
        return support::unexpected(RemoteStageFailure{Staging::StagingCollision});
      default:
        return support::unexpected(RemoteStageFailure{
            classify(result, Stage::Connection).value_or(RemoteFailureClass::Unclassified)});
    }
  }

  support::Result<UploadAnswer, RemoteStageFailure> upload(const std::string& folder,
                                                           const std::string& file_name,
                                                           std::string_view bytes) {
    // Size and hash are computed from the bytes in memory, and the script compares them with what
    // arrived. Exit 0 alone is not success: the output must also parse as an upload answer.
    auto output =
        stage(kUploadScript,
              {folder, file_name, std::to_string(bytes.size()), support::sha256_hex(bytes)}, bytes,
              upload_timeout(bytes.size()));
    if (!output) return support::unexpected(output.error());
    auto answer = parse_upload(*output, folder, file_name);
    if (!answer) return support::unexpected(RemoteStageFailure{Staging::ProtocolMismatch});
    return *answer;
  }

  // Removes the folder after a failure.
  FolderState remove(const std::string& folder) {
    // Any failure of the run, a timeout included, gives MayRemain, as nothing then shows that the
    // folder is gone.
    return stage(kRemoveScript, {folder}, "", 10s) ? FolderState::Cleaned : FolderState::MayRemain;
  }

  bool started() const { return started_; }

 private:
  // A view, and masters_ and run_ are references, so what they refer to must outlive the Stager;
  // stage_bundle passes its own parameters.
  std::string_view alias_;
  std::optional<std::string> control_path_;
  SshMasters& masters_;
  const SshInputRunner& run_;
  bool started_ = false;
};

}  // namespace

// These views must stay below the strings they point to, since globals of one file are initialised
// in the order of their definition.
const std::string_view kMkdirScript = kMkdirText;
const std::string_view kRemoveScript = kRemoveText;
const std::string_view kUploadScript = kUploadText;

core::RemoteStageOutcome StageResult::to_core() const {
  if (const auto* staged = std::get_if<core::RemoteStageOutcome::Staged>(&value)) {
    return {*staged};
  }
  const auto& failed = std::get<Failed>(value);
  // NotCreated and Cleaned both give false here; the item number and the reader's reason are not
  // passed on.
  return {
      core::RemoteStageOutcome::Failed{failed.failure, failed.folder == FolderState::MayRemain}};
}

std::string_view extension_for(std::string_view bytes) {
  auto starts = [&](std::initializer_list<unsigned char> magic) {
    if (bytes.size() < magic.size()) return false;
    std::size_t i = 0;
    for (unsigned char byte : magic) {
      // Where char is signed, 0x89 would compare as a negative number without the cast and never
      // match.
      if (static_cast<unsigned char>(bytes[i++]) != byte) return false;
    }
    return true;
  };
  if (starts({0x89, 0x50, 0x4E, 0x47})) return "png";
  if (starts({0xFF, 0xD8, 0xFF})) return "jpg";
  if (starts({0x49, 0x49, 0x2A, 0x00}) || starts({0x4D, 0x4D, 0x00, 0x2A})) return "tiff";
  return "img";
}

std::string numbered_name(std::size_t position, std::span<const std::uint8_t, 8> random,
                          std::string_view extension) {
  std::string number = std::to_string(position);
  // The test also keeps 3 - size from wrapping around: position 7 becomes 007, while 1000 stays as
  // it is.
  if (number.size() < 3) number.insert(0, 3 - number.size(), '0');
  return number + "-" + support::lower_hex(random) + "." + std::string(extension);
}

std::chrono::seconds upload_timeout(std::size_t bytes) {
  constexpr std::size_t kMiB = 1'048'576;
  // Rounds up to whole MiB, one second for each: 0 bytes get 10 s, 1 byte 11 s and 1,048,577 bytes
  // 12 s.
  return 10s + std::chrono::seconds((bytes + kMiB - 1) / kMiB);
}

StageResult stage_bundle(std::string_view alias, const std::vector<std::string>& captures,
                         const ImageReader& read,
                         const std::optional<core::RemoteRequestFile>& request_file,
                         const std::optional<std::string>& cm_dir, SshMasters& masters,
                         const support::RandomSource& random, const StagingRecorder& recorder,
                         const SshInputRunner& run) {
  auto fail = [](std::optional<std::size_t> item, RemoteStageFailure failure, FolderState folder) {
    return StageResult{Failed{item, failure, std::nullopt, folder}};
  };
  // Only a valid alias may reach ssh, where it must never be taken for an option.
  if (!core::validate_alias(alias)) {
    return fail(std::nullopt, {RemoteFailureClass::ConfigInvalid}, FolderState::NotCreated);
  }

  std::vector<std::string> images;
  for (std::size_t i = 0; i < captures.size(); ++i) {
    auto bytes = read(captures[i]);
    if (!bytes) {
      // Item numbers count from 1, like the numbers in the file names. This failure also carries
      // the reader's own reason, which fail() leaves empty.
      return {Failed{i + 1, {Staging::BundleUnavailable}, bytes.error(), FolderState::NotCreated}};
    }
    images.push_back(std::move(*bytes));
  }

  const StageResult no_random =
      fail(std::nullopt, {Staging::RandomUnavailable}, FolderState::NotCreated);
  std::array<std::uint8_t, 16> folder_bytes{};
  if (!random(folder_bytes)) return no_random;
  const std::string folder = support::lower_hex(folder_bytes);
  auto name = [&](std::size_t position, std::string_view extension) -> std::optional<std::string> {
    std::array<std::uint8_t, 8> bytes{};
    if (!random(bytes)) return std::nullopt;
    return numbered_name(position, bytes, extension);
  };
  std::vector<std::string> names;
  for (std::size_t i = 0; i < images.size(); ++i) {
    auto file_name = name(i + 1, extension_for(images[i]));
    if (!file_name) return no_random;
    names.push_back(std::move(*file_name));
  }
  // With three images the request file is item 4 and its name starts with 004.
  const std::size_t request_position = images.size() + 1;
  std::optional<std::string> request_name;
  if (request_file) {
    request_name = name(request_position, "md");
    if (!request_name) return no_random;
  }

  Stager stager(alias, cm_dir, masters, run);
  // Called before the first remote run, so the folder name is already handed over if the staging
  // is cut short; it may therefore name a folder that was never made.
  if (recorder) recorder(alias, folder);

  if (auto made = stager.stage(kMkdirScript, {folder}, "", 10s); !made) {
    const auto* failure_class = std::get_if<RemoteFailureClass>(&made.error().cause);
    // Only a timeout or an unclassified failure after the run began leaves it open whether mkdir
    // took effect. A missing guard is Unclassified too, but started() is then false. Nothing is
    // removed on this path: after exit 7 the folder may belong to another staging.
    bool may_exist = stager.started() && failure_class &&
                     (*failure_class == RemoteFailureClass::TimedOut ||
                      *failure_class == RemoteFailureClass::Unclassified);
    return fail(std::nullopt, made.error(),
                may_exist ? FolderState::MayRemain : FolderState::NotCreated);
  }

  core::RemoteStageOutcome::Staged staged;
  bool size_only = false;
  for (std::size_t i = 0; i < images.size(); ++i) {
    auto answer = stager.upload(folder, names[i], images[i]);
    if (!answer) return fail(i + 1, answer.error(), stager.remove(folder));
    // One file checked by size alone marks the whole bundle SizeOnly, even if the others were
    // hashed.
    size_only = size_only || answer->size_only;
    staged.remote_paths.push_back(std::move(answer->path));
  }

  if (request_file) {
    // Has to follow the image uploads, because the text is built from the paths they answered
    // with.
    auto text = request_file->contents(staged.remote_paths);
    if (!text) {
      return fail(request_position, {Staging::ProtocolMismatch}, stager.remove(folder));
    }
    // A Drop whose context needs no request file uploads none.
    if (*text) {
      auto answer = stager.upload(folder, *request_name, **text);
      if (!answer) return fail(request_position, answer.error(), stager.remove(folder));
      size_only = size_only || answer->size_only;
      staged.request_path = std::move(answer->path);
    }
  }
  staged.verify = size_only ? core::StageVerify::SizeOnly : core::StageVerify::Sha256;
  return {std::move(staged)};
}

std::string stage_log_line(std::string_view alias, const StageResult& result) {
  std::string text = "stage " + std::string(alias) + ": ";
  if (const auto* failed = std::get_if<Failed>(&result.value)) {
    // Item number and folder state do not reach the log line.
    return text + stage_failure_name(failed->failure, failed->reason);
  }
  return text + "staged";
}

}  // namespace tarnwick::transports::ssh
