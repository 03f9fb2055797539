#pragma once
// The user's preferences. The core holds the current value and shows it in every
// snapshot under "settings"; the storage worker saves it as "settings.json". The
// settings page sends a whole record back with the keys it changed, and only those keys
// are merged (with_changed_fields). Retention, remote hosts, the prompt library and the
// first-use notices change only through operations of their own.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/prompts/prompt_library.hpp"
#include "core/model/remote_hosts/remote_host.hpp"
#include "core/model/sessions/session_key.hpp"
#include "core/model/settings/retention_days.hpp"
#include "core/model/settings/settings_enumerations.hpp"
#include "core/model/telemetry/telemetry_consent.hpp"
#include "support/json_fwd.hpp"

namespace tarnwick::core {

inline constexpr std::size_t kSettingsKeyCount = 26;
inline constexpr std::size_t kMaxFirstUseNotices = 256;

struct Settings {
  // In the order of the JSON keys wherever the record is written.
  bool automatic_update_checks = true;
  Appearance appearance = Appearance::Dark;
  std::vector<std::string> tmux_socket_paths;
  std::vector<std::string> tmux_excluded_socket_paths;
  TransportActivation tmux_activation = TransportActivation::Auto;
  TransportActivation iterm2_activation = TransportActivation::Auto;
  TransportActivation apple_terminal_activation = TransportActivation::Auto;
  TransportActivation ghostty_activation = TransportActivation::Auto;
  TransportActivation cmux_activation = TransportActivation::Auto;
  TransportActivation detect_only_activation = TransportActivation::Auto;
  RetentionDays retention_days;  // captured images
  bool sort_recent_first = true;
  bool focus_after_attach = true;
  bool auto_select_sole_target = false;
  bool attach_and_send_enabled = false;
  bool injection_preview = false;
  std::vector<std::string> first_use_notices_shown;    // newest first; written, never read back
  std::optional<std::string> default_prompt_template;  // none: the built-in template
  bool history_saves_prompt = false;
  TelemetryConsent telemetry_consent = TelemetryConsent::Undecided;
  bool vim_mode = false;
  std::vector<RemoteHostConfig> remote_hosts;
  RetentionDays remote_staging_retention_days;  // images staged on remote hosts
  PromptLibrary prompt_library;
  bool attach_only_success_notice = false;
  DiagnosticLogLevel diagnostic_log = DiagnosticLogLevel::Standard;

  bool operator==(const Settings&) const = default;

  // The 26 keys in order, for the snapshot (written compact).
  support::Json to_json() const;
  // The body of "settings.json": "schemaVersion": 1, then the 26 keys at the top level.
  support::Json to_file_json() const;
  // That body indented by two spaces, with a final line feed.
  std::string file_text() const;

  // An object whose known keys are read by their types (unknown keys and
  // "firstUseNoticesShown" are skipped; absent keys take their defaults), or an array of
  // up to 25 values for the keys other than "firstUseNoticesShown", in order. Either
  // retention value never fails the read: a bad one gives 7 with the mark set.
  static support::JsonResult<Settings> from_json(const support::Json& value,
                                                 const std::string& path = "$");

  // A copy of these settings with the keys named in `changed_keys` taken from
  // `incoming`, walking the whole list; unknown names and repeats are ignored;
  // "retentionDays", "remoteHosts", "promptLibrary" and "firstUseNoticesShown" are never
  // taken.
  Settings with_changed_fields(const Settings& incoming,
                               std::span<const std::string> changed_keys) const;

  bool has_shown_first_use_notice(const SessionKey& key) const;
  // A copy with the key's notice first in "firstUseNoticesShown" (moved there if it was
  // already listed), keeping the newest 256.
  Settings with_first_use_notice_recorded(const SessionKey& key) const;
};

// "{id}#{generation}": the key of a session's first-use notice.
std::string first_use_notice_key(const SessionKey& key);

}  // namespace tarnwick::core
