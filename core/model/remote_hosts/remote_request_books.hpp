#pragma once
// The books in which the core keeps its requests to SSH hosts while they are out, so
// that a report counts only when it answers the request still outstanding for its host.
// Tokens of one book strictly increase and are never reused; a book whose counter would
// wrap stops the program. Hosts are compared byte for byte.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/remote_hosts/remote_requests.hpp"

namespace tarnwick::core {

// One check or cleanup out for a host.
struct InFlight {
  std::uint64_t token = 0;
  bool forgotten = false;  // the host was removed while the request was out

  bool operator==(const InFlight&) const = default;
};

// How a report stands against its book.
enum class RemoteFinish {
  Current,    // it answers the outstanding request
  Forgotten,  // it answers a request whose host was removed meanwhile
  Stale,      // no request of that host is out under this token
};

// The connection checks in flight, at most one per host. The cleanups in flight are a
// book of the same kind with a counter of its own.
class RemoteChecks {
 public:
  // Takes a token and records it for the alias, replacing any entry the alias had.
  RemoteCheckRequest begin(std::string_view alias);
  // Current or forgotten remove the entry; stale changes nothing.
  RemoteFinish finish(std::uint64_t token, std::string_view alias);
  // Marks the alias's entry forgotten, when there is one.
  void forget(std::string_view alias);
  // The alias's entry, or null.
  const InFlight* find(std::string_view alias) const;

  std::map<std::string, InFlight, std::less<>> entries;
  std::uint64_t next_token = 0;
};

using RemoteSweeps = RemoteChecks;

// The latest staging of each host. A finished staging keeps its outcome until the host's
// next staging replaces it, so that the Drop can read it by token.
class RemoteStagings {
 public:
  struct Entry {
    RemoteStageToken token = 0;
    RemoteStageState state;

    bool operator==(const Entry&) const = default;
  };

  // Takes a token and sets the alias's entry to in flight under it, dropping whatever the
  // alias held before.
  RemoteStageRequest begin(std::string_view alias, std::vector<std::string> captures,
                           std::optional<RemoteRequestFile> request_file);
  // Stores the outcome and answers true when the alias's entry has this token and is
  // still in flight; otherwise drops the outcome and answers false.
  bool finish(RemoteStageToken token, std::string_view alias, RemoteStageOutcome outcome);
  // The state of the entry with this token, whichever host it belongs to.
  std::optional<RemoteStageState> state(RemoteStageToken token) const;
  // Whether any staging is in flight.
  bool busy() const;
  // Whether the alias's staging is in flight.
  bool in_flight(std::string_view alias) const;

  std::map<std::string, Entry, std::less<>> entries;
  RemoteStageToken next_token = 0;
};

}  // namespace tarnwick::core
