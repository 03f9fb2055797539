// The screen-recording gate across captures: the preflight, the one request of the run
// and the evidence of each attempt, as scripted sequences.

#include "src/capture/screen_recording_gate.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace tarnwick::capture {
namespace {

using enum ScreenRecordingState;
using State = ScreenRecordingGate::State;

struct Preflight {
  bool granted;
  bool request_due;
};
struct Request {
  bool granted;
};
struct Evidence {
  PermissionEvidence evidence;
  bool announce;
};
using Step = std::variant<Preflight, Request, Evidence>;

constexpr Evidence kRefused{PermissionEvidence::Refused, false};
constexpr Evidence kWorks{PermissionEvidence::Works, false};

TEST(ScreenRecordingGate, MovesAsTheChecksAndTheAttemptsSay) {
  struct Case {
    const char* why;
    State start;
    std::vector<Step> steps;
    State end;
  };
  const Case cases[] = {
      {"a granted preflight asks nothing", {}, {Preflight{true, false}}, {false, Granted, 0}},
      {"the first refusal of the run asks once, the second not again",
       {},
       {Preflight{false, true}, Request{false}, Preflight{false, false}},
       {true, Denied, 0}},
      {"the request's yes grants", {}, {Preflight{false, true}, Request{true}}, {true, Granted, 0}},
      {"a refusal while never granted is a denial", {}, {kRefused}, {false, Denied, 0}},
      // The third refusal in a row from Granted is the withdrawal, announced once.
      {"three refusals from Granted withdraw the permission once",
       {false, Granted, 0},
       {kRefused, kRefused, Evidence{PermissionEvidence::Refused, true}, kRefused},
       {false, RevokedObserved, 3}},
      {"a capture that works in between starts the count again",
       {false, Granted, 0},
       {kRefused, kRefused, kWorks, kRefused, kRefused},
       {false, Granted, 2}},
      {"no evidence changes nothing",
       {false, Granted, 2},
       {Evidence{PermissionEvidence::NoEvidence, false}},
       {false, Granted, 2}},
      // What the system says does not undo a withdrawal seen in this run, and no request
      // is made for it.
      {"a withdrawal outlasts the preflight and the request",
       {false, RevokedObserved, 3},
       {Preflight{true, false}, Preflight{false, false}, Request{true}},
       {true, RevokedObserved, 3}},
      {"only a capture that works ends a withdrawal",
       {false, RevokedObserved, 3},
       {kWorks},
       {false, Granted, 0}},
      // Only a capture that works resets the count; a denial and a grant in between do not.
      {"the count survives the preflight going back and forth",
       {false, Granted, 0},
       {kRefused, Preflight{false, true}, Request{true}, kRefused,
        Evidence{PermissionEvidence::Refused, true}},
       {true, RevokedObserved, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ScreenRecordingGate gate;
    gate.set(c.start);
    for (const Step& step : c.steps) {
      if (const auto* preflight = std::get_if<Preflight>(&step)) {
        EXPECT_EQ(gate.preflight([&] { return preflight->granted; }), preflight->request_due);
      } else if (const auto* request = std::get_if<Request>(&step)) {
        gate.after_request(request->granted);
      } else {
        const auto& evidence = std::get<Evidence>(step);
        EXPECT_EQ(gate.after_evidence(evidence.evidence), evidence.announce);
      }
    }
    EXPECT_EQ(gate.get(), c.end);
  }
}

}  // namespace
}  // namespace tarnwick::capture
