#pragma once
// Whether a group holds no account but one user, as the account databases tell: no other
// account has it as its primary group and none is listed among its members. A folder
// such a group may write is as closed to other accounts as one only its owner may write
// (a user private group, as Debian and Ubuntu give every account). The databases are read
// through a port that tests feed; the real one reads them through libc (NSS), and is
// meant for the start of a run, as it enumerates every account. Any thread, one at a time
// for the real port (the enumeration of accounts is process-wide).

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace tarnwick::platform::window_shell {

// One account of the passwd database.
struct AccountEntry {
  std::string name;
  uid_t uid = 0;
  gid_t primary_group = 0;
};

// One group of the group database.
struct GroupEntry {
  std::string name;
  std::vector<std::string> members;  // account names listed in it
};

class AccountDatabases {
 public:
  virtual ~AccountDatabases() = default;
  // None when the group database has no such group.
  virtual std::optional<GroupEntry> group(gid_t group);
  // Every account, to find those whose primary group is a given one.
  virtual std::vector<AccountEntry> accounts();
};

AccountDatabases& real_account_databases();

// How a group stands for a user.
struct GroupStanding {
  std::string name;        // the group's name, or its number when it has none
  bool only_user = false;  // the user belongs to it and no other account does
};

GroupStanding group_standing(gid_t group, uid_t user, AccountDatabases& databases);

}  // namespace tarnwick::platform::window_shell
