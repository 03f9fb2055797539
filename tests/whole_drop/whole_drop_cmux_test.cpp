// The cmux scan lane in the assembled back end, against the fake cmux: its surfaces
// are listed under their workspaces and can be dropped into, and a cmux the lane
// refuses stands as the transport's health entry.

#include <gtest/gtest.h>

#include <algorithm>

#include "support/test_folder.hpp"
#include "tests/cmux/fake_cmux.hpp"
#include "tests/whole_drop/whole_drop_harness.hpp"

namespace tarnwick::whole_drop {
namespace {

using namespace std::chrono_literals;
using support::Json;
using tarnwick::testing::FakeCmux;

Json one_surface(const std::string& tmux_pane) {
  using namespace tarnwick::testing;
  return Json::array(
      {{{"id", kWindowA},
        {"workspaces",
         {{{"id", kWorkspaceA},
           {"title", "api"},
           {"panes",
            {{{"id", kPaneA}, {"surfaces", {terminal_surface(kSurfaceA, tmux_pane)}}}}}}}}}});
}

TEST(WholeDropCmux, SurfacesAreListedUnderTheirWorkspaceAndAttachable) {
  support::TestFolder folder;
  FakeCmux cmux;
  const std::string pane = cmux.new_pane({"cat"}, folder.path().string());
  cmux.write_scenario({{"windows", one_surface(pane)}});
  ASSERT_TRUE(cmux.start());
  WholeDropHarness harness(folder.path());
  harness.add_cmux_lane([&] { return cmux.environment(); });
  auto started = harness.start();
  ASSERT_TRUE(started.has_value()) << started.error();

  const std::string id = std::string("cmux:") + testing::kWorkspaceA + ":" + testing::kSurfaceA;
  auto listed = harness.wait_for(
      [&](const core::AppSnapshot& snapshot) {
        return std::any_of(snapshot.sessions.begin(), snapshot.sessions.end(),
                           [&](const auto& row) { return row.key.id == id; });
      },
      60s);
  ASSERT_TRUE(listed.has_value()) << "the surface was never listed";
  const auto row = std::find_if(listed->sessions.begin(), listed->sessions.end(),
                                [&](const auto& r) { return r.key.id == id; });
  EXPECT_EQ(row->key.transport, core::Transport::Cmux);
  EXPECT_EQ(row->container, testing::kWorkspaceA);
  EXPECT_EQ(row->title, "api");
  EXPECT_EQ(row->current_command, "cat");
  EXPECT_EQ(row->cwd, folder.path().string());
  EXPECT_FALSE(row->pane_dead);
  // The adapter's abilities reached the registry's judgement.
  EXPECT_EQ(row->attachability, core::Attachability::Attachable);
  EXPECT_EQ(row->unavailable_reason, std::nullopt);
  harness.stop();
}

TEST(WholeDropCmux, ARefusedEndpointIsTheCmuxHealthEntry) {
  support::TestFolder folder;
  FakeCmux cmux;
  cmux.write_scenario({{"capabilities", {{"version", 3}}}});
  ASSERT_TRUE(cmux.start());
  WholeDropHarness harness(folder.path());
  harness.add_cmux_lane([&] { return cmux.environment(); });
  auto started = harness.start();
  ASSERT_TRUE(started.has_value()) << started.error();

  auto refused = harness.wait_for(
      [](const core::AppSnapshot& snapshot) {
        return std::any_of(snapshot.health.begin(), snapshot.health.end(), [](const auto& entry) {
          return entry.transport == core::Transport::Cmux;
        });
      },
      60s);
  ASSERT_TRUE(refused.has_value()) << "no cmux health entry";
  const auto entry =
      std::find_if(refused->health.begin(), refused->health.end(),
                   [](const auto& e) { return e.transport == core::Transport::Cmux; });
  EXPECT_EQ(entry->kind, core::HealthKind::TransportSocketUnreachable);
  EXPECT_NE(entry->message.find("cmux socket protocol version 3 is not supported"),
            std::string::npos)
      << entry->message;
  EXPECT_TRUE(std::none_of(refused->sessions.begin(), refused->sessions.end(), [](const auto& row) {
    return row.key.transport == core::Transport::Cmux;
  }));
  harness.stop();
}

}  // namespace
}  // namespace tarnwick::whole_drop
