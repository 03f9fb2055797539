#include "platform/window_shell/group_of_one.hpp"

#include <grp.h>
#include <pwd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

namespace tarnwick::platform::window_shell {
namespace {

// Large enough for any entry seen in practice; grown when libc says it is not.
constexpr std::size_t kFirstBufferBytes = 16 * 1024;
constexpr std::size_t kLargestBufferBytes = 16 * 1024 * 1024;

// The passwd and group enumerations are one stream each per process.
std::mutex enumeration;

GroupEntry entry_of(const struct group& group) {
  GroupEntry entry{group.gr_name, {}};
  for (char** member = group.gr_mem; member != nullptr && *member != nullptr; ++member) {
    entry.members.emplace_back(*member);
  }
  return entry;
}

// Calls `read(buffer, size)`, a libc call of the *_r kind, with a buffer grown while libc
// says it is too small; answers its error number.
template <typename Read>
int with_buffer(std::vector<char>& buffer, Read read) {
  for (;;) {
    const int error = read(buffer.data(), buffer.size());
    if (error != ERANGE || buffer.size() >= kLargestBufferBytes) return error;
    buffer.resize(buffer.size() * 2);
  }
}

// Why an enumeration stopped before its end (libc says ENOENT at the end).
std::string stopped_short(const char* database, int error) {
  return std::string("the ") + database + " database could not be read through (" +
         std::strerror(error) + ")";
}

GroupStanding read_standing(gid_t group, uid_t user, AccountDatabases& databases) {
  const auto entries = databases.groups(group);
  if (!entries) return {std::to_string(group), false, entries.error()};
  // A group the database does not know cannot be shown to hold no one else.
  if (entries->empty()) return {std::to_string(group), false, ""};
  std::string name = entries->front().name;
  if (entries->size() > 1) {
    name += " (number " + std::to_string(group) + ", also named";
    for (std::size_t i = 1; i < entries->size(); ++i) {
      name += (i == 1 ? " " : ", ") + (*entries)[i].name;
    }
    name += ")";
  }
  const std::optional<AccountEntry> own = databases.account(user);
  const auto accounts = databases.accounts();
  if (!accounts) return {name, false, accounts.error()};
  bool user_belongs = own && own->primary_group == group;
  for (const AccountEntry& account : *accounts) {
    if (account.primary_group != group) continue;
    if (account.uid != user) return {name, false, ""};
    user_belongs = true;
  }
  for (const GroupEntry& entry : *entries) {
    for (const std::string& member : entry.members) {
      // A listed name that is no account of the user's may be one tomorrow.
      const bool users_own =
          (own && own->name == member) ||
          std::any_of(accounts->begin(), accounts->end(), [&](const AccountEntry& account) {
            return account.name == member && account.uid == user;
          });
      if (!users_own) return {name, false, ""};
      user_belongs = true;
    }
  }
  // A group of no account at all is that of the programs that run with it.
  return {name, user_belongs, ""};
}

}  // namespace

support::Result<std::vector<GroupEntry>, std::string> AccountDatabases::groups(gid_t group) {
  std::lock_guard lock(enumeration);
  std::vector<GroupEntry> entries;
  std::vector<char> buffer(kFirstBufferBytes);
  ::setgrent();
  int error = 0;
  for (;;) {
    struct group entry {};
    struct group* found = nullptr;
    error = with_buffer(buffer, [&](char* data, std::size_t size) {
      return ::getgrent_r(&entry, data, size, &found);
    });
    if (error != 0 || found == nullptr) break;
    if (entry.gr_gid == group) entries.push_back(entry_of(entry));
  }
  ::endgrent();
  if (error != 0 && error != ENOENT) return support::unexpected(stopped_short("group", error));
  // A group of a directory service that lists none of its groups is found by its number.
  struct group entry {};
  struct group* found = nullptr;
  error = with_buffer(buffer, [&](char* data, std::size_t size) {
    return ::getgrgid_r(group, &entry, data, size, &found);
  });
  if (error == 0 && found != nullptr &&
      std::none_of(entries.begin(), entries.end(),
                   [&](const GroupEntry& listed) { return listed.name == entry.gr_name; })) {
    entries.insert(entries.begin(), entry_of(entry));
  }
  return entries;
}

std::optional<AccountEntry> AccountDatabases::account(uid_t uid) {
  std::vector<char> buffer(kFirstBufferBytes);
  struct passwd entry {};
  struct passwd* found = nullptr;
  const int error = with_buffer(buffer, [&](char* data, std::size_t size) {
    return ::getpwuid_r(uid, &entry, data, size, &found);
  });
  if (error != 0 || found == nullptr) return std::nullopt;
  return AccountEntry{entry.pw_name, entry.pw_uid, entry.pw_gid};
}

support::Result<std::vector<AccountEntry>, std::string> AccountDatabases::accounts() {
  std::lock_guard lock(enumeration);
  std::vector<AccountEntry> accounts;
  std::vector<char> buffer(kFirstBufferBytes);
  ::setpwent();
  int error = 0;
  for (;;) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    error = with_buffer(buffer, [&](char* data, std::size_t size) {
      return ::getpwent_r(&entry, data, size, &found);
    });
    if (error != 0 || found == nullptr) break;
    accounts.push_back({entry.pw_name, entry.pw_uid, entry.pw_gid});
  }
  ::endpwent();
  if (error != 0 && error != ENOENT) return support::unexpected(stopped_short("account", error));
  return accounts;
}

AccountDatabases& real_account_databases() {
  static AccountDatabases databases;
  return databases;
}

GroupStanding group_standing(gid_t group, uid_t user, AccountDatabases& databases,
                             std::chrono::milliseconds within) {
  // Read on a thread of its own, which a reading that overran leaves behind until the
  // databases answer.
  auto reading = std::make_shared<std::promise<GroupStanding>>();
  std::future<GroupStanding> standing = reading->get_future();
  std::thread([reading, group, user, &databases] {
    reading->set_value(read_standing(group, user, databases));
  }).detach();
  if (standing.wait_for(within) == std::future_status::ready) return standing.get();
  std::ostringstream seconds;
  seconds << static_cast<double>(within.count()) / 1000;
  return {std::to_string(group), false,
          "the account databases did not answer within " + seconds.str() +
              (within == std::chrono::seconds(1) ? " second" : " seconds")};
}

}  // namespace tarnwick::platform::window_shell
