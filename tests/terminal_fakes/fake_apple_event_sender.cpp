/*
 * Answers each send from state the test thread sets, all of it behind one mutex. A send is
 * recorded first, then waits while held, and only then picks its outcome: a throw wins over a send
 * failure, which wins over the scenario's error number, which wins over the terminal lookup. The
 * lookup walks the nested object specifier and builds a reply record.
 */
#include "tests/terminal_fakes/fake_apple_event_sender.hpp"

#include <stdexcept>

namespace tarnwick::testing {
namespace {

using platform::AppleEventDescriptor;
using platform::four_char_code;

// The error travels inside a successful reply, so the caller must read its 'errn' field; a failed
// send returns an unexpected result instead.
AppleEventDescriptor refusal(std::int32_t errn) {
  AppleEventDescriptor reply = AppleEventDescriptor::record();
  reply.set_field(four_char_code("errn"), AppleEventDescriptor::int32(errn));
  return reply;
}

}  // namespace

FakeAppleEventSender::FakeAppleEventSender(support::Json ghostty) : ghostty_(std::move(ghostty)) {}

support::Result<AppleEventDescriptor, platform::AppleEventSendError> FakeAppleEventSender::send(
    const platform::AppleEvent& event, std::uint32_t options,
    std::chrono::duration<double> timeout) {
  std::unique_lock lock(mutex_);
  // Recorded before the wait, so a test can see a held send in sent() before releasing it.
  sent_.push_back(Sent{event, options, timeout});
  // Waiting gives up the mutex, so other calls still get in, and a fault set during the hold
  // applies to this send.
  released_.wait(lock, [&] { return !held_; });
  if (throws_) throw std::runtime_error("the event could not be built");
  if (failure_) return support::unexpected(*failure_);
  if (ghostty_.contains("errn")) return refusal(ghostty_["errn"].get<std::int32_t>());

  // '----' = property specifier of ('pALL' or 'ID  ') of terminal specifier by id.
  const AppleEventDescriptor* property = event.parameter(four_char_code("----"));
  if (event.event_class != four_char_code("core") || event.event_id != four_char_code("getd") ||
      property == nullptr) {
    return refusal(-1708);
  }
  const AppleEventDescriptor* which = property->field(four_char_code("seld"));
  const AppleEventDescriptor* terminal = property->field(four_char_code("from"));
  const AppleEventDescriptor* id = terminal ? terminal->field(four_char_code("seld")) : nullptr;
  if (which == nullptr || id == nullptr) return refusal(-1728);
  for (const auto& known : ghostty_.value("terminals", support::Json::array())) {
    if (known.value("id", "") != id->text) continue;
    AppleEventDescriptor reply = AppleEventDescriptor::record();
    // With id "A" and answer_id "B", a request for A matches but the reply names B.
    const std::string answered_id = known.value("answer_id", known.value("id", ""));
    if (which->code == four_char_code("pALL")) {
      AppleEventDescriptor all = AppleEventDescriptor::record();
      all.set_field(four_char_code("ID  "), AppleEventDescriptor::string(answered_id));
      all.set_field(four_char_code("pnam"), AppleEventDescriptor::string("shell"));
      // An absent pid or tty leaves its field out of the reply rather than sending a zero or empty
      // one.
      if (known.contains("pid")) {
        all.set_field(four_char_code("Gpid"),
                      AppleEventDescriptor::int32(known["pid"].get<std::int32_t>()));
      }
      if (known.contains("tty")) {
        all.set_field(four_char_code("Gtty"),
                      AppleEventDescriptor::string(known["tty"].get<std::string>()));
      }
      reply.set_field(four_char_code("----"), std::move(all));
    } else {
      reply.set_field(four_char_code("----"), AppleEventDescriptor::string(answered_id));
    }
    return reply;
  }
  return refusal(-1728);
}

std::vector<FakeAppleEventSender::Sent> FakeAppleEventSender::sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

void FakeAppleEventSender::fail_with(platform::AppleEventSendError error) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(error);
}

void FakeAppleEventSender::throw_on_send() {
  std::lock_guard lock(mutex_);
  throws_ = true;
}

void FakeAppleEventSender::hold() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void FakeAppleEventSender::release() {
  {
    // Changing the flag under the lock keeps a sender from missing the wake-up between its check
    // and its sleep.
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  released_.notify_all();
}

}  // namespace tarnwick::testing
