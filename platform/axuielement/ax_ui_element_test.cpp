// The owning wrapper over the bridge, and the program's Accessibility built on it.
#include "platform/axuielement/ax_ui_element.hpp"

#include <gtest/gtest.h>

#include "a11y_bridge/ax_bridge_test_hooks.h"
#include "platform/axuielement/process_trust.hpp"
#include "platform/bridge_accessibility.hpp"

namespace tarnwick::platform::axuielement {
namespace {

class AxWrapperTest : public ::testing::Test {
 protected:
  // Runs once the test body has returned and its locals are destroyed, so a bridge object still
  // counted here was left unreleased by the test or by the wrapper.
  void TearDown() override { EXPECT_EQ(ax_test_live_objects(), 0); }
};

TEST_F(AxWrapperTest, EveryStatusHasItsKindAndText) {
  using K = AXError::Kind;
  struct Case {
    std::int32_t status;
    K kind;
    std::string display;
  };
  // Each row is given the name "AXTitle", yet just the illegal-argument, attribute, action and
  // parameterized-attribute texts carry it. The last two rows show that a number outside the named
  // statuses, even 0, becomes Other with the number in its text.
  const Case cases[] = {
      {-25200, K::Failure, "AX failure"},
      {-25201, K::IllegalArgument, "illegal argument: AXTitle"},
      {-25202, K::InvalidUIElement, "invalid UI element"},
      {-25203, K::InvalidUIElementObserver, "invalid UI element observer"},
      {-25204, K::CannotComplete, "cannot complete"},
      {-25205, K::AttributeUnsupported, "attribute unsupported: AXTitle"},
      {-25206, K::ActionUnsupported, "action unsupported: AXTitle"},
      {-25207, K::NotificationUnsupported, "notification unsupported"},
      {-25208, K::NotImplemented, "not implemented"},
      {-25209, K::NotificationAlreadyRegistered, "notification already registered"},
      {-25210, K::NotificationNotRegistered, "notification not registered"},
      {-25211, K::APIDisabled,
       "Accessibility API disabled — open System Settings → Privacy & Security → Accessibility"},
      {-25212, K::NoValue, "no value"},
      {-25213, K::ParameterizedAttributeUnsupported,
       "parameterized attribute unsupported: AXTitle"},
      {-25214, K::NotEnoughPrecision, "not enough precision"},
      {-1, K::Other, "AXError -1"},
      {0, K::Other, "AXError 0"},
  };
  for (const Case& c : cases) {
    const AXError error = AXError::from_status(c.status, "AXTitle");
    EXPECT_EQ(error.kind(), c.kind) << c.status;
    EXPECT_EQ(error.display(), c.display) << c.status;
    EXPECT_EQ(error.status(), c.status);
    // Checks the flag both ways: true for the -25204 row, false for the others.
    EXPECT_EQ(error.cannot_complete(), c.status == -25204);
  }
}

TEST_F(AxWrapperTest, NoValueIsNotAnErrorButAnUnsupportedAttributeIs) {
  auto none = attribute_answer(AX_ERROR_NO_VALUE, nullptr, "AXTitle");
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());

  // The name passed in comes back in the text, so the message tells which attribute was refused.
  auto unsupported = attribute_answer(AX_ERROR_ATTRIBUTE_UNSUPPORTED, nullptr, "AXWindows");
  ASSERT_FALSE(unsupported.has_value());
  EXPECT_EQ(unsupported.error().kind(), AXError::Kind::AttributeUnsupported);
  EXPECT_EQ(unsupported.error().display(), "attribute unsupported: AXWindows");

  // Success with a null value reads the same as AX_ERROR_NO_VALUE: a Result that succeeded,
  // holding an empty optional.
  auto empty = attribute_answer(AX_SUCCESS, nullptr, "AXTitle");
  ASSERT_TRUE(empty.has_value());
  EXPECT_FALSE(empty->has_value());

  // The new string's reference passes to attribute_answer, so nothing here releases it. The Result
  // and the optional inside it are checked separately, since either can be empty.
  auto title = attribute_answer(AX_SUCCESS, ax_value_create_string("Terminal"), "AXTitle");
  ASSERT_TRUE(title.has_value() && title->has_value());
  EXPECT_EQ((*title)->as_string(), "Terminal");
}

TEST_F(AxWrapperTest, ValuesReadAsElementsArraysAndText) {
  ax_value_ref items[] = {ax_value_create_string("a"), ax_ui_element_create_application(9),
                          ax_value_create_i64(3)};
  AXValue array(ax_value_create_array(items, 3));
  // The items' own references are dropped before the array is read, so the readings below work
  // only if the array holds references of its own.
  for (ax_value_ref item : items) ax_value_release(item);
  auto list = array.as_array();
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].as_string(), "a");
  EXPECT_FALSE((*list)[0].as_element().has_value());
  auto element = (*list)[1].as_element();
  ASSERT_TRUE(element.has_value());
  std::int32_t pid = 0;
  // Pid 9 shows that the element read back is the application put in at index 1.
  EXPECT_EQ(ax_ui_element_get_pid(element->get(), &pid), AX_SUCCESS);
  EXPECT_EQ(pid, 9);
  // A reading does not convert: the number 3 gives neither text nor a list.
  EXPECT_FALSE((*list)[2].as_string().has_value());
  EXPECT_FALSE((*list)[2].as_array().has_value());
  AXValue url(ax_test_create_url("https://example.org/x"));
  EXPECT_EQ(url.as_string(), "https://example.org/x");
}

TEST_F(AxWrapperTest, NamesWithANulByteAreRefusedBeforeTheBridge) {
  auto element = AXUIElement::from_pid(4242);
  ASSERT_TRUE(element.has_value());
  // The explicit length 8 keeps the whole name: two letters, the NUL and the five letters of
  // "Title". Built from the literal alone, the view would stop at the NUL and hold just "AX".
  auto read = element->attribute(std::string_view("AX\0Title", 8));
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().display(),
            "illegal argument: CString: nul byte found in provided data at position: 2");
  // Here the NUL is found at position 0, which is still a match and not npos, so a name of one NUL
  // is refused as well.
  auto act = element->perform_action(std::string_view("\0", 1));
  ASSERT_FALSE(act.has_value());
  EXPECT_EQ(act.error().kind(), AXError::Kind::IllegalArgument);

  // On Linux nothing is reachable and nothing is trusted.
  EXPECT_TRUE(element->set_timeout(0.5f).has_value());
  // A negative time-out is refused even though setting 0.5 seconds worked with no application
  // reachable. The error carries the fixed name "set_timeout", as there is no attribute or action
  // to name.
  auto refused = element->set_timeout(-1.0f);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().display(), "illegal argument: set_timeout");
  // This name gets past the NUL check, so the error comes from the bridge itself.
  auto windows = element->attribute("AXWindows");
  ASSERT_FALSE(windows.has_value());
  EXPECT_EQ(windows.error().kind(), AXError::Kind::APIDisabled);
  EXPECT_EQ(element->perform_action("AXRaise").error().kind(), AXError::Kind::APIDisabled);
  EXPECT_FALSE(process_trust::is_process_trusted());
  EXPECT_FALSE(process_trust::is_process_trusted_with_prompt());
}

TEST_F(AxWrapperTest, BridgeAccessibilityKeepsItsElementsAliveWhileTheyAreHeld) {
  BridgeAccessibility accessibility;
  EXPECT_FALSE(accessibility.is_process_trusted());
  EXPECT_FALSE(accessibility.is_process_trusted_with_prompt());
  {
    auto application = accessibility.application_element(77);
    ASSERT_TRUE(application.has_value());
    EXPECT_TRUE(accessibility.set_timeout(*application, std::chrono::milliseconds(250)));
    auto windows = accessibility.attribute(*application, "AXWindows");
    ASSERT_FALSE(windows.has_value());
    EXPECT_EQ(windows.error().kind(), AXError::Kind::APIDisabled);
    auto raise = accessibility.perform_action(*application, "AXRaise");
    // perform_action returns an optional error, so having a value here means that the action
    // failed.
    ASSERT_TRUE(raise.has_value());
    EXPECT_EQ(raise->kind(), AXError::Kind::APIDisabled);
    // The calls above took the AxElement by value, but its copies share one owner, so a single
    // bridge object is alive. It is released at the end of this scope.
    EXPECT_EQ(ax_test_live_objects(), 1);
  }
  // A handle it did not make is an illegal argument, not a crash.
  auto foreign = accessibility.attribute(AxElement{12345}, "AXTitle");
  ASSERT_FALSE(foreign.has_value());
  EXPECT_EQ(foreign.error().kind(), AXError::Kind::IllegalArgument);
}

}  // namespace
}  // namespace tarnwick::platform::axuielement
