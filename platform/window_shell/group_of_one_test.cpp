// Which groups hold no account but the user, as the account databases tell.
#include "platform/window_shell/group_of_one.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

namespace tarnwick::platform::window_shell {
namespace {

constexpr uid_t kUser = 1000;
constexpr gid_t kGroup = 1000;

class FedDatabases : public AccountDatabases {
 public:
  support::Result<std::vector<GroupEntry>, std::string> groups(gid_t group) override {
    if (!groups_error.empty()) return support::unexpected(groups_error);
    std::vector<GroupEntry> entries;
    auto [first, last] = group_entries.equal_range(group);
    for (auto it = first; it != last; ++it) entries.push_back(it->second);
    return entries;
  }
  std::optional<AccountEntry> account(uid_t uid) override {
    if (own && own->uid == uid) return own;
    for (const AccountEntry& account : accounts_list) {
      if (account.uid == uid) return account;
    }
    return std::nullopt;
  }
  support::Result<std::vector<AccountEntry>, std::string> accounts() override {
    if (!accounts_error.empty()) return support::unexpected(accounts_error);
    return accounts_list;
  }

  std::multimap<gid_t, GroupEntry> group_entries;
  std::vector<AccountEntry> accounts_list;
  std::optional<AccountEntry> own;  // found by its number, but not listed by the walk
  std::string groups_error;
  std::string accounts_error;
};

TEST(GroupOfOne, HoldsNoAccountButTheUser) {
  struct Case {
    const char* why;
    std::vector<AccountEntry> accounts;
    std::vector<GroupEntry> groups;  // the entries of the group's number
    GroupStanding expected;
    std::function<void(FedDatabases&)> more = [](FedDatabases&) {};
  };
  const std::vector<AccountEntry> usual = {{"root", 0, 0}, {"ann", kUser, kGroup}};
  const Case cases[] = {
      // A user private group: the user's primary group, no one listed.
      {"the user's primary group alone", usual, {{"ann", {}}}, {"ann", true, ""}},
      // Listing the user as well changes nothing.
      {"the user's primary group, the user listed", usual, {{"ann", {"ann"}}}, {"ann", true, ""}},
      // A second name of the user's own number is still the user.
      {"listed under another name of the user's number",
       {{"root", 0, 0}, {"ann", kUser, 500}, {"ann2", kUser, 500}},
       {{"work", {"ann2"}}},
       {"work", true, ""}},
      {"another account has it as primary group",
       {{"ann", kUser, kGroup}, {"bob", 1001, kGroup}},
       {{"ann", {}}},
       {"ann", false, ""}},
      {"another account is listed", usual, {{"ann", {"bob"}}}, {"ann", false, ""}},
      // A second entry of the same number (groupadd -o) that lists another account: that
      // account is in the group as much as a member of the first entry.
      {"a second entry of its number lists another account",
       usual,
       {{"ann", {}}, {"crew", {"bob"}}},
       {"ann (number 1000, also named crew)", false, ""}},
      {"a second entry of its number lists the user alone",
       usual,
       {{"ann", {}}, {"crew", {"ann"}}},
       {"ann (number 1000, also named crew)", true, ""}},
      // A listed name of no known account may be one made later.
      {"a listed name of no known account", usual, {{"ann", {"ann", "ghost"}}}, {"ann", false, ""}},
      // An account of a directory service that lists none of its accounts: the walk does
      // not show it, asked for by its number it is there, with its group.
      {"the user's group, the user's account not listed by the walk",
       {{"root", 0, 0}},
       {{"ann", {"ann"}}},
       {"ann", true, ""},
       [](FedDatabases& d) {
         d.own = AccountEntry{"ann", kUser, kGroup};
       }},
      // No account: the group of programs that run with it, not the user's.
      {"a group of no account", {{"ann", kUser, 500}}, {{"games", {}}}, {"games", false, ""}},
      // Unknown to the group database: named by its number.
      {"a group the database does not know", usual, {}, {"1000", false, ""}},
      // A walk that stopped short tells nothing; why is kept for the refusal.
      {"the account walk stopped short",
       usual,
       {{"ann", {}}},
       {"ann", false, "the account database could not be read through (Input/output error)"},
       [](FedDatabases& d) {
         d.accounts_error = "the account database could not be read through (Input/output error)";
       }},
      {"the group walk stopped short",
       usual,
       {{"ann", {}}},
       {"1000", false, "the group database could not be read through (Input/output error)"},
       [](FedDatabases& d) {
         d.groups_error = "the group database could not be read through (Input/output error)";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    FedDatabases databases;
    databases.accounts_list = c.accounts;
    for (const GroupEntry& entry : c.groups) databases.group_entries.insert({kGroup, entry});
    c.more(databases);
    const GroupStanding standing = group_standing(kGroup, kUser, databases);
    EXPECT_EQ(standing.name, c.expected.name);
    EXPECT_EQ(standing.only_user, c.expected.only_user);
    EXPECT_EQ(standing.unread, c.expected.unread);
  }
}

// Databases that answer once they are let go, as a large directory answers late.
class LateDatabases : public FedDatabases {
 public:
  support::Result<std::vector<AccountEntry>, std::string> accounts() override {
    std::unique_lock lock(mutex_);
    let_go_.wait(lock, [&] { return answered_; });
    return FedDatabases::accounts();
  }
  void let_go() {
    std::lock_guard lock(mutex_);
    answered_ = true;
    let_go_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable let_go_;
  bool answered_ = false;
};

// A reading that does not end within its limit: the group is not taken for the user's
// alone, and why is said, without waiting for the databases.
TEST(GroupOfOne, AReadingThatDoesNotAnswerInTimeTellsNothing) {
  // The reading left behind holds the databases until they answer, after the test.
  static LateDatabases& databases = *new LateDatabases;
  databases.accounts_list = {{"ann", kUser, kGroup}};
  databases.group_entries.insert({kGroup, {"ann", {}}});
  const auto started = std::chrono::steady_clock::now();
  const GroupStanding standing =
      group_standing(kGroup, kUser, databases, std::chrono::milliseconds(200));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  EXPECT_EQ(standing.name, "1000");
  EXPECT_FALSE(standing.only_user);
  EXPECT_EQ(standing.unread, "the account databases did not answer within 0.2 seconds");
  databases.let_go();
}

// The real databases through libc: root's account and group are always there, and root
// alone has root's group as its primary group.
TEST(GroupOfOne, ReadsTheRealDatabases) {
  AccountDatabases& real = real_account_databases();
  const auto root_groups = real.groups(0);
  ASSERT_TRUE(root_groups) << root_groups.error();
  ASSERT_FALSE(root_groups->empty());
  EXPECT_EQ(root_groups->front().name, "root");
  const auto root = real.account(0);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->name, "root");
  const auto accounts = real.accounts();
  ASSERT_TRUE(accounts) << accounts.error();
  EXPECT_TRUE(std::any_of(accounts->begin(), accounts->end(), [](const AccountEntry& account) {
    return account.uid == 0 && account.name == "root" && account.primary_group == 0;
  }));
}

}  // namespace
}  // namespace tarnwick::platform::window_shell
