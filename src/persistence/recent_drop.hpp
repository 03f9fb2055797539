#pragma once
// A row of the Recent Drops page: a read-only projection of one history record, with the
// current state of its captures and whether the Drop can be sent again. Written as
// compact JSON with every key present.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/context_bundles/context_bundle.hpp"
#include "core/model/history/history_record.hpp"
#include "core/model/history/history_record_key.hpp"
#include "core/model/prompts/prompt_library_draft.hpp"
#include "core/model/registry/target.hpp"
#include "core/model/sessions/transport.hpp"
#include "support/json_fwd.hpp"

namespace tarnwick::persistence {

// Whether a Drop can be sent again with the same images.
struct RecentDropResend {
  enum class Kind {
    Ready,
    Legacy,             // no capture id, or images known only by file name
    ImagesUnavailable,  // some image can no longer be delivered
    ImagesUnreachable,  // some image did not answer in time; every other one is available
  };
  Kind kind = Kind::Ready;

  // First match wins: legacy; items that do not line up with the ids; a repeated id;
  // an item that is neither available nor unreachable; an unreachable item; otherwise
  // ready.
  static RecentDropResend judge(const std::vector<std::string>& capture_ids, bool has_legacy_names,
                                const std::vector<core::ContextBundleItem>& items);

  std::string_view name() const;
  bool operator==(const RecentDropResend&) const = default;
};

// The session a Drop went to: its transport and how it was shown.
struct RecentDropTarget {
  core::Transport transport = core::Transport::Tmux;
  core::TargetDisplay display;

  bool operator==(const RecentDropTarget&) const = default;
};

struct RecentDrop {
  core::HistoryRecordKey key;
  std::optional<std::string> drop_id;
  std::string at;
  std::string result;  // a known result's name, else "unknown"
  std::optional<RecentDropTarget> target;
  std::optional<std::string> legacy_target_text;
  std::vector<std::string> capture_ids;
  std::vector<std::string> legacy_capture_names;
  std::vector<core::ContextBundleItem> items;  // one per capture id, in order
  std::vector<std::string> attempts;           // known outcomes by name, else "unknown"
  std::optional<std::string> prompt;
  std::optional<core::PromptTemplateDraft> template_draft;
  RecentDropResend resend;

  // `items` are the capture store's answers for the record's capture ids.
  static RecentDrop project(const core::HistoryRecord& record,
                            std::vector<core::ContextBundleItem> items);

  // {"key", "dropId", "at", "result", "target", "legacyTargetText", "captureIds",
  // "legacyCaptureNames", "items", "attempts", "prompt", "templateDraft", "resend"}.
  support::Json to_json() const;

  bool operator==(const RecentDrop&) const = default;
};

}  // namespace tarnwick::persistence
