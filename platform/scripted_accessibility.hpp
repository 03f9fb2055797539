#pragma once
// An accessibility interface that answers from a script, standing in for the desktop's
// own in tests of the paths that only run where windows can be reached: each scripted
// application has a window list (or an error in its place), each window a title (or an
// error) and the answer it gives to a raise. Errors carry the name of the attribute or
// action they answer.

#include <map>
#include <mutex>
#include <vector>

#include "platform/accessibility.hpp"

namespace tarnwick::platform {

struct ScriptedWindow {
  // The title read, or the error reading it gives; none: the window has no title.
  std::variant<std::optional<std::string>, AxError> title;
  // What a raise gives; none: the window accepts it.
  std::optional<AxError> raise_error = std::nullopt;
};

struct ScriptedApplication {
  // The window list, or the error reading it gives.
  std::variant<std::vector<ScriptedWindow>, AxError> windows;
  bool windows_without_value = false;  // the list attribute has no value
  bool windows_not_a_list = false;     // the list attribute holds something else
};

class ScriptedAccessibility final : public Accessibility {
 public:
  void set_trusted(bool trusted);
  void add(std::int32_t pid, ScriptedApplication application);

  bool is_process_trusted() const override;
  // Records the question and answers the trust set.
  bool is_process_trusted_with_prompt() override;
  std::optional<AxElement> application_element(std::int32_t pid) override;
  bool set_timeout(AxElement element, std::chrono::nanoseconds timeout) override;
  support::Result<std::optional<AxValue>, AxError> attribute(AxElement element,
                                                             std::string_view name) override;
  std::optional<AxError> perform_action(AxElement element, std::string_view action) override;

  // The titles of the windows that accepted a raise, in order (the empty text for a
  // window without a title).
  std::vector<std::string> raised() const;
  // How many times trust was asked with the prompt.
  int trust_prompts() const;
  // Every messaging time-out set, in order.
  std::vector<std::chrono::nanoseconds> timeouts() const;

 private:
  const ScriptedWindow* window_of(AxElement element) const;

  mutable std::mutex mutex_;
  bool trusted_ = false;
  int trust_prompts_ = 0;
  std::map<std::int32_t, ScriptedApplication> applications_;
  std::vector<std::string> raised_;
  std::vector<std::chrono::nanoseconds> timeouts_;
};

}  // namespace tarnwick::platform
