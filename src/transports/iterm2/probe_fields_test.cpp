// Which session an iTerm2 key names, how the probe program's reply is read, and the
// pane line the reply becomes for the core's pane probe.
#include "src/transports/iterm2/probe_fields.hpp"

#include <gtest/gtest.h>

#include "platform/fake_process_info.hpp"
#include "src/transports/iterm2/session_guid.hpp"

namespace tarnwick::transports::iterm2 {
namespace {

// The separator stands as a string of its own because a hex escape takes in every hex digit that
// follows: "\x1f0" would not be read as a separator and a "0".
const std::string kSep = "\x1f";

// A running process table with one shell, pid 500.
std::shared_ptr<platform::FakeProcessTable> table_with_one_shell() {
  // The start time matters as much as the pid, since iterm2_probe_line calls a process running
  // only when its start time can be read. Any other pid, such as 501, counts as exited.
  auto table = std::make_shared<platform::FakeProcessTable>();
  platform::ProcessRecord zsh;
  zsh.pid = 500;
  zsh.name = "zsh";
  zsh.start_time = 1700000000;
  table->set(zsh);
  return table;
}

// What the core reads from a living session's line.
core::PaneObservation observed(std::string pane, std::string command, std::string tty,
                               std::uint32_t pid) {
  // The members not set here keep their defaults, so comparing with this value also checks that
  // the reading claims nothing more about a living session.
  core::PaneObservation observation;
  observation.pane_id = std::move(pane);
  observation.current_command = std::move(command);
  observation.tty = std::move(tty);
  observation.session_attached = 1;
  observation.pane_pid = pid;
  return observation;
}

// One key and the GUID expected from it; nullopt means that the key must be refused.
struct GuidCase {
  core::Transport transport;
  std::string id;
  std::optional<std::string> guid;
};

TEST(GuidOf, TakesEverythingAfterTheContainer) {
  const GuidCase cases[] = {
      {core::Transport::Iterm2, "iterm2:w0t1:ABC-123", "ABC-123"},
      {core::Transport::Iterm2, "iterm2:unknown:ABC", "ABC"},
      // Only the first colon after the prefix ends the container.
      {core::Transport::Iterm2, "iterm2:w0t1:A:B", "A:B"},
      {core::Transport::Iterm2, "iterm2:ABC", std::nullopt},    // no container
      {core::Transport::Iterm2, "iterm2:x:", std::nullopt},     // an empty GUID
      {core::Transport::Iterm2, "tmux:x:ABC", std::nullopt},    // another prefix
      {core::Transport::Iterm2, "ITERM2:x:ABC", std::nullopt},  // the prefix is exact
      // Another transport's key never names an iTerm2 session, whatever its id.
      {core::Transport::AppleTerminal, "iterm2:x:ABC", std::nullopt},
  };
  for (const auto& c : cases) {
    // The id is printed on failure to show which row broke. The key's last value is 1 in every
    // row, so only the transport and the id vary.
    EXPECT_EQ(guid_of(core::SessionKey{c.transport, c.id, 1}), c.guid) << c.id;
  }
}

// One reply and the fields expected from it for session "G"; nullopt means that the whole reply is
// refused, not just one field.
struct ReplyCase {
  std::string why;
  std::string reply;
  std::optional<Iterm2ProbeFields> fields;
};

TEST(ParseIterm2ProbeFields, NeedsFiveFieldsNamingTheSession) {
  // The resolver finds pid 4242 for /dev/ttys003 only.
  std::vector<std::string> asked;
  // Each question is noted before it is answered, so a tty that finds no pid is recorded too. The
  // noted text also shows that the blanks around the tty were trimmed.
  const PidOnTty pid_on_tty = [&](std::string_view tty) -> std::optional<std::uint32_t> {
    asked.emplace_back(tty);
    if (tty == "/dev/ttys003") return 4242;
    return std::nullopt;
  };
  // The separators decide the count, even where fields are empty: the "four fields" reply holds
  // three separators, and the "six fields" reply holds five, the last one adding an empty sixth
  // field.
  const ReplyCase cases[] = {
      {"a pid given is kept as received",
       "G" + kSep + "" + kSep + "/dev/ttys003" + kSep + "zsh" + kSep + " 77 ",
       Iterm2ProbeFields{"", "/dev/ttys003", "zsh", " 77 "}},
      {"a blank pid is found on the trimmed tty",
       "G" + kSep + "0" + kSep + " /dev/ttys003 " + kSep + "" + kSep + " ",
       Iterm2ProbeFields{"0", " /dev/ttys003 ", "", "4242"}},
      {"a pid not found stays as received",
       "G" + kSep + "" + kSep + "/dev/ttys009" + kSep + "" + kSep + "",
       Iterm2ProbeFields{"", "/dev/ttys009", "", ""}},
      {"four fields", "G" + kSep + "" + kSep + "/dev/ttys003" + kSep + "", std::nullopt},
      {"six fields", "G" + kSep + "" + kSep + "/dev/ttys003" + kSep + "" + kSep + "" + kSep,
       std::nullopt},
      {"another session first", "H" + kSep + "" + kSep + "/dev/ttys003" + kSep + "" + kSep + "",
       std::nullopt},
      {"the GUID compared byte for byte",
       " G" + kSep + "" + kSep + "/dev/ttys003" + kSep + "" + kSep + "", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    // The session asked for is "G" in every row, so "H" and " G" fail on the first field although
    // both replies have the right number of fields.
    EXPECT_EQ(parse_iterm2_probe_fields("G", c.reply, pid_on_tty), c.fields) << c.why;
  }
  // The resolver ran only for the replies that were read and had no pid.
  EXPECT_EQ(asked, (std::vector<std::string>{"/dev/ttys003", "/dev/ttys009"}));
}

// The probe fields and the exact line they must give, line feed included; nullopt means that no
// line is made.
struct LineCase {
  std::string why;
  Iterm2ProbeFields fields;
  std::optional<std::string> line;
};

TEST(Iterm2ProbeLine, FillsTheAliveOrDeadColumn) {
  // One reader serves every row, and its table holds pid 500 alone, so the rows choose alive or
  // exited by the pid they name.
  platform::FakeProcessInfo processes(table_with_one_shell());
  // Writes the expected line by joining the twelve fields with "|" and ending it with a line feed.
  // Empty fields still get their separator, so a dead row without a pid ends in "|" before the
  // line feed.
  auto line = [](std::vector<std::string> fields) {
    std::string text;
    for (std::size_t i = 0; i < fields.size(); ++i) text += (i ? "|" : "") + fields[i];
    return text + "\n";
  };
  // The dead flag and the pid are varied against each other: either one can make the session dead,
  // and only a valid running pid without the flag makes it alive. The last row's 4294967296 is 2
  // to the power 32, one more than an unsigned 32-bit number can hold, so it counts as no pid.
  const LineCase cases[] = {
      {"a running pid is alive",
       {"", "/dev/ttys003", "zsh", "500"},
       line({"G", "0", "0", "zsh", "1", "0", "0", "0", "0", "0", "/dev/ttys003", "500"})},
      {"one leading plus and blanks around the pid are read",
       {" ", "/dev/ttys003", "zsh", " +500 "},
       line({"G", "0", "0", "zsh", "1", "0", "0", "0", "0", "0", "/dev/ttys003", "500"})},
      {"a pid whose process has exited is dead",
       {"", "/dev/ttys003", "zsh", "501"},
       line({"G", "1", "", "zsh", "", "", "", "", "", "", "/dev/ttys003", "501"})},
      {"the dead flag without a pid is dead with no pid",
       {" 1 ", "/dev/ttys003", "", ""},
       line({"G", "1", "", "", "", "", "", "", "", "", "/dev/ttys003", ""})},
      {"the dead flag wins over a running pid",
       {"1", "/dev/ttys003", "zsh", "500"},
       line({"G", "1", "", "zsh", "", "", "", "", "", "", "/dev/ttys003", "500"})},
      {"no pid and not dead observes nothing", {"", "/dev/ttys003", "zsh", ""}, std::nullopt},
      {"pid 0 is no pid", {"0", "/dev/ttys003", "zsh", "0"}, std::nullopt},
      {"a pid that is not a number is no pid", {"", "/dev/ttys003", "zsh", "12a"}, std::nullopt},
      {"a pid past 32 bits is no pid", {"", "", "", "4294967296"}, std::nullopt},
  };
  for (const auto& c : cases) {
    // The comparison covers the optional as well, so a line made where none is expected fails the
    // row.
    EXPECT_EQ(iterm2_probe_line("G", c.fields, processes), c.line) << c.why;
  }
}

// Follows the three outcomes through to the core's reading: a living session gives an observation,
// an exited one an invalid reading, and one with nothing observed an unavailable reading.
TEST(Iterm2ProbeReading, IsWhatThePaneProbeReadsFromTheLine) {
  platform::FakeProcessInfo processes(table_with_one_shell());

  const core::ProbeReading alive =
      iterm2_probe_reading("G", {"", "/dev/ttys003", "zsh", "500"}, processes);
  // A reading without an observation must stop the test here, before the pointer is followed on
  // the next line.
  ASSERT_NE(alive.observation(), nullptr);
  EXPECT_EQ(*alive.observation(), observed("G", "zsh", "/dev/ttys003", 500));
  // Pid 501 is not in the table, so a line is still made with its dead column set to "1", and the
  // core reads it as a dead pane.
  EXPECT_EQ(iterm2_probe_reading("G", {"", "/dev/ttys003", "zsh", "501"}, processes),
            (core::ProbeReading{core::ProbeReading::Invalid{{core::ProbeFault::PaneDead{}}}}));
  // The blank pid without a dead flag gives no line at all, which the core must keep apart from a
  // dead pane.
  EXPECT_EQ(iterm2_probe_reading("G", {"", "/dev/ttys003", "zsh", ""}, processes),
            (core::ProbeReading{core::ProbeReading::Unavailable{false}}));
}

}  // namespace
}  // namespace tarnwick::transports::iterm2
