/*
 * Turns the adapters' reports into the rows shown for each host, and those rows into JSON. A check
 * or scan report is first mapped to a state, with any failure class expanded into its user texts,
 * and that state is then stored under the alias, replacing the earlier one. Sweep reports work
 * differently: they are folded into a health row that keeps parts of its earlier contents. The
 * variants are written with a leading tag key that tells the reader which further keys to expect.
 */
#include "core/model/remote_hosts/remote_host_rows.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "core/model/overloaded.hpp"
#include "support/counter.hpp"
#include "support/json.hpp"
#include "support/json_optional.hpp"

namespace tarnwick::core {
namespace {

// Starts the object with its tag, so the tag comes before the keys the caller adds; the tests
// compare the text with this order.
support::Json tagged(std::string_view tag, std::string_view name) {
  support::Json json = support::Json::object();
  json[std::string(tag)] = std::string(name);
  return json;
}

// Shared by check and scan states so that a failure has the same keys in both. The caller has
// already written the "state" tag.
void write_failed(support::Json& json, const RemoteFailedState& failed) {
  json["class"] = to_json(failed.failure_class);
  json["message"] = failed.message;
  json["userAction"] = failed.user_action;
  json["command"] = failed.command;
}

// Works for any row type that has `alias` and `state` and can be brace-built from them in that
// order. The search is linear and stops at the first match, and since a row is appended only after
// a search finds none, an alias never gets a second row through here.
template <typename Row, typename State>
void set_row_state(std::vector<Row>& rows, std::string_view alias, State state) {
  auto row = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.alias == alias; });
  if (row != rows.end()) {
    row->state = std::move(state);
  } else {
    rows.push_back(Row{std::string(alias), std::move(state)});
  }
}

// What a scan says of the pane rows it could not read, naming the tmux that printed them.
std::optional<std::string> unreadable_rows_note(const RemoteScanOutcome::Panes& panes) {
  const UnreadablePaneRows& unreadable = panes.unreadable;
  // With no unreadable rows there is nothing to explain, and the note is written as null.
  if (unreadable.count == 0) return std::nullopt;
  // A count of 1 reads "a pane row", a count of 3 reads "3 pane rows".
  const std::string rows = unreadable.count == 1 ? std::string("a pane row")
                                                 : std::to_string(unreadable.count) + " pane rows";
  // The version is empty when none of the rows gave one, so the sentence then names tmux without
  // it. With version "3.4" and 3 rows the note begins "tmux 3.4 on this host answered with 3 pane
  // rows".
  const std::string tmux = unreadable.version.empty()
                               ? std::string("The tmux on this host")
                               : "tmux " + unreadable.version + " on this host";
  return tmux + " answered with " + rows +
         " that Tarnwick could not read, so those panes are missing from the list.";
}

}  // namespace

support::Json to_json(Multiplex multiplex) {
  // The enumerator's number is the index into the names, so the enum and its array must keep the
  // same order and length.
  return std::string(kMultiplexNames[static_cast<std::size_t>(multiplex)]);
}

// Expands a class into the texts shown. The command is moved out of the local copy, while the
// message and the action are copied into strings the state owns.
RemoteFailedState RemoteFailedState::of(RemoteFailureClass failure_class, std::string_view alias) {
  RemoteFailureCopy texts = copy(failure_class, alias);
  return RemoteFailedState{failure_class, std::string(texts.message),
                           std::string(texts.user_action), std::move(texts.command)};
}

// ---- Connection checks ------------------------------------------------------------

support::Json RemoteCheckState::to_json() const {
  // There is no catch-all handler, so an alternative added to the variant does not compile until
  // it gets its own form here.
  return std::visit(Overloaded{
                        [](const Checking&) { return tagged("state", "checking"); },
                        [](const Connected& connected) {
                          support::Json json = tagged("state", "connected");
                          json["hostname"] = connected.hostname;
                          json["user"] = connected.user;
                          json["port"] = connected.port;
                          // Qualified because inside this member function a plain to_json would
                          // find the member, which takes no argument.
                          json["multiplex"] = core::to_json(connected.multiplex);
                          json["note"] = support::optional_text(connected.note);
                          return json;
                        },
                        [](const RemoteFailedState& failed) {
                          support::Json json = tagged("state", "failed");
                          write_failed(json, failed);
                          return json;
                        },
                    },
                    value);
}

// Callable only on an rvalue, because the host texts are moved out of the report; the report
// should not be read afterwards.
RemoteCheckState RemoteCheckOutcome::into_state(std::string_view alias) && {
  if (auto* connected = std::get_if<Connected>(&value)) {
    std::optional<std::string> note;
    // Unavailable sharing still counts as connected; it only adds a note.
    if (connected->multiplex == Multiplex::Unavailable)
      note = std::string(kMultiplexUnavailableNote);
    return RemoteCheckState{RemoteCheckState::Connected{
        std::move(connected->hostname), std::move(connected->user), std::move(connected->port),
        connected->multiplex, std::move(note)}};
  }
  // The report has just two alternatives, so once it is not Connected it holds a failure class.
  return RemoteCheckState{RemoteFailedState::of(std::get<RemoteFailureClass>(value), alias)};
}

support::Json RemoteHostCheck::to_json() const {
  support::Json json = support::Json::object();
  json["alias"] = alias;
  json["state"] = state.to_json();
  return json;
}

void set_state(std::vector<RemoteHostCheck>& rows, std::string_view alias, RemoteCheckState state) {
  set_row_state(rows, alias, std::move(state));
}

support::Json to_json(RemoteCheckStart start) {
  return std::string(kRemoteCheckStartNames[static_cast<std::size_t>(start)]);
}

// ---- Pane scans ---------------------------------------------------------------------

support::Json RemoteScanState::to_json() const {
  return std::visit(Overloaded{
                        [](const Scanned& scanned) {
                          support::Json json = tagged("state", "scanned");
                          json["at"] = scanned.at;
                          json["paneCount"] = scanned.pane_count;
                          json["note"] = support::optional_text(scanned.note);
                          return json;
                        },
                        [](const NoTmux& missing) {
                          support::Json json = tagged("state", "noTmux");
                          json["message"] = missing.message;
                          json["userAction"] = missing.user_action;
                          return json;
                        },
                        [](const RemoteFailedState& failed) {
                          support::Json json = tagged("state", "failed");
                          write_failed(json, failed);
                          return json;
                        },
                    },
                    value);
}

RemoteScanState RemoteScanOutcome::state(std::string_view alias, std::string_view at) const {
  using Scanned = RemoteScanState::Scanned;
  return std::visit(
      Overloaded{
          [&](const Panes& panes) {
            // The count covers only the panes that were read: 2 facts and 1 unreadable row give a
            // paneCount of 2 and a note about the third. The cast holds a size too large for 32
            // bits at the maximum instead of wrapping it.
            return RemoteScanState{Scanned{
                std::string(at), support::saturating_cast<std::uint32_t>(panes.facts.size()),
                unreadable_rows_note(panes)}};
          },
          [&](const PaneListUnreadable&) {
            // tmux did answer, so this is shown as a scan with 0 panes, and the note is what sets
            // it apart from a host that has none.
            return RemoteScanState{
                Scanned{std::string(at), 0, std::string(kPaneListUnreadableNote)}};
          },
          [](const TmuxMissing&) {
            return RemoteScanState{RemoteScanState::NoTmux{std::string(kTmuxMissingMessage),
                                                           std::string(kTmuxMissingUserAction)}};
          },
          [&](RemoteFailureClass failure_class) {
            // A failed scan carries no time; `at` is dropped here.
            return RemoteScanState{RemoteFailedState::of(failure_class, alias)};
          },
      },
      value);
}

support::Json RemoteHostScan::to_json() const {
  support::Json json = support::Json::object();
  json["alias"] = alias;
  json["state"] = state.to_json();
  return json;
}

void set_scan_state(std::vector<RemoteHostScan>& rows, std::string_view alias,
                    RemoteScanState state) {
  set_row_state(rows, alias, std::move(state));
}

// ---- Staging health -----------------------------------------------------------------

support::Json to_json(StageVerify verify) {
  return std::string(kStageVerifyNames[static_cast<std::size_t>(verify)]);
}

support::Json RemoteStagingUsage::to_json() const {
  support::Json json = support::Json::object();
  json["dirs"] = dirs;
  json["kib"] = kib;
  return json;
}

support::Json RemoteCleanupResult::to_json() const {
  return std::visit(Overloaded{
                        [](const Removed& removed) {
                          support::Json json = tagged("result", "removed");
                          json["count"] = removed.count;
                          return json;
                        },
                        [](const Left&) { return tagged("result", "left"); },
                        [](const Failed&) { return tagged("result", "failed"); },
                    },
                    value);
}

// Each kind of report writes only the fields it has news about, so whatever a branch leaves out
// survives from earlier sweeps.
void RemoteHostHealth::fold_sweep(std::string_view at, const RemoteSweepOutcome& outcome) {
  std::visit(Overloaded{
                 [&](const RemoteSweepOutcome::Removed& removed) {
                   last_scan_at = std::string(at);
                   // The initialisers go by position and differ between the types: usage takes kib
                   // and then dirs, while a removal report lists count, kib, dirs. A report of {2,
                   // 8, 1} gives a usage of 8 KiB in 1 folder and a cleanup count of 2.
                   usage = RemoteStagingUsage{removed.kib, removed.dirs};
                   last_cleanup = RemoteCleanupResult{RemoteCleanupResult::Removed{removed.count}};
                   last_failure.reset();
                 },
                 [&](const RemoteSweepOutcome::Left& left) {
                   // last_failure is left alone here, so an earlier failure can stand beside a
                   // newer measurement.
                   last_scan_at = std::string(at);
                   usage = RemoteStagingUsage{left.kib, left.dirs};
                   last_cleanup = RemoteCleanupResult{RemoteCleanupResult::Left{}};
                 },
                 [&](const RemoteStageFailure& failure) {
                   // The time and the usage are both untouched, so they keep describing the same
                   // earlier measurement. The cleanup result carries no reason, which is why the
                   // failure is stored with it.
                   last_cleanup = RemoteCleanupResult{RemoteCleanupResult::Failed{}};
                   last_failure = RemoteHealthFailure::from(failure);
                 },
             },
             outcome.value);
}

support::Json RemoteHostHealth::to_json() const {
  support::Json json = support::Json::object();
  json["alias"] = alias;
  json["lastScanAt"] = support::optional_text(last_scan_at);
  json["lastFailure"] = support::optional_record(last_failure);
  json["usage"] = support::optional_record(usage);
  json["lastCleanup"] = support::optional_record(last_cleanup);
  // An enum has no to_json member, so this optional is unwrapped by hand; both arms must be Json.
  json["verify"] = verify ? core::to_json(*verify) : support::Json(nullptr);
  return json;
}

// The reference points into the vector, so a later call that appends a row may invalidate it. Use
// it before asking for another alias.
RemoteHostHealth& health_mut(std::vector<RemoteHostHealth>& rows, std::string_view alias) {
  auto row = std::find_if(rows.begin(), rows.end(),
                          [&](const RemoteHostHealth& r) { return r.alias == alias; });
  if (row != rows.end()) return *row;
  // Apart from the alias the new row has no values, so it is written with nulls until something is
  // recorded.
  RemoteHostHealth& added = rows.emplace_back();
  added.alias = std::string(alias);
  return added;
}

}  // namespace tarnwick::core
