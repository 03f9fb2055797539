/*
 * Keeps the set of announced problem keys in one small JSON file. Nothing is held in memory
 * between calls: a claim reads the whole set, adds its key and rewrites the file, so each answer
 * depends on what is on disk at that moment.
 */
#include "src/persistence/notice_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "src/persistence/small_file.hpp"
#include "support/json_parse.hpp"
#include "support/json_read.hpp"
#include "support/json_write.hpp"

namespace tarnwick::persistence {
namespace {

using support::Json;

constexpr std::string_view kNoticeLogFields[] = {"schemaVersion", "announced"};

// The announced keys of a version-1 log; empty for anything else.
std::set<std::string> read_announced(const DomainDir& dir) {
  auto bytes = read_whole_file(dir.folder(), std::string(kNoticeLogFileName));
  if (!bytes) return {};
  auto value = support::parse_json(*bytes);
  if (!value) return {};
  auto record =
      support::RecordReader::open(*value, "$", {kNoticeLogFields, support::UnknownKeys::Ignore});
  if (!record) return {};
  auto version = record->required("schemaVersion", support::read_unsigned<std::uint32_t>);
  auto announced = record->required("announced", support::read_string_list);
  // Any other version counts as empty, so the next new claim replaces that log with a version-1
  // one.
  if (!version || !announced || *version != 1) return {};
  // The set drops duplicates and sorts the keys, which fixes the order they are written in.
  return std::set<std::string>(announced->begin(), announced->end());
}

}  // namespace

std::string file_unreadable_notice_key(std::string_view file_name) {
  return "FileUnreadable:" + std::string(file_name);
}

namespace notice_log {

bool claim_announcement(const DomainDir& dir, std::string_view key) {
  std::set<std::string> announced = read_announced(dir);
  if (!announced.insert(std::string(key)).second) return false;
  Json log = Json::object();
  log["schemaVersion"] = 1;
  log["announced"] = Json::array();
  for (const std::string& entry : announced) log["announced"].push_back(entry);
  (void)write_whole_file(dir.folder(), std::string(kNoticeLogFileName),
                         support::to_compact_json(log), PlainCreate::Truncate);
  // The answer does not depend on the write; if that failed, the same key can be claimed again
  // later.
  return true;
}

void clear_announcements(const DomainDir& dir) {
  const std::string name(kNoticeLogFileName);
  struct stat info {};
  // Without following links, a link at this path counts as existing, and unlinkat then removes the
  // link, not its target.
  if (::fstatat(dir.folder(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    (void)::unlinkat(dir.folder(), name.c_str(), 0);
  }
}

}  // namespace notice_log

}  // namespace tarnwick::persistence
