/*
 * Pins the exact JSON of toast buttons and toasts. Comparing whole compact strings also fixes the
 * order of the keys, the number format and the absence of extra keys, which checks on single
 * values would miss.
 */
#include "core/model/snapshot/toast.hpp"

#include <gtest/gtest.h>

#include "support/json_write.hpp"

namespace tarnwick::core {
namespace {

using support::to_compact_json;
using Kind = ToastActionKind;

// Runs one case for each alternative of the variant. A row moved in the button table would show up
// here as a wrong key, label or kind name.
TEST(ToastAction, EachKindHasItsKeyAndLabelWithTheKindFlattenedAfterThem) {
  struct Case {
    ToastActionKind kind;
    const char* json;
  };
  // The first case uses the largest 64-bit unsigned value, which a double cannot hold exactly, so
  // a detour through floating point would change the digits. In each entry the inner braces make
  // the alternative and the outer ones the ToastActionKind around it.
  const Case cases[] = {
      {{Kind::InstallUpdate{18446744073709551615u}},
       R"({"key":"Enter","label":"Install and Restart","kind":"installUpdate",)"
       R"("offerId":18446744073709551615})"},
      {{Kind::LaterUpdate{3}}, R"({"key":"Esc","label":"Later","kind":"laterUpdate","offerId":3})"},
      {{Kind::RevealBackupInFinder{"/data/settings.json.bak"}},
       R"({"key":"F","label":"Reveal in Finder","kind":"revealBackupInFinder",)"
       R"("path":"/data/settings.json.bak"})"},
      {{Kind::CopyCapturePath{"cap-1f"}},
       R"({"key":"C","label":"Copy path","kind":"copyCapturePath","captureId":"cap-1f"})"},
      {{Kind::RevealCaptureInFinder{"cap-1f"}},
       R"({"key":"F","label":"Reveal in Finder","kind":"revealCaptureInFinder",)"
       R"("captureId":"cap-1f"})"},
      {{Kind::ChooseAnotherSession{"drop-4"}},
       R"({"key":"R","label":"Retarget","kind":"chooseAnotherSession","dropId":"drop-4"})"},
      {{Kind::CopyAttachCommand{"tmux attach -t 'a b'"}},
       R"({"key":"C","label":"Copy command","kind":"copyAttachCommand",)"
       R"("command":"tmux attach -t 'a b'"})"},
      {{Kind::DismissToast{}}, R"({"key":"Esc","label":"Dismiss","kind":"dismissToast"})"},
  };
  for (const auto& c : cases) {
    ToastAction action = ToastAction::for_kind(c.kind);
    // The case is const, so for_kind() gets a copy and the original is still intact to compare
    // with.
    EXPECT_EQ(action.kind, c.kind);
    EXPECT_EQ(to_compact_json(action.to_json()), c.json);
  }
}

// The two buttons, one with data and one without, show that the array keeps the order given.
TEST(Toast, GoldenJson) {
  Toast toast{7,
              ToastOutcome::ActionRequired,
              "Nothing was sent.",
              "Choose another session.",
              {ToastAction::for_kind({Kind::ChooseAnotherSession{"drop-2"}}),
               ToastAction::for_kind({Kind::DismissToast{}})},
              ToastDwell::Persistent};
  EXPECT_EQ(to_compact_json(toast.to_json()),
            R"({"id":7,"outcome":"actionRequired","message":"Nothing was sent.",)"
            R"("userAction":"Choose another session.","actions":[)"
            R"({"key":"R","label":"Retarget","kind":"chooseAnotherSession","dropId":"drop-2"},)"
            R"({"key":"Esc","label":"Dismiss","kind":"dismissToast"}],"dwell":"persistent"})");

  // With no buttons left, the key must still be present and hold an empty array. The outcome and
  // dwell are changed as well, to check a second name from each table.
  toast.actions.clear();
  toast.outcome = ToastOutcome::UpdateAvailable;
  toast.dwell = ToastDwell::Assistive;
  auto json = toast.to_json();
  EXPECT_EQ(json["actions"], support::Json::array());
  EXPECT_EQ(json["outcome"], "updateAvailable");
  EXPECT_EQ(json["dwell"], "assistive");
}

}  // namespace
}  // namespace tarnwick::core
