/*
 * Starts the program, opens a client for each of its three windows and drives a Drop across them:
 * the launcher page chooses the row, the HUD page picks the target, and snapshots pulled by the
 * HUD page tell when the Drop begins and ends. Failures are recorded without stopping the test, so
 * the helpers go on to return a fallback value.
 */
#include "tests/tarnwick_run/program_pages.hpp"

#include <gtest/gtest.h>

#include <utility>

#include "tests/tarnwick_run/capture_desk.hpp"

namespace tarnwick::testing {

using support::Json;

ProgramPages::ProgramPages(const std::vector<std::string>& command) : program(command) {
  const auto urls = window_urls(program, {"main", "launcher", "hud"});
  EXPECT_EQ(urls.size(), 3u) << program.stderr_so_far();
  // EXPECT_EQ does not leave the constructor, and urls.at() would throw for a window that is not
  // listed.
  if (urls.size() != 3) return;
  main.emplace(urls.at("main"));
  launcher.emplace(urls.at("launcher"));
  hud.emplace(urls.at("hud"));
  // Commands are answered once the setup manages the core, after it read what it keeps.
  EXPECT_TRUE(eventually([&] {
    auto reply = main->invoke("get_snapshot", Json::object());
    return reply && (*reply)["ok"] == true;
  })) << program.stderr_so_far();
}

Json ProgramPages::call(PageClient& page, const std::string& command, Json args,
                        std::chrono::seconds deadline) {
  auto reply = page.invoke(command, std::move(args), deadline);
  EXPECT_TRUE(reply && (*reply)["ok"] == true)
      << command << ": " << (reply ? reply->dump() : "no reply before the deadline");
  return reply && (*reply)["ok"] == true ? (*reply)["value"] : Json();
}

void ProgramPages::choose(const std::string& row) {
  EXPECT_EQ(call(*launcher, "plugin:launcher|choose", Json{{"item", "tarnwick"}, {"row", row}}),
            true);
}

std::string ProgramPages::deliver(const Json& key) {
  choose("capture_and_drop");
  auto begun = page_snapshot_when(*hud, [](const Json& s) { return !s["activeDrop"].is_null(); });
  if (!begun) {
    ADD_FAILURE() << "no Drop began: " << program.stderr_so_far();
    return "";
  }
  // The id from this snapshot goes back as expectedDropId, which ties the choice to the Drop just
  // seen.
  const std::string drop_id = (*begun)["activeDrop"]["dropId"];
  call(*hud, "select_drop_target",
       Json{{"key", key}, {"expectedDropId", drop_id}, {"intent", "attachOnly"}});
  EXPECT_TRUE(page_snapshot_when(*hud, [](const Json& s) { return s["activeDrop"].is_null(); }))
      << "the Drop never settled: " << [&] {
           // Runs only when the wait failed. The Drop may have settled since, leaving null here,
           // so erase is kept to objects; dropping the candidates and cutting at 1500 characters
           // keeps the message short.
           Json drop = page_snapshot(*hud)["activeDrop"];
           if (drop.is_object()) drop.erase("candidates");
           return drop.dump().substr(0, 1500);
         }();
  return drop_id;
}

}  // namespace tarnwick::testing
