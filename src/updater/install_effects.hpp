#pragma once
// Every side effect of installing an accepted update, behind one interface, so that the
// order of the installation's steps and its failure handling can run against scripted
// effects as well as the real ones (native_install.hpp). `InstallSpec` holds the facts
// the steps compare with. Both are used by the one thread that runs the installation.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "src/updater/identity.hpp"
#include "src/updater/rejected.hpp"

namespace tarnwick::updater {

// The downloaded archive after its digest check: one copy, read by the inspection and the
// replacement on other threads; the last holder frees it.
using ArchiveBytes = std::shared_ptr<const std::string>;

// A hold on the single-flight slot; dropping the last copy frees the slot. Null: nothing
// was reserved because the application keeps no capture session.
using SlotHold = std::shared_ptr<void>;

struct InstallSpec {
  std::string offered_version;  // the check result's version
  std::string running_version;  // this build's version, as semantic-version text
  std::string endpoint;         // this build's channel manifest URL
  std::string key_id;           // this build's update-key id, 64 lower-case hex digits
  std::string public_key;       // this build's update public key (Base64 key file)
  std::string sha256;           // the manifest's archive digest, as written
  std::uint64_t size = 0;       // the manifest's archive size
};

class InstallEffects {
 public:
  virtual ~InstallEffects() = default;

  // The whole archive, within the declared size and with a valid signature.
  virtual Verified<std::string> download() = 0;
  // The archive's bundle identity, inspected on the blocking pool; none when the job
  // itself failed (it threw or gave no answer).
  virtual std::optional<Verified<Identity>> inspect(ArchiveBytes archive) = 0;
  // Takes the single-flight slot; a refusal when something else holds it.
  virtual Verified<SlotHold> reserve() = 0;
  // Asks the core to commit, under its bound; true only when the core committed in time.
  virtual bool commit() = 0;
  // Puts the archive's bundle in place of the installed one, on the blocking pool; none
  // when the job itself failed, false when the replacement reported a failure.
  virtual std::optional<bool> replace(ArchiveBytes archive) = 0;
  // The identity of the bundle now installed, inspected on the blocking pool; none when
  // the job itself failed.
  virtual std::optional<Verified<Identity>> installed() = 0;
  // Asks for the application's restart; the process ends soon after.
  virtual void restart() = 0;
  // Hands the installation's failure to the core.
  virtual void release(const std::string& failure) = 0;
};

}  // namespace tarnwick::updater
