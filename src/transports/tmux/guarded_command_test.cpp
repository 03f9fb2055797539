#include "src/transports/tmux/guarded_command.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tarnwick::transports::tmux {
namespace {

using ::testing::ElementsAre;

// What a tmux makes of the operators of a format it does not know.
enum class Unknown { Nothing, Text };

// A tmux's format expansion, as far as the guard uses it: variables, conditionals and the
// "==" and "&&" operators, each known or not.
struct TmuxFormats {
  bool knows_equals = true;
  bool knows_and = true;
  Unknown unknown = Unknown::Nothing;
  std::string pid = "4242";
  std::string pane_dead = "0";

  static bool truthy(const std::string& value) { return !value.empty() && value != "0"; }

  // The parts of an operator's body, split at the commas outside nested formats.
  static std::vector<std::string> parts(std::string_view body) {
    std::vector<std::string> out(1);
    int depth = 0;
    for (std::size_t i = 0; i < body.size(); ++i) {
      if (body.substr(i, 2) == "#{") ++depth;
      if (body[i] == '}') --depth;
      if (body[i] == ',' && depth == 0) {
        out.emplace_back();
      } else {
        out.back() += body[i];
      }
    }
    return out;
  }

  std::string variable(std::string_view name) const {
    if (name == "pid") return pid;
    if (name == "pane_dead") return pane_dead;
    return "";
  }

  std::string item(std::string_view body) const {
    auto binary = [&](std::string_view op, bool known, auto judge) -> std::string {
      if (!known) return unknown == Unknown::Text ? "#{" + std::string(body) + "}" : "";
      auto operands = parts(body.substr(op.size()));
      return judge(expand(operands.at(0)), expand(operands.at(1))) ? "1" : "0";
    };
    if (body.starts_with("?")) {
      auto branches = parts(body.substr(1));
      const std::string condition = branches.at(0).find("#{") != std::string::npos
                                        ? expand(branches.at(0))
                                        : variable(branches.at(0));
      return expand(truthy(condition) ? branches.at(1) : branches.at(2));
    }
    if (body.starts_with("==:")) {
      return binary("==:", knows_equals, [](auto a, auto b) { return a == b; });
    }
    if (body.starts_with("&&:")) {
      return binary("&&:", knows_and, [](auto a, auto b) { return truthy(a) && truthy(b); });
    }
    return variable(body);
  }

  std::string expand(std::string_view text) const {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
      if (text.substr(i, 2) != "#{") {
        out += text[i++];
        continue;
      }
      std::size_t end = i + 2;
      for (int depth = 1; depth > 0; ++end) {
        if (text.substr(end, 2) == "#{") ++depth;
        if (text[end] == '}') --depth;
      }
      out += item(text.substr(i + 2, end - i - 3));
      i = end;
    }
    return out;
  }
};

// The format inside the held-back command's quotes.
std::string held_back_format(const GuardWords& words) {
  const auto open = words.held_back.find('\'');
  return words.held_back.substr(open + 1, words.held_back.rfind('\'') - open - 1);
}

TEST(GuardWords, TieTheCommandToTheProbedServerAndALivingPane) {
  const std::string held =
      "display-message -p 'tarnwick-held-back "
      "#{?#{==:#{pid},4242},#{?#{==:0,1},unjudged,dead},#{?#{==:0,0},server,unjudged}}'";
  EXPECT_EQ(guard_words({"paste-buffer", "-p", "-b", "tarnwick-port-request-1", "-t", "%3"},
                        {4242, "%3"}),
            (GuardWords{"#{?#{==:#{pid},4242},#{?#{==:0,1},0,#{?pane_dead,0,1}},0}",
                        "paste-buffer -p -b tarnwick-port-request-1 -t %3", held}));
  // A guard that asks for nothing holds always; the local form is then the bare command.
  EXPECT_EQ(guard_words({"send-keys", "-t", "%3", "Enter"}, {}).condition, "1");
  EXPECT_THAT(guarded_command({"send-keys", "-t", "%3", "Enter"}, {}),
              ElementsAre("send-keys", "-t", "%3", "Enter"));
  EXPECT_THAT(guarded_command({"paste-buffer", "-t", "%3"}, {std::nullopt, "%3"}),
              ElementsAre("if-shell", "-F", "-t", "%3", "#{?pane_dead,0,1}", "paste-buffer -t %3",
                          "display-message -p 'tarnwick-held-back dead'"));
  EXPECT_THAT(guarded_command({"load-buffer", "-b", "tarnwick-x", "-"}, {7, ""}),
              ElementsAre("if-shell", "-F", "#{?#{==:#{pid},7},#{?#{==:0,1},0,1},0}",
                          "load-buffer -b tarnwick-x -",
                          "display-message -p 'tarnwick-held-back "
                          "#{?#{==:#{pid},7},#{?#{==:0,1},unjudged,dead},#{?#{==:0,0},server,"
                          "unjudged}}'"));
}

// Whatever a tmux does with an operator it does not know, the guard never lets a command
// through to a server other than the probed one or into a dead pane: a tmux that knows
// "==" runs it exactly when it should and says why it did not; any other holds it back
// and says that it could not judge.
TEST(GuardWords, HoldTheCommandBackOnEveryTmuxThatCannotEvaluateThem) {
  struct Kind {
    const char* name;
    TmuxFormats tmux;
  };
  const Kind kinds[] = {
      {"knows every operator (3.3a)", {}},
      {"knows \"==\", not \"&&\", which it expands to nothing (2.6)", {true, false}},
      {"knows \"==\", passes \"&&\" through as text", {true, false, Unknown::Text}},
      {"knows neither, expands them to nothing", {false, false}},
      {"knows neither, passes them through as text", {false, false, Unknown::Text}},
  };
  struct Situation {
    const char* name;
    std::string pid;
    std::string pane_dead;
    std::optional<std::string> held;  // none: the command runs
  };
  const Situation situations[] = {
      {"the probed server, the pane alive", "4242", "0", std::nullopt},
      {"the probed server, the pane dead", "4242", "1", "dead"},
      {"another server, the pane alive", "5151", "0", "server"},
      {"another server, the pane dead", "5151", "1", "server"},
  };
  const GuardWords words = guard_words(
      {"paste-buffer", "-p", "-b", "tarnwick-port-request-1", "-t", "%3"}, {4242, "%3"});
  for (const auto& kind : kinds) {
    for (const auto& situation : situations) {
      SCOPED_TRACE(std::string(kind.name) + ": " + situation.name);
      TmuxFormats tmux = kind.tmux;
      tmux.pid = situation.pid;
      tmux.pane_dead = situation.pane_dead;
      const std::optional<std::string> want =
          tmux.knows_equals ? situation.held : std::optional<std::string>("unjudged");
      const bool runs = TmuxFormats::truthy(tmux.expand(words.condition));
      EXPECT_EQ(runs, !want.has_value());
      if (want) {
        EXPECT_EQ(tmux.expand(held_back_format(words)), "tarnwick-held-back " + *want);
      }
    }
    // The scan's check tells the two kinds apart.
    const GuardCheck check = guard_check();
    EXPECT_EQ(kind.tmux.expand(check.format) == check.answer, kind.tmux.knows_equals)
        << kind.name << ": " << kind.tmux.expand(check.format);
  }
}

TEST(HeldBackByGuard, ReadsTheLineTheGuardPrinted) {
  using core::HeldBack;
  struct Case {
    const char* output;
    std::optional<HeldBack> held;
  };
  const Case cases[] = {
      {"tarnwick-held-back server\n", HeldBack::AnotherServer},
      {"tarnwick-held-back dead\n", HeldBack::PaneDead},
      {"tarnwick-held-back unjudged\n", HeldBack::Unjudged},
      // A line its tmux printed without evaluating it says nothing it saw.
      {"tarnwick-held-back #{?#{==:#{pid},7},dead,server}\n", HeldBack::Unjudged},
      // After lines of others (a host's greeting), at the start of a line.
      {"Welcome\ntarnwick-held-back dead\n", HeldBack::PaneDead},
      {"\ntarnwick-held-back dead", HeldBack::PaneDead},
      // Only its own line counts: "dead" further on says nothing.
      {"tarnwick-held-back server\nthe pane is dead\n", HeldBack::AnotherServer},
      // Not at the start of a line, or not there at all: nothing was held back.
      {"a pane showing tarnwick-held-back dead\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(held_back_by_guard(c.output), c.held) << c.output;
  EXPECT_EQ(held_back_evidence(HeldBack::PaneDead),
            "the pane's program has exited, so nothing was pasted into it");
  EXPECT_EQ(held_back_evidence(HeldBack::AnotherServer),
            "another tmux server now answers on that socket, so nothing was sent to it");
}

}  // namespace
}  // namespace tarnwick::transports::tmux
