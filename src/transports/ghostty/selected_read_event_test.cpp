// The one Apple event of the in-process selected-terminal read: how it is addressed,
// when it is not sent at all, and what each reply gives.
#include "src/transports/ghostty/selected_read_event.hpp"

#include <gtest/gtest.h>

#include "support/json.hpp"
#include "tests/terminal_fakes/fake_apple_event_sender.hpp"

namespace tarnwick::transports::ghostty {
namespace {

using platform::AppleEventDescriptor;
using platform::four_char_code;
using namespace std::chrono_literals;

// The id is 36 characters long with its letters in lower case, and the cases below depend on that:
// cutting its first character gives a different id, and so does the same text in capitals.
constexpr const char* kReadTerminalId = "0a1b2c3d-4e5f-6789-abcd-ef0123456789";

// The object specifier `desired` by `form` with `key`, inside `container`.
AppleEventDescriptor read_specifier(const char* desired, const char* form, AppleEventDescriptor key,
                                    AppleEventDescriptor container) {
  // The expected specifier is built field by field here, not with spec, so a mistake in spec
  // cannot turn up on both sides of a comparison and cancel out.
  AppleEventDescriptor record = AppleEventDescriptor::record();
  record.set_field(four_char_code("want"),
                   AppleEventDescriptor::type_code(four_char_code(desired)));
  record.set_field(four_char_code("form"), AppleEventDescriptor::enum_code(four_char_code(form)));
  record.set_field(four_char_code("seld"), std::move(key));
  record.set_field(four_char_code("from"), std::move(container));
  record.kind = AppleEventDescriptor::Kind::ObjectSpecifier;
  return record;
}

TEST(SelectedReadEvent, AsksGhosttyForOneTerminalById) {
  for (bool all_properties : {true, false}) {
    SCOPED_TRACE(all_properties);
    auto event = read_event(321, kReadTerminalId, all_properties);
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->event_class, four_char_code("core"));
    EXPECT_EQ(event->event_id, four_char_code("getd"));
    EXPECT_EQ(event->target_pid, 321);
    EXPECT_EQ(event->return_id, -1);
    EXPECT_EQ(event->transaction_id, 0);
    // The lookup starts at the innermost container: null stands for the application, the terminal
    // is found in it by id, and the property is then taken from that terminal.
    const AppleEventDescriptor terminal =
        read_specifier("Gtrm", "ID  ", AppleEventDescriptor::string(kReadTerminalId),
                       AppleEventDescriptor::null());
    // Only the key differs between the two rounds, pALL or the id; the code for the id needs its
    // two trailing spaces to fill four characters.
    const AppleEventDescriptor property = read_specifier(
        "prop", "prop",
        AppleEventDescriptor::type_code(four_char_code(all_properties ? "pALL" : "ID  ")),
        terminal);
    EXPECT_EQ(event->parameters,
              (AppleEventDescriptor::Fields{{four_char_code("----"), property}}));
  }
}

TEST(SelectedReadEvent, IsNotSentWithLessThanAFrameLeft) {
  struct Case {
    const char* why;
    std::chrono::steady_clock::duration left;
    bool sent;
  };
  // One frame is about 16.7 ms, so 10 ms left falls below the limit and 20 s is far above it.
  const Case cases[] = {
      {"the deadline passed", -1ms, false},
      {"the deadline is now", 0ms, false},
      {"less than 1/60 s left", 10ms, false},
      {"plenty left", 20s, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    testing::FakeAppleEventSender sender(
        support::Json{{"terminals", support::Json::array({{{"id", kReadTerminalId}}})}});
    auto event = read_event(321, kReadTerminalId, false);
    ASSERT_TRUE(event.has_value());
    auto reply = send_read(sender, *event, std::chrono::steady_clock::now() + c.left);
    ASSERT_EQ(sender.sent().size(), c.sent ? 1u : 0u);
    if (!c.sent) {
      // A reply that should not exist counts as 1, so the check fails with a readable value and
      // error() is not called on a result that holds a descriptor.
      EXPECT_EQ(reply.has_value() ? 1 : reply.error(), kUnspecificFailure);
      continue;
    }
    ASSERT_TRUE(reply.has_value());
    // The literal is written out instead of kReadOptions, so changing the constant by itself makes
    // this test fail.
    EXPECT_EQ(sender.sent()[0].options, 131'091u);
    EXPECT_LE(sender.sent()[0].timeout, std::chrono::duration<double>(c.left));
    // Time passes between setting the deadline and sending, so the timeout is checked as a range,
    // above 10 s and at most 20 s; a fixed short timeout would fall outside it.
    EXPECT_GT(sender.sent()[0].timeout, std::chrono::duration<double>(10s));
  }
}

// A reply record whose direct object is `direct` (none: no direct object).
AppleEventDescriptor reply_with(std::optional<AppleEventDescriptor> direct,
                                std::optional<std::int32_t> errn = std::nullopt) {
  // The error number and the direct object are independent, so a reply can carry a good id
  // together with a refusal.
  AppleEventDescriptor reply = AppleEventDescriptor::record();
  if (errn) reply.set_field(four_char_code("errn"), AppleEventDescriptor::int32(*errn));
  if (direct) reply.set_field(four_char_code("----"), std::move(*direct));
  return reply;
}

AppleEventDescriptor all_fields(std::optional<std::string> id, std::optional<std::int32_t> pid,
                                std::optional<AppleEventDescriptor> tty) {
  AppleEventDescriptor record = AppleEventDescriptor::record();
  if (id) record.set_field(four_char_code("ID  "), AppleEventDescriptor::string(*id));
  if (pid) record.set_field(four_char_code("Gpid"), AppleEventDescriptor::int32(*pid));
  if (tty) record.set_field(four_char_code("Gtty"), std::move(*tty));
  return record;
}

TEST(SelectedReadEvent, ReadsTheTerminalOrTheCodeOfWhatWentWrong) {
  const auto tty = AppleEventDescriptor::string("/dev/ttys003");
  struct Case {
    const char* why;
    AppleEventDescriptor reply;
    bool all_properties;
    support::Result<Terminal, NativeCode> terminal;
  };
  // Each failing case with all properties spoils one field and keeps the others good, so the
  // expected 0 can be traced to that field. The refusal carries the right id, which shows that a
  // nonzero errn wins over a readable terminal.
  const Case cases[] = {
      {"all properties", reply_with(all_fields(kReadTerminalId, 4242, tty)), true,
       Terminal{kReadTerminalId, "", "", std::nullopt, 4242, "/dev/ttys003"}},
      {"the id alone", reply_with(AppleEventDescriptor::string(kReadTerminalId)), false,
       Terminal{kReadTerminalId, "", ""}},
      {"a refusal", reply_with(AppleEventDescriptor::string(kReadTerminalId), -1719), false,
       support::unexpected(-1719)},
      {"errn 0 is no refusal", reply_with(AppleEventDescriptor::string(kReadTerminalId), 0), false,
       Terminal{kReadTerminalId, "", ""}},
      {"no direct object", reply_with(std::nullopt), false, support::unexpected(0)},
      {"another terminal",
       reply_with(AppleEventDescriptor::string(std::string(kReadTerminalId).substr(1))), false,
       support::unexpected(-1728)},
      {"the id in capitals is another id",
       reply_with(AppleEventDescriptor::string("0A1B2C3D-4E5F-6789-ABCD-EF0123456789")), false,
       support::unexpected(-1728)},
      {"an id that is no text", reply_with(AppleEventDescriptor::int32(7)), false,
       support::unexpected(0)},
      {"no id among the properties", reply_with(all_fields(std::nullopt, 1, tty)), true,
       support::unexpected(0)},
      {"no pid", reply_with(all_fields(kReadTerminalId, std::nullopt, tty)), true,
       support::unexpected(0)},
      {"a negative pid", reply_with(all_fields(kReadTerminalId, -1, tty)), true,
       support::unexpected(0)},
      {"no tty", reply_with(all_fields(kReadTerminalId, 1, std::nullopt)), true,
       support::unexpected(0)},
      {"a tty that is no text",
       reply_with(all_fields(kReadTerminalId, 1, AppleEventDescriptor::int32(3))), true,
       support::unexpected(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Whole results are compared, so a success must also leave the fields it did not read at their
    // defaults, as pid and tty are for the id alone.
    EXPECT_EQ(read_fields(c.reply, kReadTerminalId, c.all_properties), c.terminal);
  }
}

}  // namespace
}  // namespace tarnwick::transports::ghostty
