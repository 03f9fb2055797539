// The Ghostty control program's runner against the fake osascript: the command line it
// builds, the expiry it passes, and what it refuses to trust.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "src/transports/ghostty/control_program.hpp"
#include "support/json.hpp"
#include "support/test_folder.hpp"
#include "tests/terminal_fakes/fake_terminal_rig.hpp"

namespace tarnwick::transports::ghostty {
namespace {

using support::Json;
using testing::FakeTerminalRig;
using namespace std::chrono_literals;

const std::string kSession =
    "ghostty:com.mitchellh.ghostty:321-1700000000:0a1b2c3d-4e5f-6789-abcd-ef0123456789";

class GhosttyExecute : public ::testing::Test {
 protected:
  GhosttyExecute() : rig_(folder_.path() / "rig") {}

  void answer(Json ghostty, Json fault = nullptr) {
    Json scenario = {
        {"programs", Json::array({testing::exported_program("ghostty", control_program())})},
        {"ghostty", std::move(ghostty)}};
    if (!fault.is_null()) scenario["fault"] = std::move(fault);
    rig_.write_scenario(std::move(scenario));
  }

  support::TestFolder folder_;
  FakeTerminalRig rig_;
};

std::int64_t epoch_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TEST_F(GhosttyExecute, PassesTheProgramItsArgumentsAndTheExpiryLast) {
  answer({{"answers", {{"probe", R"({"error":-600})"}}}});
  const auto budget = 20s;  // every core may be busy
  const std::int64_t before = epoch_ms();
  auto output = execute({"probe", kSession}, budget, rig_.osascript());
  const std::int64_t after = epoch_ms();
  ASSERT_TRUE(output.has_value()) << output.error();
  EXPECT_EQ(*output, "{\"error\":-600}\n");

  const auto calls = rig_.calls();
  ASSERT_EQ(calls.size(), 1u);
  // Matched as the one JavaScript program: "-l JavaScript -e" and the whole text, with
  // no "--" before the arguments.
  EXPECT_EQ(calls[0]["program"], "ghostty");
  EXPECT_EQ(calls[0]["lines"], Json::array({std::string(control_program())}));
  ASSERT_EQ(calls[0]["extra"].size(), 3u);
  EXPECT_EQ(calls[0]["extra"][0], "probe");
  EXPECT_EQ(calls[0]["extra"][1], kSession);
  const std::int64_t expiry = std::stoll(calls[0]["extra"][2].get<std::string>());
  const std::int64_t usable = std::chrono::milliseconds(budget - kExitReserve).count();
  EXPECT_GE(expiry, before + usable);
  EXPECT_LE(expiry, after + usable);
  // Word for word, as osascript received it.
  EXPECT_EQ(calls[0]["args"], Json::array({"-l", "JavaScript", "-e", std::string(control_program()),
                                           "probe", kSession, std::to_string(expiry)}));
}

TEST_F(GhosttyExecute, TakesUpToFourMebibytesOfOutput) {
  answer({{"output_bytes", kControlOutputBound}});
  auto output = execute({"scan"}, 20s, rig_.osascript());
  ASSERT_TRUE(output.has_value()) << output.error();
  EXPECT_EQ(output->size(), kControlOutputBound);
}

TEST_F(GhosttyExecute, GivesTheOneFailureTextForEveryFailedRun) {
  struct Case {
    const char* why;
    Json ghostty;
    Json fault;
    std::chrono::nanoseconds budget;
  };
  const Case cases[] = {
      {"one byte over the bound", {{"output_bytes", kControlOutputBound + 1}}, nullptr, 20s},
      {"a thrown error", {{"answers", Json::object()}}, nullptr, 20s},
      {"a non-zero exit with output",
       {{"answers", {{"text", "ok"}}}},
       {{"exit", 3}, {"message", "execution error"}},
       20s},
      {"the budget passing", {{"answers", {{"text", "ok"}}}}, {{"sleep_seconds", 30}}, 300ms},
      // The program said "ok" and exited, but a child of it still holds the output open:
      // what was read may not be all of it.
      {"an output reader left behind",
       {{"answers", {{"text", "ok"}}}},
       {{"linger_seconds", 3}},
       20s},
  };
  for (const auto& c : cases) {
    answer(c.ghostty, c.fault);
    auto output =
        execute({"text", "1", "2", "id", "hello", "3", "/dev/ttys001"}, c.budget, rig_.osascript());
    EXPECT_EQ(output.has_value() ? std::string("succeeded") : output.error(), kControlFailure)
        << c.why;
  }
  auto missing = execute({"scan"}, 20s, (folder_.path() / "no-osascript").string());
  EXPECT_EQ(missing.has_value() ? std::string("succeeded") : missing.error(), kControlFailure);
}

}  // namespace
}  // namespace tarnwick::transports::ghostty
