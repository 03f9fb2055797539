/*
 * Drives a ToastBook directly on a toast list the test owns, with no core or publishing involved.
 * The cases cover replacement by priority, dwell and buttons by outcome, the parking and return of
 * action-required notices, and the two ways a toast goes. They check the list together with the
 * book's priority and parked request, since these have to agree after each step.
 */
#include "core/actor/notices/toasts.hpp"

#include <gtest/gtest.h>

namespace tarnwick::core {
namespace {

// Actions and long_dwell keep their defaults, so a case that needs them sets them on the returned
// request.
ToastRequest request(ToastOutcome outcome, std::uint8_t priority, std::string message = "m") {
  ToastRequest r;
  r.message = std::move(message);
  r.user_action = "do something";
  r.priority = priority;
  r.outcome = outcome;
  return r;
}

const ToastAction kDismiss = ToastAction::for_kind({ToastActionKind::DismissToast{}});
const ToastAction kReveal =
    ToastAction::for_kind({ToastActionKind::RevealBackupInFinder{"/tmp/settings.json.bak"}});

// Each TEST_F gets a new book and an empty list. The at(0) in visible throws when nothing shows,
// so a wrong assumption fails the test rather than reading past the end.
struct ToastBookTest : ::testing::Test {
  ToastBook book;
  std::vector<Toast> shown;

  const Toast& visible() const { return shown.at(0); }
};

TEST_F(ToastBookTest, PriorityDecidesReplacementAndNewestWinsATie) {
  struct Step {
    std::uint8_t priority;
    bool admitted;
    std::string visible_message;
  };
  // The steps share one book, so each row starts from the toast the row before left. The last row,
  // for example, meets p0: 255 is greater than 0, so it is turned away and p0 stays.
  const Step steps[] = {
      {2, true, "p2"},   // nothing visible
      {2, true, "p2"},   // equal priority replaces
      {3, false, "p2"},  // a less important one is turned away
      {0, true, "p0"},   // a more important one replaces
      {255, false, "p0"},
  };
  std::uint64_t last_id = 0;
  bool first = true;
  for (const auto& step : steps) {
    std::string message = "p" + std::to_string(step.priority);
    EXPECT_EQ(book.admit(shown, request(ToastOutcome::Success, step.priority, message)),
              step.admitted);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(visible().message, step.visible_message);
    if (step.admitted) {
      if (!first) {
        // Ids must rise even when the replacement has the same text, as in the second step. The
        // first id is only recorded, because nothing came before it to compare with.
        EXPECT_GT(visible().id, last_id);
      }
      last_id = visible().id;
      first = false;
    }
  }
}

TEST_F(ToastBookTest, DwellAndDismissButtonByOutcome) {
  struct Case {
    ToastOutcome outcome;
    std::vector<ToastAction> actions;
    bool long_dwell;
    ToastDwell dwell;
    std::vector<ToastAction> buttons;
  };
  // Persistent outcomes ignore long_dwell, as the second Failure row shows. That row also has
  // Dismiss in first place already, so the order stays and no second button is added.
  // UpdateAvailable persists too, but gets no Dismiss of its own.
  const Case cases[] = {
      {ToastOutcome::Success, {}, false, ToastDwell::Success, {}},
      {ToastOutcome::Success, {kReveal}, false, ToastDwell::Extended, {kReveal}},
      {ToastOutcome::Success, {kReveal}, true, ToastDwell::Assistive, {kReveal}},
      {ToastOutcome::Success, {}, true, ToastDwell::Assistive, {}},
      {ToastOutcome::Refusal, {}, false, ToastDwell::Extended, {}},
      {ToastOutcome::Refusal, {}, true, ToastDwell::Assistive, {}},
      {ToastOutcome::Failure, {kReveal}, false, ToastDwell::Persistent, {kReveal, kDismiss}},
      {ToastOutcome::Failure,
       {kDismiss, kReveal},
       true,
       ToastDwell::Persistent,
       {kDismiss, kReveal}},
      {ToastOutcome::ActionRequired, {}, false, ToastDwell::Persistent, {kDismiss}},
      {ToastOutcome::UpdateAvailable, {}, false, ToastDwell::Persistent, {}},
  };
  for (const auto& c : cases) {
    // A new book for each row keeps the toast of the row before from turning the request away or
    // parking it.
    ToastBook fresh;
    std::vector<Toast> list;
    auto r = request(c.outcome, 1);
    r.actions = c.actions;
    r.long_dwell = c.long_dwell;
    ASSERT_TRUE(fresh.admit(list, r));
    EXPECT_EQ(list.at(0).dwell, c.dwell);
    EXPECT_EQ(list.at(0).actions, c.buttons);
  }
}

TEST_F(ToastBookTest, ActionRequiredNoticeIsParkedNotLost) {
  ASSERT_TRUE(book.admit(shown, request(ToastOutcome::ActionRequired, 1, "allow")));
  const auto notice_id = visible().id;
  // Only priority 0 may displace an action-required notice.
  EXPECT_FALSE(book.admit(shown, request(ToastOutcome::Failure, 1, "fail1")));
  EXPECT_EQ(visible().message, "allow");
  ASSERT_TRUE(book.admit(shown, request(ToastOutcome::Failure, 0, "fail0")));
  EXPECT_EQ(visible().message, "fail0");
  ASSERT_TRUE(book.parked().has_value());
  // The parked request keeps priority 1, rebuilt from the book's record, because a Toast is not
  // given its request's priority.
  EXPECT_EQ(book.parked()->priority, 1);
  EXPECT_EQ(book.parked()->outcome, ToastOutcome::ActionRequired);

  // Dismissing the failure brings the notice back under a new id, with one Dismiss.
  ASSERT_TRUE(book.remove(shown, visible().id));
  EXPECT_EQ(visible().message, "allow");
  EXPECT_GT(visible().id, notice_id);
  // The notice gained its Dismiss when first shown and was parked with it, so a second one here
  // would mean it was added again on return.
  EXPECT_EQ(visible().actions, std::vector<ToastAction>{kDismiss});
  EXPECT_EQ(book.visible_priority(), 1);
  EXPECT_FALSE(book.parked().has_value());
}

TEST_F(ToastBookTest, ActionRequiredBehindPriorityZeroIsParkedAndNewerParkedReplacesOlder) {
  ASSERT_TRUE(book.admit(shown, request(ToastOutcome::Failure, 0, "capture failed")));
  // A copy, not a reference: the later comparison then covers the id and every other compared
  // field of the toast as it was.
  const Toast before = visible();
  EXPECT_TRUE(book.admit(shown, request(ToastOutcome::ActionRequired, 1, "first")));
  // Priority 3 replaces the parked priority 1, since parked requests are not ranked against each
  // other: the latest one wins.
  EXPECT_TRUE(book.admit(shown, request(ToastOutcome::ActionRequired, 3, "second")));
  EXPECT_EQ(visible(), before);
  ASSERT_TRUE(book.parked().has_value());
  EXPECT_EQ(book.parked()->message, "second");
}

TEST_F(ToastBookTest, PriorityTwoFiftyFiveStaysAPriorityWhileVisible) {
  ASSERT_TRUE(book.admit(shown, request(ToastOutcome::ActionRequired, 255, "allow")));
  EXPECT_EQ(book.visible_priority(), 255);
  ASSERT_TRUE(book.admit(shown, request(ToastOutcome::Failure, 0, "broken")));
  EXPECT_EQ(visible().message, "broken");
  ASSERT_TRUE(book.parked().has_value());
  EXPECT_EQ(book.parked()->priority, 255);
  // With the notice back, a newer request of priority 255 replaces it (equal priority).
  ASSERT_TRUE(book.remove(shown, visible().id));
  EXPECT_EQ(visible().message, "allow");
  // Both are action-required, so the rule that only priority 0 displaces a notice does not apply.
  // The priority check alone decides, and 255 is not greater than 255.
  EXPECT_TRUE(book.admit(shown, request(ToastOutcome::ActionRequired, 255, "newer")));
  EXPECT_EQ(visible().message, "newer");
}

TEST_F(ToastBookTest, RemovalOfAnUnknownIdChangesNothing) {
  ASSERT_TRUE(book.admit(shown, request(ToastOutcome::Success, 2)));
  const Toast before = visible();
  // One above the only id shown matches nothing, so remove must return before it touches the
  // priority.
  EXPECT_FALSE(book.remove(shown, before.id + 1));
  EXPECT_EQ(shown, std::vector<Toast>{before});
  EXPECT_EQ(book.visible_priority(), 2);
}

TEST_F(ToastBookTest, ClearUpdateToastTouchesOnlyAnUpdateToastAndKeepsTheParkedOne) {
  ASSERT_TRUE(book.admit(shown, request(ToastOutcome::Failure, 2, "failure")));
  book.clear_update_toast(shown);
  EXPECT_EQ(shown.size(), 1u);

  ToastBook other;
  std::vector<Toast> list;
  ASSERT_TRUE(other.admit(list, request(ToastOutcome::UpdateAvailable, 0, "update")));
  // Priority 0 on the update toast is what makes the notice wait; behind a visible priority 1 or
  // higher it would have been shown at once.
  ASSERT_TRUE(other.admit(list, request(ToastOutcome::ActionRequired, 1, "parked")));
  other.clear_update_toast(list);
  EXPECT_TRUE(list.empty());
  // The priority has to go with the toast, or a later request would be ranked against something no
  // longer shown.
  EXPECT_FALSE(other.visible_priority().has_value());
  EXPECT_TRUE(other.parked().has_value());
}

}  // namespace
}  // namespace tarnwick::core
