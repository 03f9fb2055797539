// The reduce-transparency option projected onto the pages of the in-memory shell: at
// setup, when the option changes, at both ends of a later page load, and past a page
// that cannot take it.

#include "src/windows/accessibility_display.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/window_shell/fake_app_handle.hpp"
#include "support/json.hpp"

namespace tarnwick::windows::accessibility_display {
namespace {

namespace ws = platform::window_shell;
using ::testing::HasSubstr;

const std::string kRootAttribute = "data-reduced-transparency";

void open_window(ws::AppHandle& app, const std::string& label) {
  ws::WindowConfig config;
  config.label = label;
  ASSERT_TRUE(app.build_window(config));
}

// What a page of the window gets when it (re)connects: the attribute's value, if any.
std::optional<std::string> root_attribute(ws::FakeAppHandle& app, const std::string& label) {
  const support::Json attributes = app.page_start_message(label)["attributes"];
  if (!attributes.contains(kRootAttribute)) return std::nullopt;
  return attributes[kRootAttribute].get<std::string>();
}

// The values handed to the open page of `label`, in order ("" for a removal).
std::vector<std::string> delivered_to(const ws::FakeAppHandle& app, const std::string& label) {
  std::vector<std::string> values;
  for (const auto& [to, message] : app.delivered_attributes()) {
    if (to != label || message["name"] != kRootAttribute) continue;
    values.push_back(message["value"].is_null() ? "" : message["value"].get<std::string>());
  }
  return values;
}

void set_up_on_main_thread(ws::FakeAppHandle& app) {
  ASSERT_TRUE(app.on_main_thread([&app] { setup(app); }));
}

TEST(ReducedTransparencyTest, FollowsTheOptionInEveryOpenPage) {
  ws::FakeAppHandle app;
  open_window(app, "hud");
  open_window(app, "settings");
  set_up_on_main_thread(app);
  EXPECT_FALSE(reduce_transparency());

  app.desktop().set_reduce_transparency(true);
  app.drain_main_thread();
  EXPECT_TRUE(reduce_transparency());
  for (const std::string label : {"hud", "settings"}) {
    EXPECT_EQ(root_attribute(app, label), "reduce") << label;
    EXPECT_EQ(delivered_to(app, label), (std::vector<std::string>{"", "reduce"})) << label;
  }

  app.desktop().set_reduce_transparency(false);
  app.drain_main_thread();
  EXPECT_FALSE(reduce_transparency());
  for (const std::string label : {"hud", "settings"}) {
    EXPECT_EQ(root_attribute(app, label), std::nullopt) << label;
    EXPECT_EQ(delivered_to(app, label), (std::vector<std::string>{"", "reduce", ""})) << label;
  }
}

// The shell hands both ends of a load to the page-load hook on its main thread; a window
// built after the setup gets the value the option has then, each time.
TEST(ReducedTransparencyTest, APageLoadedLaterGetsTheCurrentValueAtBothEnds) {
  ws::FakeShellOptions options;
  ws::FakeAppHandle* self = nullptr;
  options.hooks.page_load = [&self](ws::AppHandle& app, const ws::PageLoadEvent& event) {
    EXPECT_TRUE(self->is_main_thread());
    on_page_load(app, event);
  };
  ws::FakeAppHandle app(std::move(options));
  self = &app;
  app.desktop().set_reduce_transparency(true);
  set_up_on_main_thread(app);
  EXPECT_TRUE(reduce_transparency());

  open_window(app, "onboarding");
  app.page_load("onboarding", ws::PageLoadPhase::Started);
  app.page_load("onboarding", ws::PageLoadPhase::Finished);
  app.drain_main_thread();
  EXPECT_EQ(delivered_to(app, "onboarding"), (std::vector<std::string>{"reduce", "reduce"}));
  EXPECT_EQ(root_attribute(app, "onboarding"), "reduce");

  // Turned off in between, the next reload takes the removal at both ends.
  app.desktop().set_reduce_transparency(false);
  app.drain_main_thread();
  app.page_load("onboarding", ws::PageLoadPhase::Started);
  app.page_load("onboarding", ws::PageLoadPhase::Finished);
  app.drain_main_thread();
  EXPECT_EQ(delivered_to(app, "onboarding"),
            (std::vector<std::string>{"reduce", "reduce", "", "", ""}));
  EXPECT_EQ(root_attribute(app, "onboarding"), std::nullopt);
}

TEST(ReducedTransparencyTest, AWindowThatCannotTakeItLeavesTheOthersUpdated) {
  ws::FakeAppHandle app;
  for (const std::string label : {"about", "hud", "settings"}) open_window(app, label);
  set_up_on_main_thread(app);
  app.refuse_document_attribute("hud", "the page is gone");

  ::testing::internal::CaptureStderr();
  app.desktop().set_reduce_transparency(true);
  app.drain_main_thread();
  ASSERT_TRUE(app.on_main_thread([&app] {
    on_page_load(app, ws::PageLoadEvent{"hud", "", ws::PageLoadPhase::Finished});
  }));
  const std::string err = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(root_attribute(app, "about"), "reduce");
  EXPECT_EQ(root_attribute(app, "settings"), "reduce");
  EXPECT_EQ(root_attribute(app, "hud"), std::nullopt);
  EXPECT_THAT(err, HasSubstr("tarnwick: could not project the reduced-transparency setting onto "
                             "window \"hud\": the page is gone\n"));
  EXPECT_THAT(err, HasSubstr("tarnwick: could not project the reduced-transparency setting onto "
                             "the newly loaded document in webview \"hud\" at Finished: the page "
                             "is gone\n"));

  // Once the page takes attributes again, the next change reaches it.
  app.refuse_document_attribute("hud", std::nullopt);
  app.desktop().set_reduce_transparency(false);
  app.desktop().set_reduce_transparency(true);
  app.drain_main_thread();
  EXPECT_EQ(root_attribute(app, "hud"), "reduce");
}

TEST(ReducedTransparencyTest, OffAtStartNoPageEverCarriesIt) {
  ws::FakeShellOptions options;
  options.hooks.page_load = [](ws::AppHandle& app, const ws::PageLoadEvent& event) {
    on_page_load(app, event);
  };
  ws::FakeAppHandle app(std::move(options));
  open_window(app, "hud");
  set_up_on_main_thread(app);
  open_window(app, "history");
  for (const std::string label : {"hud", "history"}) {
    app.page_load(label, ws::PageLoadPhase::Started);
    app.page_load(label, ws::PageLoadPhase::Finished);
  }
  app.drain_main_thread();
  for (const auto& [label, message] : app.delivered_attributes()) {
    EXPECT_TRUE(message["value"].is_null()) << label << ": " << message.dump();
  }
  EXPECT_EQ(delivered_to(app, "history").size(), 2u);
  EXPECT_EQ(root_attribute(app, "hud"), std::nullopt);
  EXPECT_EQ(root_attribute(app, "history"), std::nullopt);
}

// Only the two scripts reach a page; the bridge runs no other text.
TEST(ReducedTransparencyTest, EvaluatesNoScriptButItsOwn) {
  ws::FakeAppHandle app;
  open_window(app, "hud");
  EXPECT_TRUE(evaluate_script(app, "hud", script_for(true)));
  EXPECT_EQ(root_attribute(app, "hud"), "reduce");
  auto other = evaluate_script(app, "hud", "document.documentElement.remove()");
  ASSERT_FALSE(other);
  EXPECT_EQ(root_attribute(app, "hud"), "reduce");
  EXPECT_THAT(other.error(), HasSubstr("no script"));
}

TEST(ReducedTransparencyDeathTest, RegisteringTheObserverClassTwiceStopsTheProgram) {
  EXPECT_DEATH(
      {
        register_observer_class();
        register_observer_class();
      },
      "TarnwickReducedTransparencyObserver must be registered once per process");
}

}  // namespace
}  // namespace tarnwick::windows::accessibility_display
