// The client and pane listings of a tmux reply.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "src/transports/tmux/client_listing.hpp"
#include "src/transports/tmux/pane_listing.hpp"

namespace tarnwick::transports::tmux {
namespace {

using ::testing::ElementsAre;

const core::SocketRef kListedSocket{"/tmp/tmux-0/default", "default"};

// One pane record as tmux prints it, from its thirteen (or more) fields.
std::string record(std::vector<std::string> fields) {
  std::string out = "\x1e";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += '\x1f';
    out += fields[i];
  }
  return out + "\n";
}

std::vector<std::string> pane(std::string id) {
  return {id,   "123",    "/dev/pts/3", "bash", "/home/me",   "$1",  "main",
          "@2", "editor", "0",          "4242", "1700000000", "3.3a"};
}

TEST(ClientListing, ParsesClientLinesAndKeepsThoseTiedToATerminal) {
  std::string reply =
      "100\t/dev/pts/1\t77\t/dev/pts/1\t$0\twork\r\n"
      "-5\tclient-2\t-3\tnotatty\t$1\tmain" +
      record(pane("%1")) + record(pane("%2")) + record(pane("%3"));
  auto [client_part, pane_part] = split_reply(reply);
  auto clients = parse_client_part(client_part);
  ASSERT_EQ(clients.size(), 2u);
  EXPECT_EQ(clients[0],
            (ListedClient{"/dev/pts/1", "/dev/pts/1", std::pair{"$0", "work"}, 77u, 100}));
  EXPECT_EQ(clients[1].activity, -5);
  EXPECT_EQ(clients[1].pid, std::nullopt);
  EXPECT_EQ(clients[1].tty, std::nullopt);
  EXPECT_EQ(client_map_rows(clients[0]), (core::TmuxClient{"/dev/pts/1", "$0", "work", 100}));
  EXPECT_EQ(client_map_rows(clients[1]), std::nullopt);
  EXPECT_EQ(facts_from(pane_part, kListedSocket).size(), 3u);

  EXPECT_EQ(split_reply("1\tc\n").second, "");
}

TEST(ClientListing, FieldRules) {
  struct Case {
    const char* line;
    bool parsed;
    std::optional<std::uint32_t> pid;
    std::optional<std::string> tty;
    bool has_session;
  };
  const Case cases[] = {
      {"abc\tname\t1\t/dev/pts/1\t$1\tmain", false, {}, {}, false},
      {"1\t  \t1\t/dev/pts/1\t$1\tmain", false, {}, {}, false},
      {"1\tname", true, {}, {}, false},
      {" +7 \tname\t0\t/dev/\t$\tmain", true, {}, {}, false},
      {"1\tname\t12\t/dev/ttys003\t$12x\tmain", true, 12u, "/dev/ttys003", false},
      {"1\tname\t12\t/dev/tty s3\t$12\t  ", true, 12u, {}, false},
      {"1\tname\t12\t /dev/pts/9 \t $12 \t main \textra", true, 12u, "/dev/pts/9", true},
  };
  for (const auto& c : cases) {
    auto client = parse_clients(c.line);
    ASSERT_EQ(client.has_value(), c.parsed) << c.line;
    if (!client) continue;
    EXPECT_EQ(client->pid, c.pid) << c.line;
    EXPECT_EQ(client->tty, c.tty) << c.line;
    EXPECT_EQ(client->session.has_value(), c.has_session) << c.line;
  }
  EXPECT_EQ(parse_clients("1\tn\t1\t/dev/a\t $3 \t main ")->session,
            (std::pair<std::string, std::string>{"$3", "main"}));
}

TEST(PaneListing, BuildsOneFactPerPaneRecord) {
  auto facts = facts_from(record(pane("%7")), kListedSocket);
  ASSERT_EQ(facts.size(), 1u);
  const auto& fact = facts[0];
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
  EXPECT_EQ(fact.instance, (core::ServerInstanceId{4242, 1700000000}));
  EXPECT_EQ(fact.server_version, "3.3a");
  EXPECT_EQ(fact.socket, kListedSocket);
  EXPECT_EQ(fact.agent, core::AgentFact{});
}

TEST(PaneListing, SeparatorBytesInsideValuesStayInTheirField) {
  auto with_rs = pane("%1");
  with_rs[8] =
      "a\x1e"
      "b";  // window name
  auto with_us = pane("%2");
  with_us[4] = "/x\x1fy\x1fz";  // working directory
  auto facts = facts_from(record(with_rs) + record(with_us), kListedSocket);
  ASSERT_EQ(facts.size(), 2u);
  EXPECT_EQ(facts[0].window_name,
            "a\x1e"
            "b");
  EXPECT_EQ(facts[1].cwd, "/x\x1fy\x1fz");
  EXPECT_EQ(facts[1].tmux_session, "$1");
  EXPECT_EQ(facts[1].window_name, "editor");
  EXPECT_EQ(facts[1].instance, (core::ServerInstanceId{4242, 1700000000}));
  EXPECT_EQ(facts[1].server_version, "3.3a");
}

TEST(PaneListing, MalformedRecordsShrinkTheResult) {
  auto short_record = pane("%1");
  short_record.pop_back();
  auto blank_id = pane("  ");
  auto bad_utf8 = pane("%3");
  bad_utf8[8] = "w\xFF";
  auto facts =
      facts_from(record(short_record) + record(blank_id) + record(bad_utf8), kListedSocket);
  ASSERT_EQ(facts.size(), 1u);
  EXPECT_EQ(facts[0].window_name, "w\xEF\xBF\xBD");

  struct Case {
    const char* pid;
    const char* tty;
    const char* dead;
    std::optional<std::uint32_t> want_pid;
    bool want_tty;
    bool want_dead;
  };
  const Case cases[] = {
      {"+123", "/dev/pts/1", " 1", 123u, true, true},
      {"-5", " ", "0", {}, false, false},
      {"12x", "", "", {}, false, false},
      {"", "/dev/pts/2", "1 ", {}, true, true},
  };
  for (const auto& c : cases) {
    auto fields = pane("%1");
    fields[1] = c.pid;
    fields[2] = c.tty;
    fields[9] = c.dead;
    auto fact = facts_from(record(fields), kListedSocket).at(0);
    EXPECT_EQ(fact.pid, c.want_pid) << c.pid;
    EXPECT_EQ(fact.tty.has_value(), c.want_tty) << c.tty;
    EXPECT_EQ(fact.pane_dead, c.want_dead) << c.dead;
  }
}

TEST(PaneListing, RejoinKeepsTheLastEightFieldsInPlace) {
  std::vector<std::string> fields = {"0", "1", "2", "3", "a",  "b",  "c", "5",
                                     "6", "7", "8", "9", "10", "11", "12"};
  EXPECT_THAT(rejoin_surplus_into_path(fields),
              ElementsAre("0", "1", "2", "3",
                          "a\x1f"
                          "b\x1f"
                          "c",
                          "5", "6", "7", "8", "9", "10", "11", "12"));
}

}  // namespace
}  // namespace tarnwick::transports::tmux
