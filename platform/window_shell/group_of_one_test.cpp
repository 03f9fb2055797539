// Which groups hold no account but the user, as the account databases tell.
#include "platform/window_shell/group_of_one.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

namespace tarnwick::platform::window_shell {
namespace {

constexpr uid_t kUser = 1000;
constexpr gid_t kGroup = 1000;

class FedDatabases : public AccountDatabases {
 public:
  std::optional<GroupEntry> group(gid_t group) override {
    auto found = groups.find(group);
    if (found == groups.end()) return std::nullopt;
    return found->second;
  }
  std::vector<AccountEntry> accounts() override { return accounts_list; }

  std::map<gid_t, GroupEntry> groups;
  std::vector<AccountEntry> accounts_list;
};

TEST(GroupOfOne, HoldsNoAccountButTheUser) {
  struct Case {
    const char* why;
    std::vector<AccountEntry> accounts;
    std::optional<GroupEntry> group;
    GroupStanding expected;
  };
  const std::vector<AccountEntry> usual = {{"root", 0, 0}, {"ann", kUser, kGroup}};
  const Case cases[] = {
      // A user private group: the user's primary group, no one listed.
      {"the user's primary group alone", usual, GroupEntry{"ann", {}}, {"ann", true}},
      // Listing the user as well changes nothing.
      {"the user's primary group, the user listed",
       usual,
       GroupEntry{"ann", {"ann"}},
       {"ann", true}},
      // A second name of the user's own number is still the user.
      {"listed under another name of the user's number",
       {{"root", 0, 0}, {"ann", kUser, 500}, {"ann2", kUser, 500}},
       GroupEntry{"work", {"ann2"}},
       {"work", true}},
      {"another account has it as primary group",
       {{"ann", kUser, kGroup}, {"bob", 1001, kGroup}},
       GroupEntry{"ann", {}},
       {"ann", false}},
      {"another account is listed", usual, GroupEntry{"ann", {"bob"}}, {"ann", false}},
      // A listed name of no known account may be one of a database that does not list
      // its accounts, or one made later.
      {"a listed name of no known account",
       usual,
       GroupEntry{"ann", {"ann", "ghost"}},
       {"ann", false}},
      // No account: the group of programs that run with it, not the user's.
      {"a group of no account", {{"ann", kUser, 500}}, GroupEntry{"games", {}}, {"games", false}},
      // Unknown to the group database: named by its number.
      {"a group the database does not know", usual, std::nullopt, {"1000", false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    FedDatabases databases;
    databases.accounts_list = c.accounts;
    if (c.group) databases.groups[kGroup] = *c.group;
    const GroupStanding standing = group_standing(kGroup, kUser, databases);
    EXPECT_EQ(standing.name, c.expected.name);
    EXPECT_EQ(standing.only_user, c.expected.only_user);
  }
}

// The real databases through libc: root's account and group are always there.
TEST(GroupOfOne, ReadsTheRealDatabases) {
  AccountDatabases& real = real_account_databases();
  const auto root_group = real.group(0);
  ASSERT_TRUE(root_group);
  EXPECT_EQ(root_group->name, "root");
  bool root_found = false;
  for (const AccountEntry& account : real.accounts()) {
    if (account.uid == 0 && account.name == "root") root_found = account.primary_group == 0;
  }
  EXPECT_TRUE(root_found);
}

}  // namespace
}  // namespace tarnwick::platform::window_shell
