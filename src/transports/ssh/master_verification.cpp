#include "src/transports/ssh/master_verification.hpp"

#include <chrono>

#include "src/transports/ssh/ssh_arguments.hpp"

namespace tarnwick::transports::ssh {

using namespace std::chrono_literals;

bool verify_master(std::string_view alias, const std::optional<std::string>& control_path,
                   const std::optional<std::string>& identity, SshMasters& masters,
                   const SshRunner& run) {
  if (!control_path) return false;
  if (!identity || masters.verified(alias) != identity) {
    // Stopped, not exited: a sweep, paste or upload of another lane may still be running
    // through this master, and an exit would cut it off as a failed connection. No new
    // session joins the stopped master; the scan script starts a fresh one.
    (void)run(std::string(kSshProgram), master_stop_args(*control_path, alias), 2s,
              &masters.cancel_flag());
  }
  return true;
}

void record_verification(std::string_view alias, bool verifying,
                         const std::optional<std::string>& identity, SshMasters& masters) {
  masters.set_verified(alias, verifying ? identity : std::nullopt);
}

}  // namespace tarnwick::transports::ssh
