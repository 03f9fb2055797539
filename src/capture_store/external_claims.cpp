/*
 * Keeps the books that pair registration tokens with Drops. A token is reserved, issued into a
 * capture's claim set, adopted by a Drop and then settled; a finish that comes before the adoption
 * is parked in early_outcomes, and adopt applies it. When a settlement leaves no open token the
 * set is erased, and settled_pairs still remembers the Drop.
 */
#include "src/capture_store/external_claims.hpp"

#include <limits>

namespace tarnwick::capture_store {

std::optional<std::uint64_t> ExternalRegistrationClaims::reserve_token() {
  if (last_token == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
  const std::uint64_t candidate = last_token + 1;
  for (const auto& [id, set] : claim_sets) {
    if (set.tokens.contains(candidate)) return std::nullopt;
    for (const auto& [drop, token] : set.adopted) {
      if (token == candidate) return std::nullopt;
    }
  }
  // The counter moves only on success, so a refusal spends nothing: with last_token 7 and 8
  // unused, this stores and returns 8.
  last_token = candidate;
  return candidate;
}

void ExternalRegistrationClaims::issue(const std::string& id, std::uint64_t token, bool created) {
  ExternalClaimSet& set = claim_sets[id];
  // Set but not cleared here, since a later claim on the same record must not hide that an open
  // registration created it.
  if (created) set.created = true;
  set.tokens.insert(token);
}

void ExternalRegistrationClaims::settle(const std::string& id, std::uint64_t drop) {
  auto found = claim_sets.find(id);
  if (found == claim_sets.end()) return;
  ExternalClaimSet& set = found->second;
  auto adopted = set.adopted.find(drop);
  if (adopted != set.adopted.end()) {
    set.tokens.erase(adopted->second);
    set.adopted.erase(adopted);
  }
  // A Drop settled on the capture: its record is the user's now, not the registration's.
  set.created = false;
  set.settled_drops.insert(drop);
  // The erase ends the life of set, so nothing below may use it.
  if (set.tokens.empty()) claim_sets.erase(found);
  settled_pairs.insert({id, drop});
}

AdoptOutcome ExternalRegistrationClaims::adopt(const std::string& id, std::uint64_t token,
                                               std::uint64_t drop) {
  auto found = claim_sets.find(id);
  if (found == claim_sets.end()) return AdoptOutcome::Refused;
  ExternalClaimSet& set = found->second;
  if (!set.tokens.contains(token) || set.settled_drops.contains(drop)) return AdoptOutcome::Refused;
  if (auto adopted = set.adopted.find(drop); adopted != set.adopted.end()) {
    return adopted->second == token ? AdoptOutcome::Adopted : AdoptOutcome::Refused;
  }
  // One token serves one Drop: while Drop 1 holds token 5, Drop 2 is refused it.
  for (const auto& [other, held] : set.adopted) {
    if (held == token) return AdoptOutcome::Refused;
  }
  set.adopted[drop] = token;
  auto early = set.early_outcomes.find(drop);
  if (early == set.early_outcomes.end()) return AdoptOutcome::Adopted;
  const ExternalPresentationOutcome outcome = early->second;
  set.early_outcomes.erase(early);
  // The adoption and its token stay, so a rollback can still find them.
  if (outcome == ExternalPresentationOutcome::RolledBack) return AdoptOutcome::RolledBack;
  settle(id, drop);
  return AdoptOutcome::Settled;
}

bool ExternalRegistrationClaims::finish(const std::string& id, std::uint64_t drop) {
  if (settled_pairs.contains({id, drop})) return false;
  auto found = claim_sets.find(id);
  if (found == claim_sets.end()) return false;
  ExternalClaimSet& set = found->second;
  if (set.settled_drops.contains(drop)) return false;
  set.resolving.erase(drop);
  if (set.adopted.contains(drop)) {
    settle(id, drop);
    return true;
  }
  // An outcome already parked for this Drop is kept; the first one wins.
  set.early_outcomes.try_emplace(drop, ExternalPresentationOutcome::Finished);
  return true;
}

FailedShowResolution ExternalRegistrationClaims::begin_failed_show(const std::string& id,
                                                                   std::uint64_t drop) {
  if (settled_pairs.contains({id, drop})) return FailedShowResolution::AlreadySettled;
  auto found = claim_sets.find(id);
  if (found == claim_sets.end()) return FailedShowResolution::NoClaims;
  ExternalClaimSet& set = found->second;
  // A second call finds its mark already in resolving and answers AlreadySettled, so one caller
  // resolves the failed show.
  if (set.settled_drops.contains(drop) || set.early_outcomes.contains(drop) ||
      !set.resolving.insert(drop).second) {
    return FailedShowResolution::AlreadySettled;
  }
  return FailedShowResolution::Began;
}

}  // namespace tarnwick::capture_store
