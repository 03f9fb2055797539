/*
 * Drives LogSink through handle_line and checks what can be seen from outside: the stored file,
 * its permissions, the written count and the text on the echo descriptor. The sink tests build
 * their own SinkFixture, so no folder or clock carries over from one to the next. Expected stamps
 * and file names follow from kFirst, the first time the clock gives out; a change to it must be
 * matched in the literal strings. The last test checks the stamp and name functions on their own.
 */
#include "src/diagnostic_log/log_sink.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/test_folder.hpp"

namespace tarnwick::diagnostic_log {
namespace {

using core::DiagnosticLogLevel;
using std::chrono::system_clock;
using namespace std::chrono_literals;

constexpr auto kOn = DiagnosticLogLevel::Standard;
constexpr auto kOff = DiagnosticLogLevel::Off;

// 2026-03-01T09:15:02.123Z
const system_clock::time_point kFirst = system_clock::from_time_t(1772356502) + 123ms;

// A file that cannot be opened reads as an empty string, so a comparison with "" alone does not
// prove that the file exists.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// A closing line feed adds no empty entry: "a\nb\n" gives two lines, so the size is the number of
// stored lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// A sink over a folder of its own, a clock that moves one second per line, and the
// echo target as a file the test reads.
struct SinkFixture {
  // Must stay the first member: `dir` and `echo` are initialised from its path, and members are
  // initialised in the order of their declaration.
  support::TestFolder folder;
  std::filesystem::path dir = folder.path() / "cache" / "diagnostic-logs";
  support::UniqueFd echo{
      ::open((folder.path() / "echo").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
  system_clock::time_point next = kFirst;

  LogSink sink(std::uint64_t budget = kLogBudget) {
    // The clock captures `this`, so the fixture must outlive the sink and stay where it is.
    // std::exchange returns the old value while advancing `next`, so the first reading is exactly
    // kFirst.
    return LogSink(
        dir, "/home/ann", echo.get(), [this] { return std::exchange(next, next + 1s); }, budget);
  }
  std::filesystem::path log_file() const { return dir / "tarnwick-20260301T091502Z.log"; }
  std::string echoed() const { return read_file(folder.path() / "echo"); }
};

TEST(LogSink, StoresStampedRedactedLinesInAPrivateFileNamedAfterTheFirstLine) {
  SinkFixture f;
  LogSink sink = f.sink();
  // Both carriage returns at the end are dropped, the home folder becomes ~ and the image's name
  // is replaced.
  sink.handle_line("open /home/ann/a.png\r\r", false, kOn);
  // The lone 0xFF is not valid UTF-8 and is stored as the three bytes of U+FFFD. The stamp one
  // second after the first shows that the clock was read once for the first line, although that
  // line also named the file.
  sink.handle_line("bad \xff byte", false, kOn);
  EXPECT_EQ(read_file(f.log_file()),
            "2026-03-01T09:15:02.123Z open ~/<image>\n"
            "2026-03-01T09:15:03.123Z bad \xef\xbf\xbd byte\n");
  struct stat info {};
  ASSERT_EQ(::stat(f.log_file().c_str(), &info), 0);
  // The mask removes the file type bits, which st_mode holds beside the permissions.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(f.dir.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(f.echoed(), "");
}

TEST(LogSink, OffCreatesNothingAndSwitchingBackContinuesTheSameFile) {
  SinkFixture f;
  LogSink sink = f.sink();
  sink.handle_line("before", false, kOff);
  EXPECT_FALSE(std::filesystem::exists(f.dir));
  sink.handle_line("first", false, kOn);
  const std::uint64_t written = sink.written();
  sink.handle_line("while off", false, kOff);
  // A line handled while off must not count against the budget either.
  EXPECT_EQ(sink.written(), written);
  sink.handle_line("back", false, kOn);
  const auto lines = lines_of(read_file(f.log_file()));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "2026-03-01T09:15:02.123Z first");
  // Skips the 24-byte stamp and the blank. The time itself is not checked, so the test does not
  // depend on whether a line handled while off reads the clock.
  EXPECT_EQ(lines[1].substr(25), "back");
  EXPECT_EQ(std::filesystem::file_size(f.log_file()), sink.written());
  // One entry in the folder means that switching back on opened no second file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.dir), {}), 1);
}

TEST(LogSink, StoresTheLimitLineInsteadOfALineThatWouldLeaveNoRoom) {
  SinkFixture f;
  // Each stored line is the 24-byte stamp, a blank and the text, plus its line feed.
  const std::string limit_line =
      "tarnwick: diagnostic log limit reached; later lines are not kept.";
  const std::uint64_t limit_bytes = 25 + limit_line.size() + 1;
  const std::uint64_t budget = 3 * 35 + limit_bytes;  // three 35-byte lines and the limit
  LogSink sink = f.sink(budget);
  const std::string nine(9, 'x');  // 25 + 9 + 1 = 35 bytes stored
  // The third line just fits: 70 bytes stored + 35 + 91 for the limit line = 196, the whole
  // budget. The fourth would need 231, so the limit line takes its place, and the fifth leaves no
  // trace.
  for (int i = 0; i < 5; ++i) sink.handle_line(nine, false, kOn);
  const auto lines = lines_of(read_file(f.log_file()));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3].substr(25), limit_line);
  EXPECT_EQ(std::filesystem::file_size(f.log_file()), budget);
  EXPECT_EQ(f.echoed(), "");
}

TEST(LogSink, NeverPassesTheRealBudget) {
  SinkFixture f;
  LogSink sink = f.sink();
  const std::string line(2000, 'y');  // stored as 1024 bytes and a line feed
  // Offers 6000 * 1025 = 6,150,000 bytes. This has to stay above kLogBudget, or the limit line
  // looked for below would never be written.
  for (int i = 0; i < 6000; ++i) sink.handle_line(line, false, kOn);
  const auto size = std::filesystem::file_size(f.log_file());
  EXPECT_LE(size, kLogBudget);
  // A line is refused only when it and the limit line no longer fit together, so less than one
  // stored line of 1025 bytes should stay unused; the bound allows two.
  EXPECT_GT(size, kLogBudget - 2 * 1025);
  EXPECT_NE(read_file(f.log_file()).rfind("limit reached; later lines are not kept.\n"),
            std::string::npos);
}

TEST(LogSink, FileProblemsStopStoringAndAreSaidOnceOnTheEchoTarget) {
  struct Case {
    const char* why;
    void (*prepare)(const SinkFixture& f);
  };
  const Case cases[] = {
      {"a plain file named diagnostic-logs",
       [](const SinkFixture& f) {
         // The fixture only names the path, so the parent has to be made before something can be
         // put in the folder's place.
         std::filesystem::create_directories(f.dir.parent_path());
         std::ofstream(f.dir) << "x";
       }},
      {"a link in place of the folder",
       [](const SinkFixture& f) {
         std::filesystem::create_directories(f.dir.parent_path());
         std::filesystem::create_directory(f.folder.path() / "elsewhere");
         // The link leads to a real, writable folder, so storing would succeed if the link were
         // followed.
         std::filesystem::create_directory_symlink(f.folder.path() / "elsewhere", f.dir);
       }},
      {"a file of the same name from a run in the same second",
       [](const SinkFixture& f) {
         // The name has whole seconds only and the fixture's clock starts at kFirst, so the sink
         // is bound to pick this same name.
         std::filesystem::create_directories(f.dir);
         std::ofstream(f.log_file()) << "earlier run\n";
       }},
  };
  for (const Case& c : cases) {
    SinkFixture f;
    c.prepare(f);
    LogSink sink = f.sink();
    sink.handle_line("one", false, kOn);
    sink.handle_line("two", false, kOn);
    // Two lines were handled but the message is expected once, so the sink has to remember that it
    // gave up.
    EXPECT_EQ(f.echoed(), "tarnwick: the diagnostic log could not write its file; stderr only\n")
        << c.why;
    // Nothing was written through the link.
    const auto elsewhere = f.folder.path() / "elsewhere";
    // Only the link case creates this folder; in the others its absence is the expected state.
    EXPECT_TRUE(!std::filesystem::exists(elsewhere) || std::filesystem::is_empty(elsewhere))
        << c.why;
  }
  // The earlier run's file is left as it was.
  SinkFixture f;
  std::filesystem::create_directories(f.dir);
  std::ofstream(f.log_file()) << "earlier run\n";
  f.sink().handle_line("one", false, kOn);
  EXPECT_EQ(read_file(f.log_file()), "earlier run\n");
}

TEST(LogSink, AnInternalFailureStopsStoringSaysSoOnceAndThrowsNothing) {
  SinkFixture f;
  // Declared before the sink because the clock refers to it.
  int calls = 0;
  LogSink sink(f.dir, "", f.echo.get(), [&]() -> system_clock::time_point {
    // With one clock reading per stored line, the second call belongs to "lost", after "kept" has
    // reached the file.
    if (++calls == 2) throw std::runtime_error("clock broke");
    return kFirst;
  });
  sink.handle_line("kept", false, kOn);
  EXPECT_NO_THROW(sink.handle_line("lost", false, kOn));
  // The clock would work again on a third call, so only the remembered stop keeps this line out of
  // the file.
  sink.handle_line("after", false, kOn);
  EXPECT_EQ(read_file(f.log_file()), "2026-03-01T09:15:02.123Z kept\n");
  EXPECT_EQ(f.echoed(),
            "tarnwick: the diagnostic log stopped after an internal error; stderr only\n");
}

TEST(LogStamps, AreUtcWithMillisecondsAndZ) {
  EXPECT_EQ(utc_stamp(kFirst), "2026-03-01T09:15:02.123Z");
  // 02.123 s plus 999 ms is 03.122 s: the sum carries into the next second and the name drops the
  // fraction.
  EXPECT_EQ(log_file_name(kFirst + 999ms), "tarnwick-20260301T091503Z.log");
}

}  // namespace
}  // namespace tarnwick::diagnostic_log
