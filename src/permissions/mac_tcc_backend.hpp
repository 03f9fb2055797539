#pragma once
// The program's permission probes over the platform's models: Apple Events consent for
// the three terminals (automation_status), Accessibility trust through the
// Accessibility interface, and event-posting access. On Linux (linux_defaults) the
// terminals answer "not running" (-600) and neither trust nor event posting is granted.
//
// Threading: stateless apart from the shared models, which are thread-safe.

#include <cstdint>
#include <memory>

#include "platform/accessibility.hpp"
#include "platform/apple_events_consent.hpp"
#include "platform/event_posting_access.hpp"
#include "src/permissions/tcc_backend.hpp"

namespace tarnwick::permissions::terminal_tcc {

// The Apple Events consent status of terminal 0 to 2 (wildcard event class and id);
// `ask` lets the system ask the user. Another index answers -50 (a parameter error).
std::int32_t automation_status(platform::AppleEventsConsent& consent, std::size_t terminal,
                               bool ask);

class MacTccBackend final : public TccBackend {
 public:
  MacTccBackend(std::shared_ptr<platform::AppleEventsConsent> consent,
                std::shared_ptr<platform::Accessibility> accessibility,
                std::shared_ptr<platform::EventPostingAccess> event_posting);

  // Over fresh Linux models and the accessibility bridge.
  static std::shared_ptr<const MacTccBackend> linux_defaults();

  TccAnswer inspect(std::size_t index) const override;
  TccAnswer request_on_worker(std::size_t index) const override;

 private:
  std::shared_ptr<platform::AppleEventsConsent> consent_;
  std::shared_ptr<platform::Accessibility> accessibility_;
  std::shared_ptr<platform::EventPostingAccess> event_posting_;
};

}  // namespace tarnwick::permissions::terminal_tcc
