// What a command line says about its program, and how an application becomes a host.
#include "src/transports/detect_only/host.hpp"

#include <gtest/gtest.h>

namespace tarnwick::transports::detect_only {
namespace {

// The expected texts are written out here, so a change to what Marker::host returns fails these
// tests.
const Host kTmuxHost{"tmux", "tmux"};
const Host kIterm2Host{"com.googlecode.iterm2", "iTerm2"};

TEST(DetectOnlyMarker, TellsTmuxClientsAndIterm2ServersFromTheirCommandLines) {
  struct Case {
    const char* command;
    std::optional<Host> host;
    const char* why;
  };
  // The first four rows fix the rule for the base name before the first space, where "tmux:" and
  // "tmuxinator" miss the exact match. The next six vary the iTerm2 server's mark and the text
  // around it, and the last row has neither sign.
  const Case cases[] = {
      {"/usr/local/bin/tmux attach", kTmuxHost, "a tmux client started by path"},
      {"tmux", kTmuxHost, "a bare tmux, no arguments"},
      {"tmux: server (/tmp/tmux-0/default)", std::nullopt, "argv0 is \"tmux:\", not tmux"},
      {"/usr/bin/tmuxinator start", std::nullopt, "only the exact base name counts"},
      {"/opt/x/iTermServer-1 arg", kIterm2Host, "the iTerm2 session server"},
      {"/opt/x/iTermServer-3.5.0", kIterm2Host, "a server without arguments"},
      {"/bin/zsh -c /x/iTermServer-1", std::nullopt, "a shell naming the server in arguments"},
      {"/opt/x -c/iTermServer-1", std::nullopt, "\" -\" before the server's name"},
      {"/opt/x/iTermServer- arg", std::nullopt, "nothing after the server's name"},
      {"opt/x/iTermServer-1 arg", std::nullopt, "not an absolute path"},
      {"/bin/zsh", std::nullopt, "an ordinary shell"},
  };
  for (const Case& c : cases) {
    // Adds the row's reason to any failure below, since all rows share the same assertion lines.
    SCOPED_TRACE(c.why);
    auto marker = marker_of(c.command);
    // An ASSERT ends the test on a mismatch, so whenever the marker exists below, the expected
    // host holds a value and can be dereferenced. The rows after a mismatch are not run.
    ASSERT_EQ(marker.has_value(), c.host.has_value());
    if (marker) {
      EXPECT_EQ(marker->host(), *c.host);
    }
  }
}

TEST(DetectOnlyHost, AnApplicationLendsItsNamesOrTheUnknownOnes) {
  struct Case {
    AppIdentity identity;
    Host host;
    const char* why;
  };
  // Identifier and label fall back independently: the second row lacks only the identifier and the
  // fourth only the label. The fourth also shows that trimming is used to detect blank text and
  // does not change what is stored.
  const Case cases[] = {
      {{"org.kde.konsole", "Konsole", "/usr/bin"}, {"org.kde.konsole", "Konsole"}, "both given"},
      {{std::nullopt, "Konsole", std::nullopt}, {"unknown", "Konsole"}, "no identifier"},
      {{" \t", " ", std::nullopt}, {"unknown", "Unknown terminal"}, "only white space"},
      {{" id ", std::nullopt, std::nullopt}, {" id ", "Unknown terminal"}, "kept unchanged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(Host::application(c.identity), c.host);
  }
  // Together with the white-space row above, this shows that an application with only blank names
  // compares equal to the unknown host.
  EXPECT_EQ(Host::unknown(), (Host{"unknown", "Unknown terminal"}));
}

TEST(DetectOnlyHost, HelperProcessesAreNeverTakenAsTheHost) {
  struct Case {
    AppIdentity identity;
    bool accepted;
    const char* why;
  };
  // The first path ends in ".app" and so lacks the ".app/Contents/" that the nested Frameworks
  // helper contains. The third is refused by its identifier alone, with no path given. The last
  // has nothing either rule could match, so it is accepted.
  const Case cases[] = {
      {{"com.apple.Terminal", "Terminal", "/System/Applications/Utilities/Terminal.app"},
       true,
       "the application itself"},
      {{"com.x.term", "X", "/Applications/X.app/Contents/Frameworks/Helper.app"},
       false,
       "a helper bundle inside an application"},
      {{"com.x.term.helper", "X Helper", std::nullopt}, false, "a helper identifier"},
      {{std::nullopt, std::nullopt, std::nullopt}, true, "nothing known refuses nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(accepts_application(c.identity), c.accepted);
  }
}

}  // namespace
}  // namespace tarnwick::transports::detect_only
