/*
 * Hands out numbered requests per host and matches incoming reports against them. begin stores a
 * token under the alias and returns the same token in the request; finish accepts a report only if
 * both still agree. Nothing here locks, so calls that change a book must not overlap with other
 * calls on it.
 */
#include "core/model/remote_hosts/remote_request_books.hpp"

#include <utility>

#include "support/counter.hpp"

namespace tarnwick::core {

RemoteCheckRequest RemoteChecks::begin(std::string_view alias) {
  // Returns the counter's present value and then advances it, so a new book hands out 0, then 1.
  std::uint64_t token = support::take_next(
      next_token, "remote check tokens are strictly increasing and never reused");
  // The new entry also clears an earlier forgotten mark, so a host that was removed and added
  // again is reported as current.
  entries.insert_or_assign(std::string(alias), InFlight{token, false});
  return RemoteCheckRequest{std::string(alias), token};
}

RemoteFinish RemoteChecks::finish(std::uint64_t token, std::string_view alias) {
  auto entry = entries.find(alias);
  if (entry == entries.end() || entry->second.token != token) return RemoteFinish::Stale;
  // The mark has to be read before the erase, which invalidates the iterator.
  RemoteFinish answer = entry->second.forgotten ? RemoteFinish::Forgotten : RemoteFinish::Current;
  entries.erase(entry);
  return answer;
}

void RemoteChecks::forget(std::string_view alias) {
  auto entry = entries.find(alias);
  if (entry != entries.end()) entry->second.forgotten = true;
}

const InFlight* RemoteChecks::find(std::string_view alias) const {
  auto entry = entries.find(alias);
  return entry == entries.end() ? nullptr : &entry->second;
}

RemoteStageRequest RemoteStagings::begin(std::string_view alias, std::vector<std::string> captures,
                                         std::optional<RemoteRequestFile> request_file) {
  RemoteStageToken token = support::take_next(
      next_token, "remote stage tokens are strictly increasing and never reused");
  entries.insert_or_assign(std::string(alias), Entry{token, RemoteStageState{}});
  return RemoteStageRequest{std::string(alias), std::move(captures), std::move(request_file),
                            token};
}

bool RemoteStagings::finish(RemoteStageToken token, std::string_view alias,
                            RemoteStageOutcome outcome) {
  auto entry = entries.find(alias);
  // The in_flight test makes the first report final: a second one with the right token finds a
  // finished state and is dropped.
  if (entry == entries.end() || entry->second.token != token || !entry->second.state.in_flight()) {
    return false;
  }
  // The outcome is Staged or Failed, while the state can also be InFlight, so the held alternative
  // is unpacked and assigned by its own type.
  std::visit([&](auto&& finished) { entry->second.state.value = std::move(finished); },
             std::move(outcome.value));
  return true;
}

std::optional<RemoteStageState> RemoteStagings::state(RemoteStageToken token) const {
  // The map is keyed by alias, so a token has to be searched for. Tokens are unique within a book,
  // hence at most one entry matches.
  for (const auto& [alias, entry] : entries) {
    if (entry.token == token) return entry.state;
  }
  return std::nullopt;
}

bool RemoteStagings::busy() const {
  for (const auto& [alias, entry] : entries) {
    if (entry.state.in_flight()) return true;
  }
  return false;
}

bool RemoteStagings::in_flight(std::string_view alias) const {
  auto entry = entries.find(alias);
  return entry != entries.end() && entry->second.state.in_flight();
}

}  // namespace tarnwick::core
