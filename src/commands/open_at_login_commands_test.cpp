// The open-at-login and about-window commands through the dispatcher on the in-memory
// shell, with a temporary configuration folder.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/window_shell/fake_app_handle.hpp"
#include "src/shell/about_window.hpp"
#include "src/shell/command_dispatcher.hpp"
#include "support/json_parse.hpp"
#include "support/test_folder.hpp"

namespace tarnwick::commands {
namespace {

namespace ws = platform::window_shell;
using ws::InvokeResult;

// Registers the full command table and installs the dispatcher as the fake shell's invoke hook, so
// `invoke_and_wait` goes through the real lookup, argument checks and command bodies.
ws::FakeShellOptions dispatching() {
  shell::CommandBodies bodies;
  shell::register_commands(bodies);
  ws::FakeShellOptions options;
  // The dispatcher is a temporary that ends with this statement, so the handler it returns has to
  // keep what it needs by itself.
  options.hooks.invoke = shell::CommandDispatcher(std::move(bodies)).handler();
  return options;
}

// XDG_CONFIG_HOME pointed at a temporary folder for one test.
class TemporaryConfigHome {
 public:
  TemporaryConfigHome() {
    // Copied into a string before the variable is changed, because the pointer `getenv` returns
    // need not survive `setenv`.
    if (const char* value = std::getenv("XDG_CONFIG_HOME")) saved_ = value;
    ::setenv("XDG_CONFIG_HOME", folder_.path().c_str(), 1);
  }
  // The body runs before the members are destroyed, so the variable stops naming the folder before
  // `folder_` goes. A variable that was unset is removed again, not left empty.
  ~TemporaryConfigHome() {
    if (saved_) {
      ::setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
  }
  // Only builds the path; the tests check whether a command created anything there.
  std::filesystem::path autostart() const { return folder_.path() / "autostart"; }

 private:
  support::TestFolder folder_;
  std::optional<std::string> saved_;
};

// Dereferences the parse result unchecked, so `text` must be valid JSON.
support::Json args(const char* text) { return *support::parse_json(text); }

// Shared by the two ways a login item command fails here: a change that cannot be made and a
// folder that cannot be opened.
const char* const kRefused =
    R"({"category":"routing","message":"Tarnwick could not change its login item.",)"
    R"("userAction":"Try again, or add Tarnwick under System Settings › General › Login Items."})";

TEST(OpenAtLoginCommands, ReadAndChangeTheLoginItem) {
  // Declared before the app, so the variable is set before a command can run and restored only
  // after the app is destroyed.
  TemporaryConfigHome home;
  ws::FakeAppHandle app(dispatching());
  EXPECT_EQ(app.invoke_and_wait("settings", "get_open_at_login", args("{}")),
            InvokeResult::resolved("notRegistered"));
  EXPECT_EQ(app.invoke_and_wait("settings", "set_open_at_login", args(R"({"enabled":true})")),
            InvokeResult::resolved("enabled"));
  EXPECT_TRUE(std::filesystem::exists(home.autostart() / "tarnwick.desktop"));
  EXPECT_EQ(app.invoke_and_wait("settings", "get_open_at_login", args("{}")),
            InvokeResult::resolved("enabled"));
  EXPECT_EQ(app.invoke_and_wait("settings", "set_open_at_login", args(R"({"enabled":false})")),
            InvokeResult::resolved("notRegistered"));

  // Without its argument nothing runs: the shell's argument error.
  const InvokeResult missing = app.invoke_and_wait("settings", "set_open_at_login", args("{}"));
  // An argument error is a plain string, unlike the command's own refusal, which is an object with
  // a category.
  EXPECT_FALSE(missing.ok);
  EXPECT_TRUE(missing.value.is_string());
  // Holds two results at once: disabling removed the entry, and the call without an argument did
  // not bring it back.
  EXPECT_FALSE(std::filesystem::exists(home.autostart() / "tarnwick.desktop"));
}

TEST(OpenAtLoginCommands, WhenTheMainThreadCannotAnswer) {
  TemporaryConfigHome home;
  ws::FakeAppHandle app(dispatching());
  app.request_exit(0);
  app.wait_for_exit();
  // After the exit the read still resolves, with a state of its own, while the change below is
  // rejected.
  EXPECT_EQ(app.invoke_and_wait("settings", "get_open_at_login", args("{}")),
            InvokeResult::resolved("notFound"));
  const InvokeResult refused =
      app.invoke_and_wait("settings", "set_open_at_login", args(R"({"enabled":true})"));
  EXPECT_EQ(refused, InvokeResult::rejected(*support::parse_json(kRefused)));
  EXPECT_FALSE(std::filesystem::exists(home.autostart() / "tarnwick.desktop"));
}

TEST(OpenAtLoginCommands, OpenTheAutostartFolder) {
  TemporaryConfigHome home;
  ws::FakeAppHandle app(dispatching());
  EXPECT_EQ(app.invoke_and_wait("settings", "open_login_items_settings", args("{}")),
            InvokeResult::resolved(nullptr));
  // The folder is handed over as a plain path, not as a file URL.
  EXPECT_EQ(app.opened_urls(), std::vector<std::string>{home.autostart().string()});
  EXPECT_TRUE(std::filesystem::is_directory(home.autostart()));

  app.set_open_url_result(false);
  // The fake now reports that nothing opened, which the command turns into the refusal.
  EXPECT_EQ(app.invoke_and_wait("settings", "open_login_items_settings", args("{}")),
            InvokeResult::rejected(*support::parse_json(kRefused)));
}

TEST(AboutCommands, OpenTheDonationPageAndTheFeedbackMail) {
  ws::FakeAppHandle app(dispatching());
  EXPECT_EQ(app.invoke_and_wait("about", "open_donation_page", args("{}")),
            InvokeResult::resolved(true));
  EXPECT_EQ(app.invoke_and_wait("about", "open_feedback_mail", args("{}")),
            InvokeResult::resolved(true));
  // The list keeps both calls in order, so it also shows that each command opened its own target.
  EXPECT_EQ(app.opened_urls(),
            (std::vector<std::string>{std::string(shell::about_window::kDonationPage),
                                      std::string(shell::about_window::kFeedbackMail)}));
  // No mail program took it: false, never a rejection.
  app.set_open_url_result(false);
  EXPECT_EQ(app.invoke_and_wait("about", "open_feedback_mail", args("{}")),
            InvokeResult::resolved(false));
}

}  // namespace
}  // namespace tarnwick::commands
