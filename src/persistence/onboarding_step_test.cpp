/*
 * Checks how a report's content maps to a step, what recording writes, and how the two combine.
 * Reports are mostly written as raw text, so damaged and foreign forms can be tried as well as
 * those that recording produces.
 */
#include "src/persistence/onboarding_step.hpp"

#include <gtest/gtest.h>

#include "src/persistence/test_data_dir.hpp"

namespace tarnwick::persistence {
namespace {

using testing::TestDataDir;
constexpr std::string_view kReport = "first-run-report.json";

TEST(OnboardingStepTest, ReadsTheStepFromTheReport) {
  // The versions 2.0, -2 and "2" are rejected because only an unsigned integer counts. The empty
  // text and the one lacking its closing brace read as 2, not 0, since a file does exist.
  const std::pair<std::string, std::uint8_t> cases[] = {
      {R"({"schemaVersion":2,"acknowledgedAt":"x","step":"consent"})", 1},
      {R"({"schemaVersion":2,"step":"done"})", 3},
      {R"({"schemaVersion":2,"step":"firstDrop"})", 2},
      {R"({"schemaVersion":2,"step":"report"})", 2},  // "report" is never read back as 0
      {R"({"schemaVersion":2,"step":"Done"})", 2},
      {R"({"schemaVersion":2,"step":3})", 2},
      {R"({"schemaVersion":2})", 2},
      {R"({"schemaVersion":1,"step":"consent"})", 3},  // written by an earlier version
      {R"({"schemaVersion":1})", 3},
      {R"({"schemaVersion":3,"step":"done"})", 2},
      {R"({"schemaVersion":2.0,"step":"done"})", 2},
      {R"({"schemaVersion":-2,"step":"done"})", 2},
      {R"({"schemaVersion":"2","step":"done"})", 2},
      {R"({"step":"done"})", 2},
      {R"(["done"])", 2},
      {R"({"schemaVersion":2,"step":"done")", 2},
      {"", 2},
  };
  for (const auto& [content, step] : cases) {
    TestDataDir data;
    data.write(kReport, content);
    EXPECT_EQ(first_run::read_onboarding_step(data.dir()), step) << content;
    // Reading must leave even a damaged report byte for byte as it was.
    EXPECT_EQ(data.read(kReport), content);
  }
}

TEST(OnboardingStepTest, NoReportOrSomethingElseAtItsPathReadsAsZero) {
  TestDataDir data;
  EXPECT_EQ(first_run::read_onboarding_step(data.dir()), 0);
  // A directory exists at the path but is not a regular file, so it reads like a missing report.
  std::filesystem::create_directory(data.file(kReport));
  EXPECT_EQ(first_run::read_onboarding_step(data.dir()), 0);
}

TEST(OnboardingStepTest, RecordsTheStepCompactlyByReplacement) {
  TestDataDir data;
  ASSERT_TRUE(first_run::record_onboarding_step(data.dir(), 1, "2026-03-01T09:15:02.250+01:00"));
  // Comparing the full text fixes the key order and the absence of spaces as well as the values.
  EXPECT_EQ(data.read(kReport),
            R"({"schemaVersion":2,"acknowledgedAt":"2026-03-01T09:15:02.250+01:00",)"
            R"("step":"consent"})");
  EXPECT_TRUE(data.temp_files().empty());

  // Each pair is the step recorded and the step read back; only 0 changes.
  const std::pair<std::uint8_t, std::uint8_t> round_trips[] = {{0, 2}, {1, 1}, {2, 2}, {3, 3}};
  for (const auto& [recorded, read_back] : round_trips) {
    ASSERT_TRUE(first_run::record_onboarding_step(data.dir(), recorded, "t"));
    // Converted to int because a std::uint8_t would be printed as a character.
    EXPECT_EQ(first_run::read_onboarding_step(data.dir()), read_back) << int(recorded);
  }
}

TEST(OnboardingStepTest, AFailedRecordIsReported) {
  TestDataDir data;
  // A file cannot be renamed over a directory, so the failure appears at the final step of the
  // replacement.
  std::filesystem::create_directories(data.file(kReport) / "inner");
  auto recorded = first_run::record_onboarding_step(data.dir(), 3, "t");
  ASSERT_FALSE(recorded);
  EXPECT_EQ(recorded.error().operation, StorageOperation::Rename);
  EXPECT_EQ(recorded.error().file_name, kReport);
}

}  // namespace
}  // namespace tarnwick::persistence
