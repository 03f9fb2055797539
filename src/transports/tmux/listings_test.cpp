// The client and pane rows of a tmux reply.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "src/transports/tmux/client_listing.hpp"
#include "src/transports/tmux/pane_listing.hpp"

namespace tarnwick::transports::tmux {
namespace {

const core::SocketRef kListedSocket{"/tmp/tmux-0/default", "default"};

// One row as tmux prints it, from its fields (already escaped where tmux escapes them).
std::string row(const std::vector<std::string>& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // The bar goes before each field but the first, so fourteen fields give thirteen bars. Nothing
    // is escaped here: a raw bar inside a field would shift the ones after it.
    if (i > 0) out += '|';
    out += fields[i];
  }
  return out + "\n";
}

// A valid pane row that tests spoil by index: 1 is the version, 3 the pid, 4 the tty, 6 the cwd,
// 10 the window name, 11 the dead flag, 12 and 13 the server instance. Moving a field means
// changing those indexes too.
std::vector<std::string> pane(std::string id) {
  return {"pane", "3.3a", id,   "123",    "/dev/pts/3", "bash", "/home/me",
          "$1",   "main", "@2", "editor", "0",          "4242", "1700000000"};
}

// Unlike row, this takes fields already joined by bars, in the order activity, name, pid, tty,
// session id, session name.
std::string client(const std::string& fields) { return "client|" + fields + "\n"; }

TEST(ClientListing, ReadsClientRowsAndKeepsThoseTiedToATerminal) {
  // One reply mixes client rows, pane rows and plain text. Each parser must pick out its own two
  // rows and pass over the rest.
  std::string reply = client("100|/dev/pts/1|77|/dev/pts/1|$0|work") +
                      client("-5|client-2|-3|notatty|$1|main") + row(pane("%1")) + row(pane("%2")) +
                      "Welcome\n";
  auto clients = parse_client_part(reply);
  ASSERT_EQ(clients.size(), 2u);
  EXPECT_EQ(clients[0],
            (ListedClient{"/dev/pts/1", "/dev/pts/1", std::pair{"$0", "work"}, 77u, 100}));
  // A negative activity is kept as a number, but a pid of -3 and a tty of "notatty" become empty
  // without costing the row.
  EXPECT_EQ(clients[1].activity, -5);
  EXPECT_EQ(clients[1].pid, std::nullopt);
  EXPECT_EQ(clients[1].tty, std::nullopt);
  EXPECT_EQ(client_map_rows(clients[0]), (core::TmuxClient{"/dev/pts/1", "$0", "work", 100}));
  EXPECT_EQ(client_map_rows(clients[1]), std::nullopt);
  EXPECT_EQ(facts_from(reply, kListedSocket).facts.size(), 2u);
}

TEST(ClientListing, FieldRules) {
  struct Case {
    std::string line;
    bool parsed;
    std::optional<std::uint32_t> pid;
    std::optional<std::string> tty;
    bool has_session;
  };
  // The first three rows are refused whole; the others lose only the field that is wrong. In the
  // fourth, " +7 " still reads as an activity, while pid 0, a bare "/dev/" and a "$" without
  // digits count as absent. A space inside a tty or a blank session name also empties just that
  // value, but spaces around a value are trimmed.
  const Case cases[] = {
      {"client|abc|name|1|/dev/pts/1|$1|main", false, {}, {}, false},  // activity not a number
      {"client|1|  |1|/dev/pts/1|$1|main", false, {}, {}, false},      // blank name
      {"client|1|name|1|/dev/pts/1|$1", false, {}, {}, false},         // a field short
      {"client| +7 |name|0|/dev/|$|main", true, {}, {}, false},        // no pid, tty or session
      {"client|1|name|12|/dev/ttys003|$12x|main", true, 12u, "/dev/ttys003", false},
      {"client|1|name|12|/dev/tty s3|$12|  ", true, 12u, {}, false},
      {"client|1|name|12| /dev/pts/9 | $12 | main ", true, 12u, "/dev/pts/9", true},
  };
  for (const auto& c : cases) {
    auto listed = parse_clients(c.line);
    ASSERT_EQ(listed.has_value(), c.parsed) << c.line;
    if (!listed) continue;
    EXPECT_EQ(listed->pid, c.pid) << c.line;
    EXPECT_EQ(listed->tty, c.tty) << c.line;
    EXPECT_EQ(listed->session.has_value(), c.has_session) << c.line;
  }
  // A session name comes back whole, with what tmux escaped in it.
  EXPECT_EQ(parse_clients("client|1|n|1|/dev/a| $3 |a~7Cb~7E%\\001 ")->session,
            (std::pair<std::string, std::string>{"$3", "a|b~%\x01"}));
}

TEST(PaneListing, BuildsOneFactPerPaneRow) {
  auto rows = facts_from(row(pane("%7")), kListedSocket);
  ASSERT_EQ(rows.facts.size(), 1u);
  EXPECT_EQ(rows.unreadable, 0u);
  EXPECT_EQ(rows.version, "3.3a");
  const auto& fact = rows.facts[0];
  EXPECT_EQ(fact.id, "%7");
  EXPECT_EQ(fact.pid, 123u);
  EXPECT_EQ(fact.tty, "/dev/pts/3");
  EXPECT_EQ(fact.current_command, "bash");
  EXPECT_EQ(fact.cwd, "/home/me");
  EXPECT_EQ(fact.tmux_session, "$1");
  EXPECT_EQ(fact.title, "main");
  EXPECT_EQ(fact.window_id, "@2");
  EXPECT_EQ(fact.window_name, "editor");
  EXPECT_FALSE(fact.pane_dead);
  // The instance pairs the row's last two fields, 4242 and 1700000000.
  EXPECT_EQ(fact.instance, (core::ServerInstanceId{4242, 1700000000}));
  EXPECT_EQ(fact.server_version, "3.3a");
  EXPECT_EQ(fact.socket, kListedSocket);
  // A pane row says nothing of an agent, so that part stays at its default.
  EXPECT_EQ(fact.agent, core::AgentFact{});
}

TEST(PaneListing, TextValuesComeBackWholeHoweverTmuxPrintedThem) {
  auto raw = pane("%1");
  // A bar or newline inside a value would end the field or the row, so they arrive as ~7C and ~0A,
  // and the tilde itself as ~7E. The percent sign stands for itself.
  raw[6] = "/x~7Cy~0Az~7E%\x1f";  // tmux 3.3a: control bytes raw
  // The literal is split because a hex escape takes every hex digit after it: "\x1eb" would be
  // read as one escape and not as 0x1e followed by b.
  raw[10] =
      "a\x1e"
      "b";
  auto escaped = pane("%2");
  escaped[1] = "3.5a";
  escaped[6] = "/x~7Cy~0Az~7E%\\037";  // tmux 3.5a: control bytes as octal escapes
  // Octal 036 is 0x1e, so this row must decode to the same window name as the raw one.
  escaped[10] = "a\\036b";
  auto rows = facts_from(row(raw) + row(escaped), kListedSocket);
  ASSERT_EQ(rows.facts.size(), 2u);
  for (const auto& fact : rows.facts) {
    EXPECT_EQ(fact.cwd, "/x|y\nz~%\x1f") << fact.id;
    EXPECT_EQ(fact.window_name,
              "a\x1e"
              "b")
        << fact.id;
    // These fields come after the decoded cwd, and the instance after the window name too, so a
    // decoded bar or newline that was split on would show up here.
    EXPECT_EQ(fact.tmux_session, "$1") << fact.id;
    EXPECT_EQ(fact.instance, (core::ServerInstanceId{4242, 1700000000})) << fact.id;
  }
}

TEST(PaneListing, RowsThatCannotBeReadAreCountedWithTheVersionTheyGave) {
  // Thirteen fields where a row needs fourteen.
  auto short_row = pane("%1");
  short_row.pop_back();
  auto bad_escape = pane("%2");
  bad_escape[1] = "3.9";
  // A backslash followed by q is no octal escape, so the value cannot be decoded and the whole row
  // is unreadable.
  bad_escape[6] = "/x\\q";
  auto rows = facts_from(
      row(short_row) + row(bad_escape) + row(pane("%3")) + client("1|c|1|/dev/pts/1|$0|main"),
      kListedSocket);
  ASSERT_EQ(rows.facts.size(), 1u);
  EXPECT_EQ(rows.facts[0].id, "%3");
  // The short row and the bad escape make two; the client row is not counted.
  EXPECT_EQ(rows.unreadable, 2u);
  EXPECT_EQ(rows.version, "3.3a");  // the first row that said one

  auto only_bad = facts_from(row(bad_escape), kListedSocket);
  EXPECT_TRUE(only_bad.facts.empty());
  EXPECT_EQ(only_bad.unreadable, 1u);
  // The version is taken even from a row that is then refused, so a reply without a single
  // readable row still tells which tmux answered.
  EXPECT_EQ(only_bad.version, "3.9");
}

TEST(PaneListing, ALineThatBeginsAsAPaneRowCountsOnlyWhereNoLineIsARow) {
  // Every separator printed as an escape, as tmux 3.5 prints some control bytes.
  std::string escaped;
  // Octal 174 is 124, the code of the bar, so the joined line holds no real separator to split on.
  // The emptiness test leaves the escape out before the first field.
  for (const std::string& field : pane("%4")) {
    escaped += (escaped.empty() ? "" : "\\174") + field;
  }
  struct Case {
    std::string reply;
    std::size_t facts;
    std::size_t unreadable;
    std::string version;
  };
  // The version is found even when commas stand where bars should. "panels ready" also begins with
  // "pane", yet adds nothing to the unreadable count because a real row was read beside it.
  const Case cases[] = {
      // Not one row: the server's rows, unread, with the version they began with.
      {escaped + "\n" + escaped + "\n", 0, 2, "3.3a"},
      {"pane,3.5a,%1\n", 0, 1, "3.5a"},
      // Beside rows that are read, such a line is some other text.
      {"panels ready\n" + row(pane("%1")), 1, 0, "3.3a"},
      // Nothing that begins as a pane row: a server without panes.
      {"", 0, 0, ""},
      {client("1|c|1|/dev/pts/1|$0|main"), 0, 0, ""},
  };
  for (const Case& c : cases) {
    const PaneRows rows = facts_from(c.reply, kListedSocket);
    EXPECT_EQ(rows.facts.size(), c.facts) << c.reply;
    EXPECT_EQ(rows.unreadable, c.unreadable) << c.reply;
    EXPECT_EQ(rows.version, c.version) << c.reply;
  }
}

TEST(PaneListing, FieldRules) {
  // A blank id costs the whole row, while a byte that is not valid UTF-8 costs only itself: 0xFF
  // comes back as EF BF BD, the replacement character U+FFFD.
  auto blank_id = pane("  ");
  auto bad_utf8 = pane("%3");
  bad_utf8[10] = "w\xFF";
  auto rows = facts_from(row(blank_id) + row(bad_utf8), kListedSocket);
  ASSERT_EQ(rows.facts.size(), 1u);
  EXPECT_EQ(rows.facts[0].window_name, "w\xEF\xBF\xBD");

  struct Case {
    const char* pid;
    const char* tty;
    const char* dead;
    std::optional<std::uint32_t> want_pid;
    bool want_tty;
    bool want_dead;
  };
  // A plus sign before the pid is accepted; a negative, trailing letters or an empty field give no
  // pid. The dead flag is trimmed before it is compared, so " 1" and "1 " both mean dead, and an
  // empty flag means alive.
  const Case cases[] = {
      {"+123", "/dev/pts/1", " 1", 123u, true, true},
      {"-5", " ", "0", {}, false, false},
      {"12x", "", "", {}, false, false},
      {"", "/dev/pts/2", "1 ", {}, true, true},
  };
  for (const auto& c : cases) {
    auto fields = pane("%1");
    fields[3] = c.pid;
    fields[4] = c.tty;
    fields[11] = c.dead;
    // The fact is copied because the rows are a temporary that ends with this statement, and a
    // reference would dangle. With at, a refused row throws and fails the test instead of reading
    // past the end.
    auto fact = facts_from(row(fields), kListedSocket).facts.at(0);
    EXPECT_EQ(fact.pid, c.want_pid) << c.pid;
    EXPECT_EQ(fact.tty.has_value(), c.want_tty) << c.tty;
    EXPECT_EQ(fact.pane_dead, c.want_dead) << c.dead;
  }
}

}  // namespace
}  // namespace tarnwick::transports::tmux
