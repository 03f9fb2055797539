#pragma once
// The claims on registered screenshots: which registration attempts are still open on
// each External capture, which Drop adopted which claim, outcomes that arrived before
// their adoption, and the Drops already settled, so that every order of register, adopt,
// finish and roll back ends in one settlement or one rollback per Drop. Memory only, lost
// at exit. Not locked itself: the capture store guards it with its claims lock.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace tarnwick::capture_store {

// A set that forgets its oldest member once it holds more than `kBound`.
template <typename T>
class RecentSet {
 public:
  static constexpr std::size_t kBound = 1024;

  bool contains(const T& value) const { return members_.contains(value); }
  void insert(const T& value) {
    if (!members_.insert(value).second) return;
    order_.push_back(value);
    if (order_.size() > kBound) {
      members_.erase(order_.front());
      order_.pop_front();
    }
  }

 private:
  std::set<T> members_;
  std::deque<T> order_;
};

enum class ExternalPresentationOutcome { Finished, RolledBack };
enum class AdoptOutcome { Adopted, Settled, RolledBack, Refused };
enum class FailedShowResolution { Began, AlreadySettled, NoClaims };

// A rollback held back because the Drop in flight pinned the capture.
struct DeferredRollback {
  std::optional<std::uint64_t> drop;
  std::uint64_t token = 0;
};

struct ExternalClaimSet {
  RecentSet<std::uint64_t> settled_drops;
  std::optional<DeferredRollback> deferred_rollback;
  std::set<std::uint64_t> tokens;                  // open registration attempts
  std::map<std::uint64_t, std::uint64_t> adopted;  // drop id to token
  std::map<std::uint64_t, ExternalPresentationOutcome> early_outcomes;
  std::set<std::uint64_t> resolving;
  bool created = false;  // an open registration created the record
};

struct ExternalRegistrationClaims {
  std::map<std::string, ExternalClaimSet> claim_sets;
  RecentSet<std::pair<std::string, std::uint64_t>> settled_pairs;
  std::uint64_t last_token = 0;

  // A token never handed out in this run; none when the space is spent.
  std::optional<std::uint64_t> reserve_token();
  void issue(const std::string& id, std::uint64_t token, bool created);
  AdoptOutcome adopt(const std::string& id, std::uint64_t token, std::uint64_t drop);
  bool finish(const std::string& id, std::uint64_t drop);
  FailedShowResolution begin_failed_show(const std::string& id, std::uint64_t drop);
  // Settles the claim `drop` adopted, or none; removes the set when no token is left open.
  void settle(const std::string& id, std::uint64_t drop);
};

}  // namespace tarnwick::capture_store
