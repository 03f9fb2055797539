/*
 * Checks parsing with accepted texts up to the largest value of each field, then with pairs in
 * which one text is bad and the other good.
 */
#include "core/model/sessions/server_instance_id.hpp"

#include <gtest/gtest.h>

namespace tarnwick::core {
namespace {

TEST(ServerInstanceId, ParsesTrimmedDecimals) {
  auto id = ServerInstanceId::parse(" 123 ", "+456");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->pid, 123u);
  EXPECT_EQ(id->start, 456u);

  // The text starts with a no-break space, so trimming must cover more than ASCII.
  id = ServerInstanceId::parse("\u00a04294967295\t", "18446744073709551615");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->pid, 4294967295u);
  EXPECT_EQ(id->start, 18446744073709551615u);
}

TEST(ServerInstanceId, RefusesAnythingButAnUnsignedDecimal) {
  struct Case {
    const char* pid;
    const char* start;
  };
  // Two entries lie one above their field's limit. "1 2" shows that inner spaces are not dropped,
  // and "-0" that a minus is refused even for zero.
  const Case cases[] = {
      {"-1", "1"}, {"", "1"},    {"+", "1"},   {"4294967296", "1"},           {"12", "4a"},
      {"12", ""},  {"++1", "1"}, {"1 2", "1"}, {"1", "18446744073709551616"}, {"0x10", "1"},
      {"1", "-0"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(ServerInstanceId::parse(c.pid, c.start)) << c.pid << " / " << c.start;
  }
}

}  // namespace
}  // namespace tarnwick::core
