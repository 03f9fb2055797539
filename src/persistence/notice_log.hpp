#pragma once
// "degradation-notices.json": which storage problems were already announced by a desktop
// notification, so the same problem is not announced again at every start. The log fails
// open: a log that cannot be read counts as empty, and a failed write is silent.

#include <set>
#include <string>
#include <string_view>

#include "src/persistence/domain_dir.hpp"

namespace tarnwick::persistence {

inline constexpr std::string_view kNoticeLogFileName = "degradation-notices.json";

// The key of an unreadable-file problem: "FileUnreadable:" and the document's file name.
std::string file_unreadable_notice_key(std::string_view file_name);

namespace notice_log {

// True when `key` was not yet recorded: it is recorded now and the caller announces the
// problem. False when it was, and nothing is written.
bool claim_announcement(const DomainDir& dir, std::string_view key);

// Deletes the log if it exists.
void clear_announcements(const DomainDir& dir);

}  // namespace notice_log

}  // namespace tarnwick::persistence
