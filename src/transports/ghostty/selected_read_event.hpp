#pragma once
// The one Apple event of the in-process selected-terminal read: building the 'core'/'getd'
// read of one terminal's id (or of all its properties), sending it with what is left of
// the deadline, and reading the terminal's fields from the reply. Every failure is a
// native error code: 0 unspecific, -1728 not the terminal asked for, or a code from
// Ghostty or the Apple-event layer.
//
// Threading: send_read blocks for at most the time left; the rest are pure.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/apple_event_descriptor.hpp"
#include "platform/apple_event_sender.hpp"
#include "src/transports/ghostty/bundle_metadata.hpp"
#include "src/transports/ghostty/inventory.hpp"
#include "support/result.hpp"

namespace tarnwick::transports::ghostty {

inline constexpr NativeCode kTargetMismatch = -1728;
// Wait for reply, never interact, do not prompt for user consent.
inline constexpr std::uint32_t kReadOptions = 131'091;
// No event is sent with less than one frame (1/60 s) left.
inline constexpr std::chrono::duration<double> kLeastSendTime{1.0 / 60.0};

// An object specifier: `desired` elements by `form` with `key_data`, inside
// `container` (the application when none). 0 when the record cannot be coerced.
support::Result<platform::AppleEventDescriptor, NativeCode> spec(
    platform::FourCharCode desired, platform::FourCharCode form,
    platform::AppleEventDescriptor key_data,
    std::optional<platform::AppleEventDescriptor> container);

support::Result<platform::AppleEvent, NativeCode> read_event(std::int32_t pid,
                                                             std::string_view terminal_id,
                                                             bool all_properties);

support::Result<platform::AppleEventDescriptor, NativeCode> send_read(
    platform::AppleEventSender& sender, const platform::AppleEvent& event,
    std::chrono::steady_clock::time_point deadline);

// The terminal the reply names: its id (which must be `terminal_id`, byte for byte) and,
// with all properties, its pid and tty.
support::Result<Terminal, NativeCode> read_fields(const platform::AppleEventDescriptor& reply,
                                                  std::string_view terminal_id,
                                                  bool all_properties);

}  // namespace tarnwick::transports::ghostty
