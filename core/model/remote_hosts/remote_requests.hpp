#pragma once
// The requests the core hands to the SSH adapters (connection check, cleanup of staged
// files, pane scan, upload of a Drop's screenshots) and the staging adapter's report.
// Each carries a token from its book (remote_request_books.hpp) that ties the report to
// the request.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/model/context_bundles/drop_context.hpp"
#include "core/model/prompts/prompt_template.hpp"
#include "core/model/remote_hosts/remote_health_failure.hpp"
#include "core/model/remote_hosts/remote_host_rows.hpp"
#include "core/model/snapshot/session_entry.hpp"
#include "support/result.hpp"

namespace tarnwick::core {

struct RemoteCheckRequest {
  std::string alias;
  std::uint64_t token = 0;

  bool operator==(const RemoteCheckRequest&) const = default;
};

struct RemoteSweepRequest {
  std::string alias;
  std::uint64_t token = 0;
  // Staging folders older than this many days are removed (the settings'
  // "remoteStagingRetentionDays").
  std::uint32_t retention_days = 0;

  bool operator==(const RemoteSweepRequest&) const = default;
};

// One scan of every configured host; the core keeps the single outstanding scan itself.
struct RemoteScanRequest {
  std::vector<std::string> aliases;
  std::uint64_t token = 0;

  bool operator==(const RemoteScanRequest&) const = default;
};

// The scan adapter's report: each host's outcome, in the request's order.
using RemoteHostScans = std::vector<std::pair<std::string, RemoteScanOutcome>>;

using RemoteStageToken = std::uint64_t;

// What the request file of a remote Drop is rendered from: the Drop's context and the
// target session's row.
struct RemoteRequestFile {
  DropContext context;
  SessionEntry session;

  bool operator==(const RemoteRequestFile&) const = default;

  // The request file's text for the uploaded screenshots (their paths on the host, in
  // the Drop's order), or none when the Drop needs no request file. Defined with the
  // drop payload rendering (core/actor/drop/remote_request_file.cpp).
  support::Result<std::optional<std::string>, TemplateError> contents(
      const std::vector<std::string>& remote_paths) const;
};

struct RemoteStageRequest {
  std::string alias;
  std::vector<std::string> captures;  // capture ids in the Drop's order
  // Present whenever the core holds a context for the Drop; the adapter renders and
  // uploads the request file from it.
  std::optional<RemoteRequestFile> request_file;
  RemoteStageToken token = 0;

  bool operator==(const RemoteStageRequest&) const = default;
};

// The staging adapter's report.
struct RemoteStageOutcome {
  struct Staged {
    std::vector<std::string> remote_paths;    // per capture, in the request's order
    std::optional<std::string> request_path;  // the uploaded request file, if any
    StageVerify verify = StageVerify::Sha256;
    bool operator==(const Staged&) const = default;
  };
  struct Failed {
    RemoteStageFailure failure;
    bool files_left = false;  // files may have been left on the host
    bool operator==(const Failed&) const = default;
  };

  std::variant<Staged, Failed> value;

  bool operator==(const RemoteStageOutcome&) const = default;
};

// One staging as the core keeps it: in flight, then the outcome it was finished with.
struct RemoteStageState {
  struct InFlight {
    bool operator==(const InFlight&) const = default;
  };

  std::variant<InFlight, RemoteStageOutcome::Staged, RemoteStageOutcome::Failed> value;

  bool operator==(const RemoteStageState&) const = default;

  bool in_flight() const { return std::holds_alternative<InFlight>(value); }
};

}  // namespace tarnwick::core
