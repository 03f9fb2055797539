#pragma once
// Whether a group holds no account but one user, as the account databases tell: no other
// account has it as its primary group and none is listed among the members of any group
// entry of its number (a second entry may share it, as `groupadd -o` makes). A folder
// such a group may write is as closed to other accounts as one only its owner may write
// (a user private group, as Debian and Ubuntu give every account). The databases are read
// through a port that tests feed; the real one reads them through libc (NSS), and is
// meant for the start of a run, as it enumerates every account and group. A reading that
// stops short or does not end within a moment (a large directory) tells nothing: the group
// is then not taken for the user's alone, and why is said. Any thread, one reading at a
// time for the real port (the enumerations are process-wide).

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace tarnwick::platform::window_shell {

// One account of the passwd database.
struct AccountEntry {
  std::string name;
  uid_t uid = 0;
  gid_t primary_group = 0;
};

// One entry of the group database.
struct GroupEntry {
  std::string name;
  std::vector<std::string> members;  // account names listed in it
};

class AccountDatabases {
 public:
  virtual ~AccountDatabases() = default;
  // Every group entry with the number `group`, none when the database has no such group,
  // or why the group database could not be read through.
  virtual support::Result<std::vector<GroupEntry>, std::string> groups(gid_t group);
  // The account of the number `uid`, asked for by its number: an account of a directory
  // service that lists none of its accounts (sssd's and winbind's default) has one too.
  virtual std::optional<AccountEntry> account(uid_t uid);
  // Every account the database lists, to find those whose primary group is a given one,
  // or why the walk stopped before the end.
  virtual support::Result<std::vector<AccountEntry>, std::string> accounts();
};

AccountDatabases& real_account_databases();

// How a group stands for a user.
struct GroupStanding {
  std::string name;        // the group's name (with its other entries'), or its number
  bool only_user = false;  // the user belongs to it and no other account does
  std::string unread;      // why the databases could not tell, when they could not
};

// How long a reading of the databases may take before the group is taken for not the
// user's alone: a start-up waits no longer.
inline constexpr std::chrono::milliseconds kAccountReadingLimit{2000};

// `databases` must outlive a reading that overran `within`, which goes on in the
// background until the databases answer.
GroupStanding group_standing(gid_t group, uid_t user, AccountDatabases& databases,
                             std::chrono::milliseconds within = kAccountReadingLimit);

}  // namespace tarnwick::platform::window_shell
