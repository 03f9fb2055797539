/*
 * Calls the disclosure command as a page would, through a dispatcher and a fake application. ask
 * registers this one command with a chosen service, so a build with a service can be set against
 * one without. The second test registers the application's whole command set instead and expects
 * the answer for the build's own service.
 */
#include "src/commands/get_telemetry_disclosure.hpp"

#include <gtest/gtest.h>

#include "platform/window_shell/fake_app_handle.hpp"
#include "src/telemetry/build_usage_service.hpp"
#include "support/json_parse.hpp"

namespace tarnwick::commands {
namespace {

using core::telemetry::TelemetryDisclosure;
using core::telemetry::UsageService;
using platform::window_shell::FakeAppHandle;
using platform::window_shell::FakeShellOptions;
using platform::window_shell::InvokeResult;

InvokeResult ask(std::optional<UsageService> service) {
  shell::CommandBodies bodies;
  register_get_telemetry_disclosure(bodies, std::move(service));
  // Declared before the app that calls its handler, and so destroyed after it.
  shell::CommandDispatcher dispatcher(std::move(bodies));
  FakeShellOptions options;
  options.hooks.invoke = dispatcher.handler();
  FakeAppHandle app(std::move(options));
  // Arguments are not read: whatever the page sends, the disclosure comes back.
  return app.invoke_and_wait("settings", "get_telemetry_disclosure",
                             *support::parse_json(R"({"unexpected":1})"));
}

std::string notice_of(const InvokeResult& reply) {
  return reply.value.at("notice").get<std::string>();
}

TEST(GetTelemetryDisclosure, AnswersTheNoticeOfTheServiceItIsGiven) {
  const InvokeResult without = ask(std::nullopt);
  EXPECT_EQ(without, InvokeResult::resolved(to_json(TelemetryDisclosure::for_build(std::nullopt))));
  // rfind with position 0 can only match at the start, so a result of 0 means the notice begins
  // with this sentence.
  EXPECT_EQ(notice_of(without).rfind("This version of Tarnwick sends nothing.", 0), 0u);

  const InvokeResult with = ask(UsageService{"usage.example.org", "run by the Example project"});
  // The service changes the notice, not the list of collected items.
  EXPECT_EQ(with.value.at("collected"), without.value.at("collected"));
  // Checks that both the host and the operator's description end up in the sentence, in that
  // order.
  EXPECT_NE(notice_of(with).find(" uploads the items below to usage.example.org, run by the "
                                 "Example project. Raw events "),
            std::string::npos)
      << notice_of(with);
}

// The application registers the command with the service its build was configured with;
// a build configured without one (the default) says it sends nothing.
TEST(GetTelemetryDisclosure, TheApplicationAnswersForItsBuild) {
  shell::CommandBodies bodies;
  shell::register_commands(bodies);
  shell::CommandDispatcher dispatcher(std::move(bodies));
  FakeShellOptions options;
  options.hooks.invoke = dispatcher.handler();
  FakeAppHandle app(std::move(options));
  const InvokeResult reply =
      app.invoke_and_wait("onboarding", "get_telemetry_disclosure", support::Json::object());
  // Compared against the same build_usage_service the build provides, so the test holds for a
  // build with a service and for one without.
  EXPECT_EQ(reply, InvokeResult::resolved(
                       to_json(TelemetryDisclosure::for_build(telemetry::build_usage_service()))));
  // The fixed sentence is expected only of a build without a service; with one, the comparison
  // above is the whole check.
  if (!telemetry::build_usage_service()) {
    EXPECT_EQ(notice_of(reply).rfind("This version of Tarnwick sends nothing.", 0), 0u);
  }
}

}  // namespace
}  // namespace tarnwick::commands
