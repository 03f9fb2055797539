/*
 * Runs the pump between two real pipes and compares the echoed bytes and the stepped lines with
 * the input. A writer thread and an echo reader thread work beside the pump, which runs on the
 * test's own thread, so a full pipe cannot block the run for good.
 */
#include "src/diagnostic_log/pump.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace tarnwick::diagnostic_log {
namespace {

struct Stepped {
  std::string bytes;
  bool truncated;
  bool operator==(const Stepped&) const = default;
};

struct PumpRun {
  std::vector<Stepped> lines;
  std::string echoed;
};

// Feeds `input` through a pipe while pumping it, echoing into a second pipe.
PumpRun run_pump(const std::string& input) {
  int source[2], echo[2];
  EXPECT_EQ(::pipe2(source, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(echo, O_CLOEXEC), 0);
  PumpRun run;
  std::thread echo_reader([&] {
    char buffer[4096];
    for (ssize_t got; (got = ::read(echo[0], buffer, sizeof buffer)) > 0;) {
      run.echoed.append(buffer, static_cast<std::size_t>(got));
    }
  });
  std::thread writer([&] {
    std::string_view rest = input;
    while (!rest.empty()) {
      const ssize_t put = ::write(source[1], rest.data(), rest.size());
      if (put <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(put));
    }
    ::close(source[1]);
  });
  // The pump owns the read end and closes it. The step copies the bytes because the view does not
  // outlive the call.
  pump(support::UniqueFd(source[0]), echo[1], [&](std::string_view bytes, bool truncated) {
    run.lines.push_back({std::string(bytes), truncated});
  });
  // The echo pipe's write end has to be closed before the echo reader is joined, since that thread
  // ends only at end of file. `run.echoed` is complete after the join.
  writer.join();
  ::close(echo[1]);
  echo_reader.join();
  ::close(echo[0]);
  return run;
}

TEST(Pump, EchoesEveryByteAndStepsEachLine) {
  struct Case {
    const char* why;
    std::string input;
    std::vector<Stepped> lines;
  };
  const std::string long_line(10'000, 'x');
  // The first line takes 8191 bytes with its line feed, so a full 8192-byte read ends right after
  // "b" and leaves its line feed to the next read.
  const std::string across_reads = std::string(8190, 'a') + "\nb\n";
  const Case cases[] = {
      {"lines without their line feeds; a carriage return is the step's to drop",
       "one\r\ntwo\n\n",
       {{"one\r", false}, {"two", false}, {"", false}}},
      {"a last line without a line feed", "done\npartial", {{"done", false}, {"partial", false}}},
      {"a 10,000-byte line is its first 4096 bytes, marked; the next line is whole",
       long_line + "\nnext\n",
       {{std::string(4096, 'x'), true}, {"next", false}}},
      {"a line split across two reads",
       across_reads,
       {{std::string(4096, 'a'), true}, {"b", false}}},
      {"bytes that are not UTF-8 pass unchanged", "\xff\xfe\n", {{"\xff\xfe", false}}},
  };
  for (const Case& c : cases) {
    const PumpRun run = run_pump(c.input);
    EXPECT_EQ(run.echoed, c.input) << c.why;
    EXPECT_EQ(run.lines, c.lines) << c.why;
  }
}

}  // namespace
}  // namespace tarnwick::diagnostic_log
