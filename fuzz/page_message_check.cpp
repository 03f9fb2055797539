/*
 * Reads a page message and, when it is an invoke, tries its arguments as every type listed in
 * read_every_type. Other messages end the check once they are read. Each key gets its own
 * ArgumentCheck over one shared reader, and both the required and the optional reading must end in
 * a value or a properly worded error.
 */
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "fuzz/broken_promise.hpp"
#include "fuzz/checks.hpp"
#include "platform/window_shell/command_args.hpp"
#include "platform/window_shell/invoke.hpp"
#include "platform/window_shell/page_message.hpp"

namespace {

namespace ws = tarnwick::platform::window_shell;
using tarnwick::fuzz::broken_promise;

// Holds a view of the input and a reference to the reader, so both must outlive it; here it lives
// for one loop step.
struct ArgumentCheck {
  std::string_view input;
  const ws::CommandArgs& reader;
  std::string key;

  template <typename Result>
  void settled(const Result& result) const {
    if (result) return;
    // Only this prefix is fixed; the reason after the colon may differ by type.
    const std::string prefix =
        "invalid args `" + key + "` for command `" + std::string(reader.command()) + "`: ";
    if (!result.error().starts_with(prefix)) {
      broken_promise("a refused argument gives the argument error", input);
    }
  }

  template <typename T>
  void read_as() const {
    settled(reader.required<T>(key));
    auto optional = reader.optional<T>(key);
    settled(optional);
    // Null counts as absent for an optional key; only the raw JSON reader takes it as a
    // value when required.
    if constexpr (!std::is_same_v<T, tarnwick::support::Json>) {
      // The optional reading succeeded but found nothing, so the required reading of the same key
      // has to fail.
      if (optional && !*optional && reader.required<T>(key)) {
        broken_promise("an argument read when required is read when optional", input);
      }
    }
  }

  void read_every_type() const {
    read_as<bool>();
    read_as<std::string>();
    // Several integer widths meet the same argument: 300 fits 16 bits but not 8.
    read_as<std::uint64_t>();
    read_as<std::int64_t>();
    read_as<std::uint32_t>();
    read_as<std::uint16_t>();
    read_as<std::uint8_t>();
    read_as<double>();
    read_as<std::vector<std::string>>();
    read_as<tarnwick::support::Json>();
  }
};

}  // namespace

namespace tarnwick::fuzz {

int check_page_message(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = tarnwick::fuzz::as_text(data, size);
  auto message = ws::read_page_message(input);
  const auto* call = std::get_if<ws::PageMessage::Invoke>(&message.value);
  if (call == nullptr) return 0;
  const ws::CommandArgs reader(call->command, call->args);
  // Every key the page sent, and one it did not.
  std::vector<std::string> keys = {"absentKey"};
  // Arguments that are not an object leave only the absent key to try.
  if (call->args.is_object()) {
    for (const auto& [key, value] : call->args.items()) keys.push_back(key);
  }
  for (const auto& key : keys) ArgumentCheck{input, reader, key}.read_every_type();
  return 0;
}

}  // namespace tarnwick::fuzz
