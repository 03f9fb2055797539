#pragma once
// Staging: copies the images of a Drop, and its request file when it has one, into a new
// private folder in the host's staging area, each upload checked by size and SHA-256,
// and reports their paths on the host, or the first failure and what became of the
// folder.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/model/context_bundles/context_bundle.hpp"
#include "core/model/remote_hosts/remote_requests.hpp"
#include "src/transports/ssh/ssh_input_runner.hpp"
#include "src/transports/ssh/ssh_masters.hpp"
#include "support/os_random.hpp"
#include "support/result.hpp"

namespace tarnwick::transports::ssh {

// Token: the folder name. Creates the staging root when missing, makes it private and
// creates the folder; exit 7 when it exists already.
extern const std::string_view kMkdirScript;
// Token: the folder name. Removes the folder.
extern const std::string_view kRemoveScript;
// Tokens: folder, file name, byte count, SHA-256 digest; the bytes on standard input.
// Answers "sha256" or "size_only" and the file's path; exits 3 to 7 on the failures of
// the staging classes.
extern const std::string_view kUploadScript;

// An image's bytes, or why it cannot be read.
using ImageReader = std::function<support::Result<std::string, core::ContextBundleAvailability>(
    const std::string& capture_id)>;
// Records a folder in the staging index (with the current time) before it is created.
using StagingRecorder = std::function<void(std::string_view alias, std::string_view dir)>;

enum class FolderState { Cleaned, MayRemain, NotCreated };

struct StageResult {
  struct Failed {
    // The 1-based position of the file concerned (the request file follows the images);
    // none when the failure concerns the staging as a whole.
    std::optional<std::size_t> item;
    core::RemoteStageFailure failure;
    // Why the image was unavailable, for BundleUnavailable.
    std::optional<core::ContextBundleAvailability> reason;
    FolderState folder = FolderState::NotCreated;
    bool operator==(const Failed&) const = default;
  };

  std::variant<core::RemoteStageOutcome::Staged, Failed> value;

  bool operator==(const StageResult&) const = default;

  // The core's form of the report: a folder that may remain leaves files on the host.
  core::RemoteStageOutcome to_core() const;
};

// "png", "jpg", "tiff" by the first bytes, else "img".
std::string_view extension_for(std::string_view bytes);

// The position with at least three digits, "-", the 8 bytes in hexadecimal, ".", the
// extension: "001-0011223344556677.png".
std::string numbered_name(std::size_t position, std::span<const std::uint8_t, 8> random,
                          std::string_view extension);

// 10 s plus one second per started MiB of the file.
std::chrono::seconds upload_timeout(std::size_t bytes);

// Blocking. An alias that is not a valid host alias fails at once with ConfigInvalid.
StageResult stage_bundle(std::string_view alias, const std::vector<std::string>& captures,
                         const ImageReader& read,
                         const std::optional<core::RemoteRequestFile>& request_file,
                         const std::optional<std::string>& cm_dir, SshMasters& masters,
                         const support::RandomSource& random, const StagingRecorder& recorder,
                         const SshInputRunner& run);

// "stage {alias}: staged" or "stage {alias}: {failure}".
std::string stage_log_line(std::string_view alias, const StageResult& result);

}  // namespace tarnwick::transports::ssh
