#include "platform/window_shell/group_of_one.hpp"

#include <grp.h>
#include <pwd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

namespace tarnwick::platform::window_shell {
namespace {

// Large enough for any entry seen in practice; grown when libc says it is not.
constexpr std::size_t kFirstBufferBytes = 16 * 1024;
constexpr std::size_t kLargestBufferBytes = 16 * 1024 * 1024;

// The passwd enumeration is one stream per process.
std::mutex enumeration;

}  // namespace

std::optional<GroupEntry> AccountDatabases::group(gid_t group) {
  std::vector<char> buffer(kFirstBufferBytes);
  for (;;) {
    struct group entry {};
    struct group* found = nullptr;
    const int error = ::getgrgid_r(group, &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < kLargestBufferBytes) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || found == nullptr) return std::nullopt;
    GroupEntry result{entry.gr_name, {}};
    for (char** member = entry.gr_mem; member != nullptr && *member != nullptr; ++member) {
      result.members.emplace_back(*member);
    }
    return result;
  }
}

std::vector<AccountEntry> AccountDatabases::accounts() {
  std::lock_guard lock(enumeration);
  std::vector<AccountEntry> accounts;
  std::vector<char> buffer(kFirstBufferBytes);
  ::setpwent();
  for (;;) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    const int error = ::getpwent_r(&entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < kLargestBufferBytes) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || found == nullptr) break;
    accounts.push_back({entry.pw_name, entry.pw_uid, entry.pw_gid});
  }
  ::endpwent();
  return accounts;
}

AccountDatabases& real_account_databases() {
  static AccountDatabases databases;
  return databases;
}

GroupStanding group_standing(gid_t group, uid_t user, AccountDatabases& databases) {
  const std::optional<GroupEntry> entry = databases.group(group);
  // A group the database does not know cannot be shown to hold no one else.
  if (!entry) return {std::to_string(group), false};
  const std::vector<AccountEntry> accounts = databases.accounts();
  bool user_belongs = false;
  for (const AccountEntry& account : accounts) {
    if (account.primary_group != group) continue;
    if (account.uid != user) return {entry->name, false};
    user_belongs = true;
  }
  for (const std::string& member : entry->members) {
    // A listed name that is no account of the user's may be one tomorrow, or one of
    // another database that does not enumerate its accounts.
    const bool users_own = std::any_of(accounts.begin(), accounts.end(), [&](const auto& account) {
      return account.name == member && account.uid == user;
    });
    if (!users_own) return {entry->name, false};
    user_belongs = true;
  }
  // A group of no account at all is that of the programs that run with it.
  return {entry->name, user_belongs};
}

}  // namespace tarnwick::platform::window_shell
