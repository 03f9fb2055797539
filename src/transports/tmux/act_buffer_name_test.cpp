// The name of a paste act's buffer: made from the run and the token, and read back.
#include "src/transports/tmux/act_buffer_name.hpp"

#include <gtest/gtest.h>

#include <cstdint>

#include "src/transports/tmux/pane_injector.hpp"

namespace tarnwick::transports::tmux {
namespace {

constexpr platform::ProcessStart kNamingRun{4711, 900, 4026531836};
constexpr platform::ProcessStart kUnknownNamespace{4711, 900, std::nullopt};

TEST(ActBufferName, NamesTheRunAndTheTokenAndReadsBackOnlyWhatItMakes) {
  EXPECT_EQ(act_buffer_name(kNamingRun, 42), "tarnwick-4711-900-4026531836-port-request-42");
  EXPECT_EQ(act_buffer_run("tarnwick-4711-900-4026531836-port-request-42"), kNamingRun);
  // A run that could not read its namespace, and runs before the namespace was named.
  EXPECT_EQ(act_buffer_name(kUnknownNamespace, 42), "tarnwick-4711-900-port-request-42");
  EXPECT_EQ(act_buffer_run("tarnwick-4711-900-port-request-42"), kUnknownNamespace);
  // The longest name there can be with the namespace is still one the paste accepts.
  const platform::ProcessStart largest{4'194'304, 1'844'674'407'370, UINT32_MAX};
  const std::string longest = act_buffer_name(largest, 999'999'999'999'999'999);
  EXPECT_EQ(longest.size(), 73u);
  EXPECT_TRUE(is_generated_buffer_name(longest));
  EXPECT_EQ(act_buffer_run(longest), largest);
  // Past that the namespace is left out, so that the paste still accepts the name.
  const platform::ProcessStart past{4'194'304, UINT64_MAX, UINT32_MAX};
  const std::string without = act_buffer_name(past, UINT64_MAX);
  EXPECT_EQ(without.size(), 71u);
  EXPECT_TRUE(is_generated_buffer_name(without));
  EXPECT_EQ(act_buffer_run(without), (platform::ProcessStart{4'194'304, UINT64_MAX, std::nullopt}));
  struct Case {
    const char* why;
    std::string name;
  };
  const Case not_a_runs[] = {
      {"a release that named no run", "tarnwick-port-request-7"},
      {"the user's buffer", "buffer0"},
      {"another name of Tarnwick's", "tarnwick-note"},
      {"no token", "tarnwick-4711-900-port-request-"},
      {"a token with more after it", "tarnwick-4711-900-port-request-9x"},
      {"no start", "tarnwick-4711-port-request-9"},
      {"a leading zero is not how a run spells its pid", "tarnwick-04711-900-port-request-9"},
      {"a pid past 32 bits", "tarnwick-4294967296-900-port-request-9"},
      {"upper case", "TARNWICK-4711-900-PORT-REQUEST-9"},
      {"an empty namespace", "tarnwick-4711-900--port-request-9"},
      {"a namespace with a leading zero", "tarnwick-4711-900-04026531836-port-request-9"},
      {"a fourth number", "tarnwick-4711-900-4026531836-5-port-request-9"},
  };
  for (const Case& c : not_a_runs) EXPECT_EQ(act_buffer_run(c.name), std::nullopt) << c.why;
}

}  // namespace
}  // namespace tarnwick::transports::tmux
