/*
 * Checks that the three consent names survive a round trip and that other JSON is refused with the
 * path of the setting.
 */
#include "core/model/telemetry/telemetry_consent.hpp"

#include <gtest/gtest.h>

#include "support/json_parse.hpp"

namespace tarnwick::core {
namespace {

// The parse result is dereferenced unchecked, so the text must be valid JSON, even in the refusal
// cases.
support::JsonResult<TelemetryConsent> read(std::string_view text) {
  return read_telemetry_consent(*support::parse_json(text), "$.telemetryConsent");
}

TEST(TelemetryConsent, ReadsBackWhatItWrites) {
  for (TelemetryConsent consent :
       {TelemetryConsent::Undecided, TelemetryConsent::Declined, TelemetryConsent::Granted}) {
    auto read_back = read_telemetry_consent(to_json(consent), "$");
    ASSERT_TRUE(read_back) << json_name(consent);
    EXPECT_EQ(*read_back, consent);
  }
  EXPECT_EQ(to_json(TelemetryConsent::Granted), "granted");
}

TEST(TelemetryConsent, RefusesEverythingElse) {
  // These cover wrong case, unknown and empty text, and other JSON types. The number 2 is
  // Granted's position in the enum and is still refused, as is the object form.
  for (std::string_view bad :
       {R"("Granted")", R"("yes")", R"("")", "true", "2", "null", R"({"granted":null})", "[]"}) {
    auto result = read(bad);
    ASSERT_FALSE(result) << bad;
    EXPECT_EQ(result.error().path, "$.telemetryConsent") << bad;
  }
  // Position zero means the message starts with this text; more may follow it.
  EXPECT_EQ(read(R"("yes")").error().message.find("unknown variant `yes`"), 0u);
}

}  // namespace
}  // namespace tarnwick::core
