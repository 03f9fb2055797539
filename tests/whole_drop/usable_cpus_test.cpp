/*
 * Runs the two-argument count over a table of invented cgroup hierarchies, each written as plain
 * files into a temporary folder, so the results do not depend on the quotas or affinity of the
 * machine running the tests.
 */
#include "tests/whole_drop/usable_cpus.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/test_folder.hpp"

namespace tarnwick::whole_drop {
namespace {

TEST(UsableCpus, AffinityAndEveryQuotaOnTheWayToTheRootLimitTheCount) {
  struct Case {
    const char* why;
    std::size_t affinity;
    // When false, no controller is passed and the unified, own_group and files columns have no
    // effect.
    bool controller;
    bool unified;
    std::string own_group;
    // Files under the hierarchy's root, by path relative to it.
    std::map<std::string, std::string> files;
    // The tightest limit rounded up: 150000 / 100000 is 1.5 and gives 2, while 50000 / 100000 is
    // 0.5 and gives 1.
    std::size_t expected;
  };
  // Several rows leave out the quota file of the root or of a group in between; a missing file
  // counts as no quota there, and the walk goes on.
  const Case cases[] = {
      {"no cpu controller mounted: the affinity alone", 8, false, false, "/", {}, 8},
      {"an empty affinity still counts one CPU", 0, false, false, "/", {}, 1},
      {"cgroup v2 without a quota anywhere", 8, true, true, "/a", {{"a/cpu.max", "max 100000\n"}},
       8},
      {"a v2 quota of one and a half CPUs on the parent group is rounded up", 8, true, true,
       "/a/b", {{"a/cpu.max", "150000 100000\n"}, {"a/b/cpu.max", "max 100000\n"}}, 2},
      {"the tighter of two v2 quotas holds", 8, true, true, "/a/b",
       {{"a/cpu.max", "400000 100000\n"}, {"a/b/cpu.max", "50000 100000\n"}}, 1},
      {"a pinned run under a looser quota keeps its affinity", 2, true, true, "/a",
       {{"a/cpu.max", "800000 100000\n"}}, 2},
      {"a quota on the namespace's root group (a container's own)", 8, true, true, "/",
       {{"cpu.max", "300000 100000\n"}}, 3},
      {"cgroup v1 without a quota (-1)", 8, true, false, "/",
       {{"cpu.cfs_quota_us", "-1\n"}, {"cpu.cfs_period_us", "100000\n"}}, 8},
      {"a cgroup v1 quota of two CPUs", 8, true, false, "/docker/x",
       {{"docker/x/cpu.cfs_quota_us", "200000\n"}, {"docker/x/cpu.cfs_period_us", "100000\n"}},
       2},
      {"an unreadable cpu.max is no quota", 4, true, true, "/a", {{"a/cpu.max", "garbage\n"}}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // A new folder for each case keeps the quota files of one row out of the next.
    support::TestFolder root;
    for (const auto& [path, text] : c.files) root.write(path, text);
    std::optional<CpuController> controller;
    if (c.controller) controller = CpuController{root.path(), c.unified, c.own_group};
    EXPECT_EQ(usable_cpu_count(c.affinity, controller), c.expected);
  }
}

}  // namespace
}  // namespace tarnwick::whole_drop
