/*
 * Reads a single terminal from Ghostty with an Apple event instead of a script. read_event builds
 * the request from two nested specifiers, send_read delivers it before a deadline, and read_fields
 * checks the reply and extracts the terminal. read_event and read_fields must be given the same
 * terminal id and the same all_properties, because that flag decides the shape of the reply.
 */
#include "src/transports/ghostty/selected_read_event.hpp"

#include <limits>

namespace tarnwick::transports::ghostty {
namespace {

using platform::AppleEventDescriptor;
using platform::four_char_code;
using support::unexpected;

}  // namespace

// Builds an object specifier: the class wanted, how the key selects it, the key and the container.
// Without a container a null descriptor is used, which stands for the application itself.
support::Result<AppleEventDescriptor, NativeCode> spec(
    platform::FourCharCode desired, platform::FourCharCode form, AppleEventDescriptor key_data,
    std::optional<AppleEventDescriptor> container) {
  AppleEventDescriptor record = AppleEventDescriptor::record();
  record.set_field(four_char_code("want"), AppleEventDescriptor::type_code(desired));
  record.set_field(four_char_code("form"), AppleEventDescriptor::enum_code(form));
  record.set_field(four_char_code("seld"), std::move(key_data));
  record.set_field(four_char_code("from"),
                   container ? std::move(*container) : AppleEventDescriptor::null());
  auto specifier = record.coerce_to_object_specifier();
  if (!specifier) return unexpected(kUnspecificFailure);
  return std::move(*specifier);
}

// Asks for a property of the terminal with this id: either all its properties or the id alone.
// Codes must be four characters long, hence the two spaces that pad "ID  ".
support::Result<platform::AppleEvent, NativeCode> read_event(std::int32_t pid,
                                                             std::string_view terminal_id,
                                                             bool all_properties) {
  TW_ASSIGN_OR_RETURN(auto terminal,
                      spec(four_char_code("Gtrm"), four_char_code("ID  "),
                           AppleEventDescriptor::string(std::string(terminal_id)), std::nullopt));
  TW_ASSIGN_OR_RETURN(
      auto property,
      spec(four_char_code("prop"), four_char_code("prop"),
           AppleEventDescriptor::type_code(four_char_code(all_properties ? "pALL" : "ID  ")),
           std::move(terminal)));
  platform::AppleEvent event;
  event.event_class = four_char_code("core");
  event.event_id = four_char_code("getd");
  event.target_pid = pid;
  // -1 lets the system generate the return id, and transaction 0 means the event belongs to no
  // transaction.
  event.return_id = -1;
  event.transaction_id = 0;
  event.set_parameter(four_char_code("----"), std::move(property));
  return event;
}

support::Result<AppleEventDescriptor, NativeCode> send_read(
    platform::AppleEventSender& sender, const platform::AppleEvent& event,
    std::chrono::steady_clock::time_point deadline) {
  const std::chrono::duration<double> left = deadline - std::chrono::steady_clock::now();
  // Too little time is reported as a failure without sending. The test against zero holds whatever
  // kLeastSendTime is set to.
  if (left <= std::chrono::duration<double>::zero() || left < kLeastSendTime) {
    return unexpected(kUnspecificFailure);
  }
  auto reply = sender.send(event, kReadOptions, left);
  if (reply) return std::move(reply).value();
  const platform::AppleEventSendError& error = reply.error();
  // Only a system status that fits 32 bits is passed on. The range test must come before the cast,
  // which could turn 4294966696 into -600, a plausible but false code.
  if (error.domain != platform::kOsStatusErrorDomain ||
      error.code < std::numeric_limits<std::int32_t>::min() ||
      error.code > std::numeric_limits<std::int32_t>::max()) {
    return unexpected(kUnspecificFailure);
  }
  return unexpected(static_cast<NativeCode>(error.code));
}

support::Result<Terminal, NativeCode> read_fields(const AppleEventDescriptor& reply,
                                                  std::string_view terminal_id,
                                                  bool all_properties) {
  // A delivered event can still carry the application's own error in its reply; a code of 0 means
  // success and reading continues.
  if (const AppleEventDescriptor* errn = reply.field(four_char_code("errn"))) {
    if (auto code = errn->int32_value(); code && *code != 0) return unexpected(*code);
  }
  const AppleEventDescriptor* direct = reply.field(four_char_code("----"));
  if (direct == nullptr) return unexpected(kUnspecificFailure);
  // With all properties the direct object is a record holding the id; otherwise the direct object
  // is the id.
  const AppleEventDescriptor* id = all_properties ? direct->field(four_char_code("ID  ")) : direct;
  if (id == nullptr) return unexpected(kUnspecificFailure);
  auto id_text = id->string_value();
  if (!id_text) return unexpected(kUnspecificFailure);
  // Compared byte for byte, so values belonging to another terminal are never returned under the
  // requested id.
  if (*id_text != terminal_id) return unexpected(kTargetMismatch);
  // The name and directory stay empty in both modes; callers get only the id, and the pid and tty
  // if all properties were asked for.
  Terminal terminal{std::string(terminal_id), "", ""};
  if (!all_properties) return terminal;
  const AppleEventDescriptor* pid = direct->field(four_char_code("Gpid"));
  const AppleEventDescriptor* tty = direct->field(four_char_code("Gtty"));
  if (pid == nullptr || tty == nullptr) return unexpected(kUnspecificFailure);
  auto pid_value = pid->int32_value();
  auto tty_text = tty->string_value();
  // The sign is checked before the unsigned cast, which would make 4294967295 of -1. A pid of 0
  // and an empty tty are accepted here.
  if (!pid_value || *pid_value < 0 || !tty_text) return unexpected(kUnspecificFailure);
  terminal.pid = static_cast<std::uint32_t>(*pid_value);
  terminal.tty = std::move(*tty_text);
  return terminal;
}

}  // namespace tarnwick::transports::ghostty
