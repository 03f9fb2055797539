/*
 * Converts the settings record to and from JSON and builds changed copies of it. A read starts
 * from a default Settings and overwrites the members the record has, so missing keys do no harm; a
 * value its reader refuses fails the whole read, except for the two retention counts, which fall
 * back to their default. kReadableKeys, kMergeKeys, to_json and from_json each list the keys
 * separately, so a new setting has to be added to each of them. Merging and recording a notice
 * leave the receiver unchanged and return a new record.
 */
#include "core/model/settings/settings.hpp"

#include <algorithm>
#include <array>

#include "support/json_read.hpp"
#include "support/json_write.hpp"

namespace tarnwick::core {
namespace {

using support::Json;
using support::JsonResult;

// The keys a stored or sent record is read from: all but "firstUseNoticesShown", in
// order; also the positions of the array form.
constexpr std::string_view kReadableKeys[] = {
    "automaticUpdateChecks",
    "appearance",
    "tmuxSocketPaths",
    "tmuxExcludedSocketPaths",
    "tmuxActivation",
    "iterm2Activation",
    "appleTerminalActivation",
    "ghosttyActivation",
    "cmuxActivation",
    "detectOnlyActivation",
    "retentionDays",
    "sortRecentFirst",
    "focusAfterAttach",
    "autoSelectSoleTarget",
    "attachAndSendEnabled",
    "injectionPreview",
    "defaultPromptTemplate",
    "historySavesPrompt",
    "telemetryConsent",
    "vimMode",
    "remoteHosts",
    "remoteStagingRetentionDays",
    "promptLibrary",
    "attachOnlySuccessNotice",
    "diagnosticLog",
};

// How the merge takes one key from the incoming record; no copy for the keys that change
// only through their own operations.
struct MergeKey {
  // The JSON key, matched exactly against the names passed to with_changed_fields.
  std::string_view name;
  // Null marks a key that the merge recognises but leaves as stored. The lambdas capture nothing,
  // so they convert to this plain pointer and the table can be constexpr.
  void (*copy)(Settings& to, const Settings& from);
};

// Follows the order in which to_json writes the keys. It has 26 entries against the 25 of
// kReadableKeys, because "firstUseNoticesShown" is listed here, without a copy.
constexpr MergeKey kMergeKeys[] = {
    {"automaticUpdateChecks",
     [](Settings& to, const Settings& from) {
       to.automatic_update_checks = from.automatic_update_checks;
     }},
    {"appearance", [](Settings& to, const Settings& from) { to.appearance = from.appearance; }},
    {"tmuxSocketPaths",
     [](Settings& to, const Settings& from) { to.tmux_socket_paths = from.tmux_socket_paths; }},
    {"tmuxExcludedSocketPaths",
     [](Settings& to, const Settings& from) {
       // The incoming list replaces the stored one as a whole; the entries of the two are not
       // combined.
       to.tmux_excluded_socket_paths = from.tmux_excluded_socket_paths;
     }},
    {"tmuxActivation",
     [](Settings& to, const Settings& from) { to.tmux_activation = from.tmux_activation; }},
    {"iterm2Activation",
     [](Settings& to, const Settings& from) { to.iterm2_activation = from.iterm2_activation; }},
    {"appleTerminalActivation",
     [](Settings& to, const Settings& from) {
       to.apple_terminal_activation = from.apple_terminal_activation;
     }},
    {"ghosttyActivation",
     [](Settings& to, const Settings& from) { to.ghostty_activation = from.ghostty_activation; }},
    {"cmuxActivation",
     [](Settings& to, const Settings& from) { to.cmux_activation = from.cmux_activation; }},
    {"detectOnlyActivation",
     [](Settings& to, const Settings& from) {
       to.detect_only_activation = from.detect_only_activation;
     }},
    {"retentionDays", nullptr},
    {"sortRecentFirst",
     [](Settings& to, const Settings& from) { to.sort_recent_first = from.sort_recent_first; }},
    {"focusAfterAttach",
     [](Settings& to, const Settings& from) { to.focus_after_attach = from.focus_after_attach; }},
    {"autoSelectSoleTarget",
     [](Settings& to, const Settings& from) {
       to.auto_select_sole_target = from.auto_select_sole_target;
     }},
    {"attachAndSendEnabled",
     [](Settings& to, const Settings& from) {
       to.attach_and_send_enabled = from.attach_and_send_enabled;
     }},
    {"injectionPreview",
     [](Settings& to, const Settings& from) { to.injection_preview = from.injection_preview; }},
    {"firstUseNoticesShown", nullptr},
    {"defaultPromptTemplate",
     [](Settings& to, const Settings& from) {
       // The optional itself is copied, so an incoming record without a template clears the stored
       // one.
       to.default_prompt_template = from.default_prompt_template;
     }},
    {"historySavesPrompt",
     [](Settings& to, const Settings& from) {
       to.history_saves_prompt = from.history_saves_prompt;
     }},
    {"telemetryConsent",
     [](Settings& to, const Settings& from) { to.telemetry_consent = from.telemetry_consent; }},
    {"vimMode", [](Settings& to, const Settings& from) { to.vim_mode = from.vim_mode; }},
    {"remoteHosts", nullptr},
    {"remoteStagingRetentionDays",
     [](Settings& to, const Settings& from) {
       to.remote_staging_retention_days = from.remote_staging_retention_days;  // with its mark
     }},
    {"promptLibrary", nullptr},
    {"attachOnlySuccessNotice",
     [](Settings& to, const Settings& from) {
       to.attach_only_success_notice = from.attach_only_success_notice;
     }},
    {"diagnosticLog",
     [](Settings& to, const Settings& from) { to.diagnostic_log = from.diagnostic_log; }},
};
// Catches an entry left out or added without changing the count, but not a misspelt name. The same
// constant sizes the array of handled flags in with_changed_fields, so an index into this table
// always fits there.
static_assert(std::size(kMergeKeys) == kSettingsKeyCount);

// Starts from an explicit array so that an empty list is written as [] and not as null, which the
// list readers would have to treat as another type.
Json string_list_json(const std::vector<std::string>& list) {
  Json json = Json::array();
  for (const auto& item : list) json.push_back(item);
  return json;
}

JsonResult<std::optional<std::string>> read_optional_text(const Json& value,
                                                          const std::string& path) {
  // Null is a value here and not a type error: to_json writes an absent text as null, and this
  // reads it back as absent. An empty string stays a text of its own.
  if (value.is_null()) return std::optional<std::string>();
  if (!value.is_string())
    return support::unexpected(support::invalid_type(value, "a string", path));
  return std::optional<std::string>(value.get<std::string>());
}

// One host that cannot be read fails the whole list instead of being dropped from it.
JsonResult<std::vector<RemoteHostConfig>> read_remote_hosts(const Json& value,
                                                            const std::string& path) {
  if (!value.is_array())
    return support::unexpected(support::invalid_type(value, "a sequence", path));
  std::vector<RemoteHostConfig> hosts;
  hosts.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    // The element's index goes into the path, so the error can tell which host was refused.
    TW_ASSIGN_OR_RETURN(auto host,
                        RemoteHostConfig::from_json(value[i], support::json_path_index(path, i)));
    hosts.push_back(std::move(host));
  }
  return hosts;
}

// Reads the member into `field` when the record has it; an absent member leaves the
// default in place.
template <typename T, typename Reader>
support::Result<void, support::JsonError> read_member(const support::RecordReader& record,
                                                      std::string_view key, Reader read, T& field) {
  const Json* member = record.find(key);
  // Absence counts as success; this is what lets a record with only some of the keys load.
  if (member == nullptr) return {};
  TW_ASSIGN_OR_RETURN(field, read(*member, record.path_of(key)));
  return {};
}

// Returns nothing because RetentionDays::read cannot fail. A count of 0 or 400 becomes 7 with the
// mark set, and the rest of the record still loads; an absent key leaves the field and its mark
// alone.
void read_retention(const support::RecordReader& record, std::string_view key,
                    RetentionDays& field) {
  if (const Json* member = record.find(key)) field = RetentionDays::read(*member);
}

}  // namespace

// Writes all the keys, including "firstUseNoticesShown", which from_json does not take back: a
// Settings read from this output does not get its notices from it.
Json Settings::to_json() const {
  Json json = Json::object();
  json["automaticUpdateChecks"] = automatic_update_checks;
  json["appearance"] = json_name(appearance);
  json["tmuxSocketPaths"] = string_list_json(tmux_socket_paths);
  json["tmuxExcludedSocketPaths"] = string_list_json(tmux_excluded_socket_paths);
  json["tmuxActivation"] = json_name(tmux_activation);
  json["iterm2Activation"] = json_name(iterm2_activation);
  json["appleTerminalActivation"] = json_name(apple_terminal_activation);
  json["ghosttyActivation"] = json_name(ghostty_activation);
  json["cmuxActivation"] = json_name(cmux_activation);
  json["detectOnlyActivation"] = json_name(detect_only_activation);
  // Writes the count without its mark. A bad value that was replaced on reading is therefore
  // stored as a plain 7, and the next read finds nothing to mark.
  json["retentionDays"] = retention_days.to_json();
  json["sortRecentFirst"] = sort_recent_first;
  json["focusAfterAttach"] = focus_after_attach;
  json["autoSelectSoleTarget"] = auto_select_sole_target;
  json["attachAndSendEnabled"] = attach_and_send_enabled;
  json["injectionPreview"] = injection_preview;
  json["firstUseNoticesShown"] = string_list_json(first_use_notices_shown);
  // Both branches are made Json by hand, since a string and nullptr have no common type for the
  // conditional.
  json["defaultPromptTemplate"] =
      default_prompt_template ? Json(*default_prompt_template) : Json(nullptr);
  json["historySavesPrompt"] = history_saves_prompt;
  // The qualifier is needed: inside this class the plain name finds the member function, which
  // hides the free to_json for the consent value.
  json["telemetryConsent"] = core::to_json(telemetry_consent);
  json["vimMode"] = vim_mode;
  Json hosts = Json::array();
  for (const auto& host : remote_hosts) hosts.push_back(host.to_json());
  json["remoteHosts"] = std::move(hosts);
  json["remoteStagingRetentionDays"] = remote_staging_retention_days.to_json();
  json["promptLibrary"] = prompt_library.to_json();
  json["attachOnlySuccessNotice"] = attach_only_success_notice;
  json["diagnosticLog"] = json_name(diagnostic_log);
  return json;
}

Json Settings::to_file_json() const {
  Json json = Json::object();
  // Not one of kReadableKeys, so from_json passes over it; that works because unknown keys are
  // ignored there.
  json["schemaVersion"] = 1;
  // Kept in a named object because items() only refers to the value it is called on. Called on the
  // temporary itself, the loop could run over a destroyed object; the named copy also lets the
  // values be moved out.
  Json keys = to_json();
  for (auto& [key, value] : keys.items()) json[key] = std::move(value);
  return json;
}

std::string Settings::file_text() const { return support::to_pretty_json(to_file_json()); }

JsonResult<Settings> Settings::from_json(const Json& value, const std::string& path) {
  // Both forms of a record are accepted: an object, read by key, and an array, read by position.
  // Any other type is refused here, so that the error names the record and not one of its members.
  if (!value.is_object() && !value.is_array()) {
    return support::unexpected(support::invalid_type(value, "struct Settings", path));
  }
  // Reading by position makes the order of kReadableKeys part of the format: element 0 is
  // "automaticUpdateChecks" and element 10 is "retentionDays". A key inserted in the middle would
  // shift the meaning of the elements after it.
  TW_ASSIGN_OR_RETURN(auto record,
                      support::RecordReader::open(value, path,
                                                  {kReadableKeys, support::UnknownKeys::Ignore,
                                                   /*by_position=*/true}));
  // Filled as a local, so a failure part of the way through returns the error alone and no
  // half-read settings. The first member refused ends the read, and later bad members are not
  // reported.
  Settings s;
  TW_RETURN_IF_ERROR(
      read_member(record, "automaticUpdateChecks", support::read_bool, s.automatic_update_checks));
  TW_RETURN_IF_ERROR(read_member(record, "appearance", read_appearance, s.appearance));
  TW_RETURN_IF_ERROR(
      read_member(record, "tmuxSocketPaths", support::read_string_list, s.tmux_socket_paths));
  TW_RETURN_IF_ERROR(read_member(record, "tmuxExcludedSocketPaths", support::read_string_list,
                                 s.tmux_excluded_socket_paths));
  TW_RETURN_IF_ERROR(
      read_member(record, "tmuxActivation", read_transport_activation, s.tmux_activation));
  TW_RETURN_IF_ERROR(
      read_member(record, "iterm2Activation", read_transport_activation, s.iterm2_activation));
  TW_RETURN_IF_ERROR(read_member(record, "appleTerminalActivation", read_transport_activation,
                                 s.apple_terminal_activation));
  TW_RETURN_IF_ERROR(
      read_member(record, "ghosttyActivation", read_transport_activation, s.ghostty_activation));
  TW_RETURN_IF_ERROR(
      read_member(record, "cmuxActivation", read_transport_activation, s.cmux_activation));
  TW_RETURN_IF_ERROR(read_member(record, "detectOnlyActivation", read_transport_activation,
                                 s.detect_only_activation));
  read_retention(record, "retentionDays", s.retention_days);
  TW_RETURN_IF_ERROR(
      read_member(record, "sortRecentFirst", support::read_bool, s.sort_recent_first));
  TW_RETURN_IF_ERROR(
      read_member(record, "focusAfterAttach", support::read_bool, s.focus_after_attach));
  TW_RETURN_IF_ERROR(
      read_member(record, "autoSelectSoleTarget", support::read_bool, s.auto_select_sole_target));
  TW_RETURN_IF_ERROR(
      read_member(record, "attachAndSendEnabled", support::read_bool, s.attach_and_send_enabled));
  TW_RETURN_IF_ERROR(
      read_member(record, "injectionPreview", support::read_bool, s.injection_preview));
  TW_RETURN_IF_ERROR(
      read_member(record, "defaultPromptTemplate", read_optional_text, s.default_prompt_template));
  TW_RETURN_IF_ERROR(
      read_member(record, "historySavesPrompt", support::read_bool, s.history_saves_prompt));
  TW_RETURN_IF_ERROR(
      read_member(record, "telemetryConsent", read_telemetry_consent, s.telemetry_consent));
  TW_RETURN_IF_ERROR(read_member(record, "vimMode", support::read_bool, s.vim_mode));
  TW_RETURN_IF_ERROR(read_member(record, "remoteHosts", read_remote_hosts, s.remote_hosts));
  read_retention(record, "remoteStagingRetentionDays", s.remote_staging_retention_days);
  TW_RETURN_IF_ERROR(
      read_member(record, "promptLibrary", PromptLibrary::from_json, s.prompt_library));
  TW_RETURN_IF_ERROR(read_member(record, "attachOnlySuccessNotice", support::read_bool,
                                 s.attach_only_success_notice));
  TW_RETURN_IF_ERROR(
      read_member(record, "diagnosticLog", read_diagnostic_log_level, s.diagnostic_log));
  return s;
}

// Takes from the incoming record just the fields the caller names. With the keys "vimMode",
// "remoteHosts", "vimMode" and an unknown name, vim_mode is copied once, the hosts stay as stored,
// and the repeat and the unknown name have no effect.
Settings Settings::with_changed_fields(const Settings& incoming,
                                       std::span<const std::string> changed_keys) const {
  // Starts from the stored record, so a field that differs in the incoming one but is not named
  // keeps its stored value. This way a sender with an outdated copy does not undo changes it did
  // not know of.
  Settings merged = *this;
  std::array<bool, kSettingsKeyCount> handled{};
  for (const std::string& name : changed_keys) {
    auto key = std::find_if(std::begin(kMergeKeys), std::end(kMergeKeys),
                            [&](const MergeKey& k) { return k.name == name; });
    // An unknown name is skipped without an error, and the other names still take effect.
    if (key == std::end(kMergeKeys)) continue;
    const auto index = static_cast<std::size_t>(key - std::begin(kMergeKeys));
    // A repeated name would copy the same incoming value again, so skipping it saves work and does
    // not change the result.
    if (handled[index]) continue;
    handled[index] = true;
    // A key without a copy is dropped silently; the caller gets no sign that its value was not
    // taken.
    if (key->copy != nullptr) key->copy(merged, incoming);
  }
  return merged;
}

bool Settings::has_shown_first_use_notice(const SessionKey& key) const {
  const std::string notice = first_use_notice_key(key);
  return std::find(first_use_notices_shown.begin(), first_use_notices_shown.end(), notice) !=
         first_use_notices_shown.end();
}

// Keeps the list newest first and without repeats: recording a when the list is b, a gives a, b.
Settings Settings::with_first_use_notice_recorded(const SessionKey& key) const {
  Settings recorded = *this;
  std::string notice = first_use_notice_key(key);
  // Removed before the insertion, so a notice recorded again moves to the front instead of taking
  // up a second place.
  std::erase(recorded.first_use_notices_shown, notice);
  recorded.first_use_notices_shown.insert(recorded.first_use_notices_shown.begin(),
                                          std::move(notice));
  // The cut is made at the end, where the notices recorded longest ago are. It must come after the
  // insertion, or the list could end up one over the limit.
  if (recorded.first_use_notices_shown.size() > kMaxFirstUseNotices) {
    recorded.first_use_notices_shown.resize(kMaxFirstUseNotices);
  }
  return recorded;
}

// Joins id and generation, so id "x" in generation 2 gives "x#2". The same id in another
// generation is a different notice and counts as not yet shown. The lookup compares whole strings,
// so a change to this form would leave stored notices unmatched.
std::string first_use_notice_key(const SessionKey& key) {
  return key.id + "#" + std::to_string(key.generation);
}

}  // namespace tarnwick::core
