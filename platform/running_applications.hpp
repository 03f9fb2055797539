#pragma once
// The running desktop applications, as the tmux focus act sees them: look one up by
// process id, unhide it, ask it to come forward. On Linux this is an in-process model
// that starts empty (no process is an application); tests fill it.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::platform {

// Whether an application may be brought forward: ordinary applications and menu-bar
// agents may, background-only processes ("prohibited") may not.
enum class ActivationPolicy { Regular, Accessory, Prohibited };

struct RunningApplication {
  std::int32_t pid = 0;
  ActivationPolicy activation_policy = ActivationPolicy::Regular;
  std::optional<std::string> localized_name;
  std::optional<std::string> bundle_identifier;
  bool hidden = false;
  bool active = false;
  // Where the application's bundle lies on disk ("/Applications/Terminal.app"), when known.
  std::optional<std::string> bundle_path = std::nullopt;
  // The application has ended but is still listed.
  bool terminated = false;
  // When it was launched, in seconds since 1970, when known.
  std::optional<double> launch_date = std::nullopt;

  bool operator==(const RunningApplication&) const = default;
};

class RunningApplications {
 public:
  virtual ~RunningApplications() = default;

  // The running application with this process id, if any.
  virtual std::optional<RunningApplication> find(std::int32_t pid) const = 0;
  // Shows a hidden application again; nothing when no application has that id.
  virtual void unhide(std::int32_t pid) = 0;
  // Asks the application to become the active one; true when the system accepted.
  virtual bool activate(std::int32_t pid) = 0;
  // The one active application, if any.
  virtual std::optional<RunningApplication> frontmost() const = 0;
  // Every running application, in process-id order.
  virtual std::vector<RunningApplication> list() const = 0;
};

// The in-process model. Empty by default; `add`, `refuse_activation` and `miss_lookup` are
// the hooks tests use. Safe to use from several threads.
class InProcessApplications final : public RunningApplications {
 public:
  std::optional<RunningApplication> find(std::int32_t pid) const override;
  void unhide(std::int32_t pid) override;
  // Accepted unless refused for this id: the application becomes the only active one
  // and is no longer hidden.
  bool activate(std::int32_t pid) override;
  std::optional<RunningApplication> frontmost() const override;
  std::vector<RunningApplication> list() const override;

  // Adds or replaces the application with this process id. An active one becomes the
  // only active application.
  void add(RunningApplication application);
  void remove(std::int32_t pid);
  void refuse_activation(std::int32_t pid, bool refuse = true);
  // Test hook: the look-up by process id misses this application, which stays in the
  // list (as runningApplicationWithProcessIdentifier: may answer nil for a running one).
  void miss_lookup(std::int32_t pid, bool miss = true);
  // How many activation requests the application received.
  int activations(std::int32_t pid) const;

 private:
  struct Entry {
    RunningApplication application;
    bool refuses = false;
    bool missed_by_lookup = false;
    int activations = 0;
  };
  mutable std::mutex mutex_;
  std::map<std::int32_t, Entry> entries_;
};

}  // namespace tarnwick::platform
