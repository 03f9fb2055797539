#pragma once
// The program's accessibility: the Accessibility interface over the bridge's owning
// wrapper (AXUIElement, AXValue, process_trust). Each element it hands out keeps its
// bridge reference alive for as long as a copy of the AxElement exists. On Linux the
// process is not trusted and every read or action answers APIDisabled.
//
// Threading: stateless; callable from any thread.

#include "platform/accessibility.hpp"

namespace tarnwick::platform {

class BridgeAccessibility final : public Accessibility {
 public:
  bool is_process_trusted() const override;
  bool is_process_trusted_with_prompt() override;
  std::optional<AxElement> application_element(std::int32_t pid) override;
  bool set_timeout(AxElement element, std::chrono::nanoseconds timeout) override;
  support::Result<std::optional<AxValue>, AxError> attribute(AxElement element,
                                                             std::string_view name) override;
  std::optional<AxError> perform_action(AxElement element, std::string_view action) override;
};

}  // namespace tarnwick::platform
