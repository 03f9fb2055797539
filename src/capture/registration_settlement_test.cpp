// Releasing a screenshot registration after a failed show: one retry at most, on a
// scripted rollback and on the real capture store with failing index writes.

#include "src/capture/registration_settlement.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>

#include "src/capture_store/store_fixture.hpp"

namespace tarnwick::capture::pipeline {
namespace {

using capture_store::CaptureExportError;
using capture_store::ExternalRegistrationRollback;

// Sets the kind alone, which is all the table test compares in an error.
RegistrationSettlement failed(CaptureExportError::Kind kind) {
  CaptureExportError error;
  error.kind = kind;
  return support::unexpected(error);
}

TEST(RegistrationSettlement, RetriesOneFailureOnlyAndHandsBackTheLast) {
  using Kind = CaptureExportError::Kind;
  struct Case {
    const char* what;
    std::deque<RegistrationSettlement> answers;
    int calls;
    std::optional<ExternalRegistrationRollback> result;  // none: the last failure
    // Read only when result is none, so the rows that succeed leave it at its default.
    Kind failure = Kind::Persist;
  };
  // Not const, because the scripted rollback pops answers off each row's queue.
  Case cases[] = {
      {"first succeeds",
       {ExternalRegistrationRollback::Removed},
       1,
       ExternalRegistrationRollback::Removed},
      {"interrupted, then kept",
       {failed(Kind::Interrupted), ExternalRegistrationRollback::Kept},
       2,
       ExternalRegistrationRollback::Kept},
      {"two failures",
       {failed(Kind::Interrupted), failed(Kind::Persist)},
       2,
       std::nullopt,
       Kind::Persist},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    int calls = 0;
    RegistrationSettlement result = settle_with_one_retry([&] {
      ++calls;
      RegistrationSettlement answer = c.answers.front();
      // The last answer stays queued, so a surplus call would get it again and show up as a wrong
      // count instead of reading an empty deque. In the third row, call 1 pops Interrupted and
      // call 2 returns Persist.
      if (c.answers.size() > 1) c.answers.pop_front();
      return answer;
    });
    EXPECT_EQ(calls, c.calls);
    if (c.result) {
      ASSERT_TRUE(result.has_value());
      EXPECT_EQ(result.value(), *c.result);
    } else {
      ASSERT_FALSE(result.has_value());
      // The two-failure row uses different kinds, so handing back the first failure would not
      // pass.
      EXPECT_EQ(result.error().kind, c.failure);
    }
  }
}

// Starts each test with a screenshot registered in the store and adopted by Drop 3, so the tests
// must settle with that same drop id for the adoption to apply.
class RegistrationSettlementOnStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // The temporary stream closes at the end of this statement, so the contents are written out
    // before the file is registered.
    std::ofstream(fixture.root() / "Screenshot.png") << "screenshot";
    fixture.open();
    auto registered = fixture.store().register_external_blocking(
        (fixture.root() / "Screenshot.png").string(), "2026-03-04T05:00:00.000+00:00");
    ASSERT_TRUE(registered.has_value()) << registered.error().message();
    shot = *registered;
    ASSERT_EQ(fixture.store().adopt_external_registration(shot, core::DropId{3}),
              capture_store::AdoptOutcome::Adopted);
  }

  // Looks the id up in the store's index, so the tests check the effect on the records as well as
  // the returned value.
  bool indexed() {
    return fixture.store().with_index([&](const auto& records) {
      for (const auto& record : records)
        if (record.id == shot.id) return true;
      return false;
    });
  }

  capture_store::testing::StoreFixture fixture;
  capture_store::RegisteredExternal shot;
  support::BlockingPool pool{"settlement-test", 1};
};

TEST_F(RegistrationSettlementOnStore, TheAdoptedRegistrationIsRemoved) {
  auto result =
      settle_registration_after_failed_show(fixture.store(), pool, shot.id, core::DropId{3});
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_EQ(result.value(), ExternalRegistrationRollback::Removed);
  EXPECT_FALSE(indexed());
}

TEST_F(RegistrationSettlementOnStore, AFailedIndexWriteIsTriedOnceMore) {
  // Switched on only after SetUp, whose registration and adoption have to succeed.
  fixture.fs.fail_writes = true;
  // The hook turns failing off from within the first failed write, so the second try meets a
  // working index. Without the retry the result would be an error.
  fixture.fs.during_failed_write = [this] { fixture.fs.fail_writes = false; };
  auto result =
      settle_registration_after_failed_show(fixture.store(), pool, shot.id, core::DropId{3});
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_EQ(result.value(), ExternalRegistrationRollback::Removed);
  EXPECT_FALSE(indexed());
}

TEST_F(RegistrationSettlementOnStore, TwoFailedIndexWritesHandBackTheFailure) {
  // No hook is set here, so the flag stays on through both tries.
  fixture.fs.fail_writes = true;
  // Taken after SetUp, so the difference below counts only the settlement's own writes.
  const int writes_before = fixture.fs.writes;
  auto result =
      settle_registration_after_failed_show(fixture.store(), pool, shot.id, core::DropId{3});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, CaptureExportError::Kind::Persist);
  EXPECT_EQ(fixture.fs.writes - writes_before, 2);  // one retry, no more
  // The record is still listed after both failures, so a failed rollback does not lose the
  // registration.
  EXPECT_TRUE(indexed());
}

}  // namespace
}  // namespace tarnwick::capture::pipeline
