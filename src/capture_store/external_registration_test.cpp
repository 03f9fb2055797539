// Registering screenshots where they lie and the claims on them, on real folders: the
// refusals, finding the record again, failed index writes, every order of adopt, finish
// and roll back, the rollback held back by a pin, and the bound on remembered settlements.

#include "src/capture_store/external_registration.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <limits>

#include "src/capture_store/capture_store.hpp"
#include "src/capture_store/store_fixture.hpp"

namespace tarnwick::capture_store {
namespace {

namespace fs = std::filesystem;
using ErrorKind = ExternalRegistrationError::Kind;

// The time a registration passes by default. Path and time together find a record again, so tests
// that need a second record for the same file pass a time one second later.
constexpr const char* kShotTime = "2026-03-04T05:00:00.000+00:00";

core::DropId drop(std::uint64_t value) { return core::DropId{value}; }

// Each test starts with a ten-byte screenshot on a real folder outside the cache and a store that
// is already open. Registrations go through the store, and the helpers read its index back, so a
// test can compare what a call answered with what was recorded.
class ExternalRegistration : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder has to exist first, because an output stream opened in a missing folder fails
    // without throwing and the screenshot would silently not be there.
    fs::create_directories(desktop());
    // Ten bytes. The test with an index left by an earlier run writes the same 10 into its record,
    // so changing this text breaks its check that nothing is written.
    std::ofstream(shot()) << "screenshot";
    fixture.open();
  }

  fs::path desktop() const { return fixture.root() / "Desktop"; }
  fs::path shot() const { return desktop() / "Screenshot.png"; }
  CaptureStore& store() { return fixture.store(); }

  // A failure is recorded but does not stop the test, since a fatal assertion cannot be used in a
  // function that returns a value. The caller then gets an empty id and token 0, and its own
  // checks fail in turn.
  RegisteredExternal register_shot(const std::string& created_at = kShotTime) {
    auto registered = store().register_external_blocking(shot().string(), created_at);
    EXPECT_TRUE(registered.has_value()) << registered.error().message();
    return registered.value_or(RegisteredExternal{});
  }

  // Counts inside the callback and hands out only the number, so no reference to the records
  // outlives the call.
  std::size_t record_count() {
    return store().with_index([](const auto& records) { return records.size(); });
  }
  bool indexed(const std::string& id) {
    return store().with_index([&](const auto& records) {
      return std::any_of(records.begin(), records.end(),
                         [&](const CaptureRecord& r) { return r.id == id; });
    });
  }

  testing::StoreFixture fixture;
};

TEST_F(ExternalRegistration, RefusesWhatIsNotALoneScreenshotOutsideTheCache) {
  // The target is the valid screenshot itself, so the link is the only reason left to refuse this
  // path.
  fs::create_symlink(shot(), desktop() / "link.png");
  std::ofstream(desktop() / "linked.png") << "x";
  fs::create_hard_link(desktop() / "linked.png", desktop() / "second.png");
  std::ofstream(fixture.cache_root() / "cached.png") << "x";
  fs::create_directory_symlink(fixture.cache_root(), desktop() / "cache-link");
  ::mkfifo((desktop() / "fifo.png").c_str(), 0600);
  std::ofstream(desktop() / "shot\n; touch pwned #.png") << "x";
  // The control character sits in the folder's name while the file's own name is plain, which
  // shows that the whole path is examined and not just its last part.
  fs::create_directories(desktop() / "tab\tfolder");
  std::ofstream(desktop() / "tab\tfolder" / "shot.png") << "x";
  // U+0085 is a control character above the ASCII range. In UTF-8 it takes two bytes, C2 85, so a
  // test for single bytes below 0x20 would let it through.
  std::ofstream(desktop() / "c1\u0085.png") << "x";

  const struct {
    std::string path;
    ErrorKind kind;
  } cases[] = {
      {"Desktop/Screenshot.png", ErrorKind::NotAbsolute},
      {(desktop() / "link.png").string(), ErrorKind::NotARegularFile},
      {(desktop() / "linked.png").string(), ErrorKind::InsideTarnwickCache},
      {(fixture.cache_root() / "cached.png").string(), ErrorKind::InsideTarnwickCache},
      // Inside the cache only once canonical.
      {(desktop() / "cache-link" / "cached.png").string(), ErrorKind::InsideTarnwickCache},
      {(desktop() / "gone.png").string(), ErrorKind::MissingFile},
      {desktop().string(), ErrorKind::NotARegularFile},
      {(desktop() / "fifo.png").string(), ErrorKind::NotARegularFile},
      // Typed into a terminal, these paths would not arrive as one line.
      {(desktop() / "shot\n; touch pwned #.png").string(), ErrorKind::ControlCharacterInPath},
      {(desktop() / "tab\tfolder" / "shot.png").string(), ErrorKind::ControlCharacterInPath},
      {(desktop() / "c1\u0085.png").string(), ErrorKind::ControlCharacterInPath},
  };
  for (const auto& c : cases) {
    auto registered = store().register_external_blocking(c.path, kShotTime);
    // Must be fatal: the next line reads the error, which exists only when the registration
    // failed.
    ASSERT_FALSE(registered.has_value()) << c.path;
    EXPECT_EQ(registered.error().kind, c.kind) << c.path << ": " << registered.error().message();
  }
  // Checked once after all the cases: no refusal may leave a record behind or write the index
  // file.
  EXPECT_EQ(record_count(), 0u);
  EXPECT_EQ(fixture.fs.writes, 0);
}

TEST_F(ExternalRegistration, AFileSwappedAfterItsOpenIsRefused) {
  // Renaming over the screenshot replaces the file behind the name in one step. The path still
  // exists and is still a regular file, but it is no longer the one that was opened.
  fixture.after_external_open = [&] {
    const fs::path other = desktop() / "other.png";
    std::ofstream(other) << "another";
    fs::rename(other, shot());
  };
  auto registered = store().register_external_blocking(shot().string(), kShotTime);
  ASSERT_FALSE(registered.has_value());
  EXPECT_EQ(registered.error().kind, ErrorKind::ChangedDuringRegistration);
  // This kind has no payload, so the message is the bare name without parentheses.
  EXPECT_EQ(registered.error().message(), "ChangedDuringRegistration");
  EXPECT_EQ(record_count(), 0u);
}

TEST_F(ExternalRegistration, TheSameShotFindsItsRecordAndAnotherTimeMakesANewOne) {
  const RegisteredExternal first = register_shot();
  // Appends six bytes, taking the file from 10 to 16. The temporary stream closes at the end of
  // the statement, so the bytes are in the file before the next registration looks at it.
  std::ofstream(shot(), std::ios::app) << " grown";
  const RegisteredExternal again = register_shot();
  EXPECT_EQ(again.id, first.id);
  // The record is shared but the claim is not: every registration gets a token of its own, even
  // when it finds an existing record.
  EXPECT_NE(again.token, first.token);
  EXPECT_EQ(again.byte_size, first.byte_size + 6);
  store().with_index([&](const auto& records) {
    // Guards the indexing below. A fatal assertion leaves only this callback, and the test itself
    // goes on.
    ASSERT_EQ(records.size(), 1u);
    // The index holds the canonical path, which differs from the one passed in when a folder above
    // the screenshot is reached through a link.
    EXPECT_EQ(records[0].path, fs::canonical(shot()).string());
    EXPECT_EQ(records[0].created_at, kShotTime);
    EXPECT_EQ(records[0].byte_size, again.byte_size);
    EXPECT_TRUE(records[0].is_external());
  });
  const RegisteredExternal other = register_shot("2026-03-04T05:00:01.000+00:00");
  EXPECT_NE(other.id, first.id);
  EXPECT_EQ(record_count(), 2u);
}

TEST_F(ExternalRegistration, AFailedIndexWriteRecordsNothing) {
  fixture.fs.fail_writes = true;
  auto registered = store().register_external_blocking(shot().string(), kShotTime);
  ASSERT_FALSE(registered.has_value());
  EXPECT_EQ(registered.error().kind, ErrorKind::Persist);
  EXPECT_TRUE(registered.error().message().starts_with("Persist(")) << registered.error().message();
  // The record must be absent from the index in memory too, not just from the file that could not
  // be written.
  EXPECT_EQ(record_count(), 0u);
  // The reserved token stays unused and the next registration works.
  fixture.fs.fail_writes = false;
  const RegisteredExternal next = register_shot();
  // The failed registration used up token 1, and a reserved token is not handed out again, so this
  // one gets 2.
  EXPECT_EQ(next.token, 2u);
  // The id is right, but token 1 was never issued for it, so this rollback has no claim and must
  // leave the record alone.
  EXPECT_EQ(store().rollback_external_registration_blocking(next.id, 1, std::nullopt).value(),
            ExternalRegistrationRollback::Kept);
  EXPECT_TRUE(indexed(next.id));
}

TEST_F(ExternalRegistration, EightCollidingIdDrawsAreTheirOwnError) {
  // Every draw names an id the index already has.
  fixture.random.queued = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  // Takes the first of the nine queued draws and becomes cap-1. The other eight all name cap-1
  // again, which is exactly the number of attempts the next registration makes before it gives up.
  const RegisteredExternal first = register_shot();
  ASSERT_EQ(first.id, "cap-1");
  // The later time matters: with the same one, the existing record would be found and no id would
  // be drawn.
  auto exhausted =
      store().register_external_blocking(shot().string(), "2026-03-04T05:00:01.000+00:00");
  ASSERT_FALSE(exhausted.has_value());
  EXPECT_EQ(exhausted.error().message(), "IdSpaceExhausted(attempts: 8)");
  EXPECT_EQ(record_count(), 1u);
}

TEST_F(ExternalRegistration, ARecordLeftByAnEarlierRunIsNeverRemovedByARollback) {
  // Same canonical path, time and size as the screenshot, so the registration below matches this
  // record. The store has to be opened again to read it.
  fixture.write_index(testing::record_json("cap-77", fs::canonical(shot()).string(), kShotTime,
                                           "External", false, false, 10));
  fixture.open();
  const RegisteredExternal registered = register_shot();
  EXPECT_EQ(registered.id, "cap-77");
  EXPECT_EQ(fixture.fs.writes, 0);  // the size did not change
  // The token is valid, yet the record stays, because this registration found it and did not
  // create it.
  EXPECT_EQ(
      store()
          .rollback_external_registration_blocking(registered.id, registered.token, std::nullopt)
          .value(),
      ExternalRegistrationRollback::Kept);
  EXPECT_TRUE(indexed("cap-77"));
}

TEST(ExternalRegistrationErrors, TheRenderingNamesTheVariantAndItsPayload) {
  ExternalRegistrationError error;
  error.kind = ErrorKind::Inspect;
  error.io = IoError::of_errno(EACCES);
  EXPECT_EQ(error.message(), "Inspect(Permission denied)");
  error.kind = ErrorKind::CacheRootInspect;
  // The error still holds the EACCES set above; the kind decides which payload is shown. At the
  // end of the test both payloads are set and neither is printed.
  EXPECT_EQ(error.message(), "CacheRootInspect(Permission denied)");
  error.kind = ErrorKind::Interrupted;
  error.interrupted = "the job was dropped before it ran";
  EXPECT_EQ(error.message(), "Interrupted(the job was dropped before it ran)");
  error.kind = ErrorKind::ClaimTokenSpaceExhausted;
  EXPECT_EQ(error.message(), "ClaimTokenSpaceExhausted");
}

TEST_F(ExternalRegistration, FinishBeforeAndAfterAdoptionSettlesOnce) {
  // Finish first: the adoption settles at once and the record stays.
  const RegisteredExternal early = register_shot();
  // True although no adoption has happened yet: the finish is remembered for this Drop, and the
  // adoption that follows answers Settled.
  EXPECT_TRUE(store().finish_external_registration_for_drop(early.id, drop(1)));
  EXPECT_EQ(store().adopt_external_registration(early, drop(1)), AdoptOutcome::Settled);
  EXPECT_FALSE(store().finish_external_registration_for_drop(early.id, drop(1)));
  EXPECT_EQ(store().rollback_external_registration_blocking(early.id, early.token, drop(1)).value(),
            ExternalRegistrationRollback::Kept);
  EXPECT_TRUE(indexed(early.id));

  // Adoption first: the finish settles, a second finish has nothing to do, and a late
  // failed-show resolution is recognised.
  const RegisteredExternal late = register_shot("2026-03-04T05:00:01.000+00:00");
  EXPECT_EQ(store().adopt_external_registration(late, drop(2)), AdoptOutcome::Adopted);
  // Adopting again for the same Drop is harmless and gives the same answer.
  EXPECT_EQ(store().adopt_external_registration(late, drop(2)), AdoptOutcome::Adopted);
  EXPECT_TRUE(store().finish_external_registration_for_drop(late.id, drop(2)));
  EXPECT_FALSE(store().finish_external_registration_for_drop(late.id, drop(2)));
  EXPECT_EQ(store().begin_external_failed_show_resolution(late.id, drop(2)),
            FailedShowResolution::AlreadySettled);
  EXPECT_TRUE(indexed(late.id));
}

TEST_F(ExternalRegistration, OneTokenIsAdoptedByOneDrop) {
  const RegisteredExternal registered = register_shot();
  EXPECT_EQ(store().adopt_external_registration(registered, drop(1)), AdoptOutcome::Adopted);
  EXPECT_EQ(store().adopt_external_registration(registered, drop(2)), AdoptOutcome::Refused);
  RegisteredExternal unknown = registered;
  // Only one token has been issued, so 99 belongs to no registration, even though the id is known.
  unknown.token = 99;
  EXPECT_EQ(store().adopt_external_registration(unknown, drop(3)), AdoptOutcome::Refused);
  unknown.id = "cap-ffff";
  EXPECT_EQ(store().adopt_external_registration(unknown, drop(3)), AdoptOutcome::Refused);
}

TEST_F(ExternalRegistration, RollbackRemovesOnlyTheRecordItsRegistrationCreated) {
  const RegisteredExternal created = register_shot();
  EXPECT_EQ(store()
                .rollback_external_registration_blocking(created.id, created.token, std::nullopt)
                .value(),
            ExternalRegistrationRollback::Removed);
  EXPECT_FALSE(indexed(created.id));
  // Removal concerns the index record alone; the user's file stays where it is.
  EXPECT_TRUE(fs::exists(shot()));
  // A token no longer open changes nothing.
  EXPECT_EQ(store()
                .rollback_external_registration_blocking(created.id, created.token, std::nullopt)
                .value(),
            ExternalRegistrationRollback::Kept);

  // A record that a settled Drop kept is no longer the registration's to remove.
  const RegisteredExternal kept = register_shot();
  ASSERT_EQ(store().adopt_external_registration(kept, drop(1)), AdoptOutcome::Adopted);
  ASSERT_TRUE(store().finish_external_registration_for_drop(kept.id, drop(1)));
  // Finds the kept record and gets a fresh token. That token would allow a removal only if the
  // record were still unsettled, so the rollback below answers Kept.
  const RegisteredExternal later = register_shot();
  EXPECT_EQ(later.id, kept.id);
  EXPECT_EQ(
      store().rollback_external_registration_blocking(later.id, later.token, std::nullopt).value(),
      ExternalRegistrationRollback::Kept);
  EXPECT_TRUE(indexed(kept.id));
  EXPECT_TRUE(fs::exists(shot()));
}

TEST_F(ExternalRegistration, AnAdoptedRollbackBeforeAdoptionAnswersRolledBack) {
  support::BlockingPool pool("registration-test", 1);
  const RegisteredExternal registered = register_shot();
  // No Drop has adopted the registration yet, so nothing is removed. The request is remembered for
  // Drop 4, whose adoption then answers RolledBack, and repeating the rollback removes the record.
  EXPECT_EQ(store().rollback_adopted_external_registration(pool, registered.id, drop(4)).value(),
            ExternalRegistrationRollback::Kept);
  EXPECT_EQ(store().adopt_external_registration(registered, drop(4)), AdoptOutcome::RolledBack);
  EXPECT_EQ(store().rollback_adopted_external_registration(pool, registered.id, drop(4)).value(),
            ExternalRegistrationRollback::Removed);
  EXPECT_FALSE(indexed(registered.id));
}

TEST_F(ExternalRegistration, ARollbackWhilePinnedWaitsForTheRelease) {
  support::BlockingPool pool("registration-test", 1);
  auto registered = store().register_external(pool, shot().string(), kShotTime);
  ASSERT_TRUE(registered.has_value());
  ASSERT_EQ(store().adopt_external_registration(*registered, drop(1)), AdoptOutcome::Adopted);
  ASSERT_EQ(store().pin_active_drop_batch({registered->id}).pinned, 1u);
  // Kept here means postponed: the pin protects the record for now, and the release below carries
  // out the removal within its own call.
  EXPECT_EQ(store().rollback_adopted_external_registration(pool, registered->id, drop(1)).value(),
            ExternalRegistrationRollback::Kept);
  EXPECT_TRUE(indexed(registered->id));

  auto released = store().release_active_drop_batch({registered->id});
  ASSERT_TRUE(released.has_value());
  EXPECT_EQ(released->released, 1u);
  EXPECT_EQ(released->failed_rollbacks, 0u);
  EXPECT_FALSE(indexed(registered->id));
  EXPECT_TRUE(fs::exists(shot()));
}

TEST_F(ExternalRegistration, ADeferredRollbackThatFailsTwiceWaitsForTheNextRelease) {
  const RegisteredExternal registered = register_shot();
  store().pin_active_drop_batch({registered.id});
  ASSERT_EQ(
      store()
          .rollback_external_registration_blocking(registered.id, registered.token, std::nullopt)
          .value(),
      ExternalRegistrationRollback::Kept);
  // The pin never reached the file, so the release writes nothing; both tries of the
  // rollback's write fail.
  fixture.fs.fail_from_write = fixture.fs.writes + 1;
  auto released = store().release_active_drop_batch({registered.id});
  ASSERT_TRUE(released.has_value());
  EXPECT_EQ(released->failed_rollbacks, 1u);
  // Shows there were exactly two tries. With N writes before the release, failures start at write
  // N + 1, and the second try brings the count to N + 2.
  EXPECT_EQ(fixture.fs.writes, fixture.fs.fail_from_write.value() + 1);
  EXPECT_TRUE(indexed(registered.id));

  fixture.fs.fail_from_write.reset();
  released = store().release_active_drop_batch({registered.id});
  ASSERT_TRUE(released.has_value());
  // The first release already took the pin away, so there is nothing left to unpin, but the call
  // still retries the waiting rollback and this time removes the record.
  EXPECT_EQ(released->not_pinned, 1u);
  EXPECT_EQ(released->failed_rollbacks, 0u);
  EXPECT_FALSE(indexed(registered.id));
}

TEST(ExternalClaims, SettlementsAreRememberedUpToTheBound) {
  ExternalRegistrationClaims claims;
  // One more than the 1024 settlements that are kept, so exactly the first is pushed out. Each
  // round needs a new token because a token can be adopted by one Drop only.
  for (std::uint64_t d = 1; d <= 1025; ++d) {
    const std::uint64_t token = claims.reserve_token().value();
    claims.issue("cap-1", token, false);
    ASSERT_EQ(claims.adopt("cap-1", token, d), AdoptOutcome::Adopted);
    ASSERT_TRUE(claims.finish("cap-1", d));
  }
  // The oldest pair is forgotten; the others are still recognised.
  EXPECT_FALSE(claims.settled_pairs.contains({"cap-1", 1}));
  EXPECT_TRUE(claims.settled_pairs.contains({"cap-1", 2}));
  EXPECT_TRUE(claims.settled_pairs.contains({"cap-1", 1025}));

  // The set of settled Drops inside a single claim set has the same bound and also forgets its
  // oldest entry first.
  ExternalClaimSet set;
  for (std::uint64_t d = 1; d <= 1025; ++d) set.settled_drops.insert(d);
  EXPECT_FALSE(set.settled_drops.contains(1));
  EXPECT_TRUE(set.settled_drops.contains(2));

  // With the last token at the maximum, reserving must fail rather than wrap around and hand out
  // numbers that were already used.
  claims.last_token = std::numeric_limits<std::uint64_t>::max();
  EXPECT_FALSE(claims.reserve_token().has_value());
}

}  // namespace
}  // namespace tarnwick::capture_store
