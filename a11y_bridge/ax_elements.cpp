// Elements, attributes, actions and process trust. Elements are real objects that know
// their process; nothing here can reach an application, so every call that would
// message one answers "api disabled" once its arguments are checked, and the process is
// never trusted.
#include <cmath>
#include <cstring>

#include "a11y_bridge/ax_object.hpp"

using namespace tarnwick::a11y;

namespace {

// Differs from the ids of observers, markers and marker ranges (0x7a13 to 0x7a15); keep it so, or
// a caller comparing type ids could not tell the kinds apart.
constexpr ax_type_id kElementTypeId = 0x7a12;

// Handles of different kinds share one pointer type, so the tag decides. The cast to ElementObject
// in ax_ui_element_set_messaging_timeout relies on this check having passed.
bool is_element(const ax_object* object) {
  return object != nullptr && object->type == Type::Element;
}

// The answer of a call that would message an application: its out-parameter cleared.
template <typename Out>
int32_t unreachable(Out* out) {
  // Out{} is null for a handle, 0 for a count and false for a flag, so a caller that ignores the
  // error code reads a defined value and not what its variable held before.
  if (out != nullptr) *out = Out{};
  return AX_ERROR_API_DISABLED;
}

// The answer to a bad argument. The out-pointer may itself be the bad argument, so it is tested
// before it is cleared; callers can pass it on unchecked.
template <typename Out>
int32_t illegal(Out* out) {
  if (out != nullptr) *out = Out{};
  return AX_ERROR_ILLEGAL_ARGUMENT;
}

// Shared by the three focus queries below, so that their checks and answers stay the same.
int32_t copy_focused(ax_element_ref system_wide, ax_element_ref* out) {
  if (!is_element(system_wide) || out == nullptr) return illegal(out);
  return unreachable(out);
}

}  // namespace

extern "C" {

// The caller owns the one reference the new element starts with. The pid is stored as given and
// not looked up, so a pid that matches no process still yields an element.
ax_element_ref ax_ui_element_create_application(int32_t pid) {
  return new ElementObject(pid, false);
}

// Carries pid 0, so ax_ui_element_get_pid succeeds on it and writes 0.
ax_element_ref ax_system_wide_create(void) { return new ElementObject(0, true); }
// Returns the same pointer with one reference more, to be balanced by ax_ui_element_release; null
// passes through both.
ax_element_ref ax_ui_element_retain(ax_element_ref element) { return retain(element); }
void ax_ui_element_release(ax_element_ref element) { release(element); }
ax_type_id ax_ui_element_get_type_id(void) { return kElementTypeId; }

int32_t ax_ui_element_get_pid(ax_element_ref element, int32_t* out_pid) {
  const auto* object = as<ElementObject>(element, Type::Element);
  // A failed call writes 0 to the out-parameter, which is also the pid of a system-wide element:
  // only the return code tells the two apart.
  if (object == nullptr || out_pid == nullptr) return illegal(out_pid);
  *out_pid = object->pid;
  // Can succeed because the pid is read from the element itself and no application is asked.
  return AX_SUCCESS;
}

int32_t ax_ui_element_set_messaging_timeout(ax_element_ref element, float seconds) {
  // The negated comparison also refuses NaN: NaN >= 0 is false, so the negation is true, whereas a
  // test for seconds < 0 would let NaN through. Zero is accepted, infinity is not.
  if (!is_element(element) || !(seconds >= 0) || std::isinf(seconds)) {
    return AX_ERROR_ILLEGAL_ARGUMENT;
  }
  // Setting the time-out asks nothing of the application: it is kept on the element.
  static_cast<ElementObject*>(element)->messaging_timeout.store(seconds);
  return AX_SUCCESS;
}

// The coordinates are unnamed because they are not looked at: no position is refused as out of
// range.
int32_t ax_ui_element_copy_element_at_position(ax_element_ref element, float, float,
                                               ax_element_ref* out_element) {
  if (!is_element(element) || out_element == nullptr) return illegal(out_element);
  return unreachable(out_element);
}

int32_t ax_ui_element_post_keyboard_event(ax_element_ref element, uint16_t, uint16_t, bool) {
  // There is no out-parameter to clear here, so the codes are returned directly and not through
  // the two helpers.
  if (!is_element(element)) return AX_ERROR_ILLEGAL_ARGUMENT;
  return AX_ERROR_API_DISABLED;
}

int32_t ax_system_wide_copy_focused_application(ax_element_ref system_wide,
                                                ax_element_ref* out_element) {
  return copy_focused(system_wide, out_element);
}

int32_t ax_system_wide_copy_focused_ui_element(ax_element_ref system_wide,
                                               ax_element_ref* out_element) {
  return copy_focused(system_wide, out_element);
}

int32_t ax_system_wide_copy_focused_window(ax_element_ref system_wide,
                                           ax_element_ref* out_element) {
  return copy_focused(system_wide, out_element);
}

int32_t ax_attribute_copy_value(ax_element_ref element, const char* name, ax_value_ref* out_value) {
  // Arguments are checked before the disabled answer is given, so a faulty call is told apart from
  // one that could not be carried out. Only a null name is refused; its spelling is not examined.
  if (!is_element(element) || name == nullptr || out_value == nullptr) return illegal(out_value);
  return unreachable(out_value);
}

int32_t ax_attribute_copy_values(ax_element_ref element, const char* name, intptr_t index,
                                 intptr_t max_count, ax_value_ref* out_array) {
  // Zero is valid for both numbers: index 0 with max_count 0 passes and gets the disabled answer,
  // while index -1 is an illegal argument.
  if (!is_element(element) || name == nullptr || out_array == nullptr || index < 0 ||
      max_count < 0) {
    return illegal(out_array);
  }
  return unreachable(out_array);
}

int32_t ax_attribute_copy_multiple_values(ax_element_ref element, const char* const* names,
                                          intptr_t count, uint32_t, ax_value_ref* out_array) {
  // A null list is accepted only when it is empty: null names with count 0 pass, null names with
  // count 3 are illegal. The entries themselves are not read, so a null entry goes unnoticed.
  if (!is_element(element) || out_array == nullptr || count < 0 ||
      (names == nullptr && count > 0)) {
    return illegal(out_array);
  }
  return unreachable(out_array);
}

int32_t ax_attribute_copy_names(ax_element_ref element, ax_value_ref* out_array) {
  if (!is_element(element) || out_array == nullptr) return illegal(out_array);
  return unreachable(out_array);
}

int32_t ax_attribute_copy_parameterized_names(ax_element_ref element, ax_value_ref* out_array) {
  if (!is_element(element) || out_array == nullptr) return illegal(out_array);
  return unreachable(out_array);
}

int32_t ax_attribute_copy_parameterized_value(ax_element_ref element, const char* name,
                                              ax_value_ref parameter, ax_value_ref* out_value) {
  // The parameter may be an object of any kind; just null is refused.
  if (!is_element(element) || name == nullptr || parameter == nullptr || out_value == nullptr) {
    return illegal(out_value);
  }
  return unreachable(out_value);
}

int32_t ax_attribute_get_value_count(ax_element_ref element, const char* name,
                                     intptr_t* out_count) {
  if (!is_element(element) || name == nullptr || out_count == nullptr) return illegal(out_count);
  return unreachable(out_count);
}

int32_t ax_attribute_is_settable(ax_element_ref element, const char* name, bool* out_settable) {
  if (!is_element(element) || name == nullptr || out_settable == nullptr) {
    return illegal(out_settable);
  }
  return unreachable(out_settable);
}

int32_t ax_attribute_set_value(ax_element_ref element, const char* name, ax_value_ref value) {
  // A null value is an illegal argument and not a way to clear the attribute.
  if (!is_element(element) || name == nullptr || value == nullptr) {
    return AX_ERROR_ILLEGAL_ARGUMENT;
  }
  return AX_ERROR_API_DISABLED;
}

int32_t ax_action_copy_names(ax_element_ref element, ax_value_ref* out_array) {
  if (!is_element(element) || out_array == nullptr) return illegal(out_array);
  return unreachable(out_array);
}

int32_t ax_action_copy_description(ax_element_ref element, const char* action,
                                   ax_string_ref* out_description) {
  if (!is_element(element) || action == nullptr || out_description == nullptr) {
    return illegal(out_description);
  }
  return unreachable(out_description);
}

int32_t ax_action_perform(ax_element_ref element, const char* action) {
  if (!is_element(element) || action == nullptr) return AX_ERROR_ILLEGAL_ARGUMENT;
  return AX_ERROR_API_DISABLED;
}

bool ax_process_trust_api_enabled(void) { return false; }
bool ax_process_trust_is_trusted(void) { return false; }
// The prompt flag is ignored: the answer is the same with and without it, and nothing is shown.
bool ax_process_trust_is_trusted_with_prompt(bool) { return false; }

int32_t ax_process_trust_make_process_trusted(const char* executable_path) {
  // The null test must come first, since strlen reads the path. The path has to be well-formed
  // UTF-8, but whether it names a file is not checked, and an empty one passes.
  if (executable_path == nullptr || !valid_utf8(executable_path, std::strlen(executable_path))) {
    return AX_ERROR_ILLEGAL_ARGUMENT;
  }
  return AX_ERROR_API_DISABLED;
}

}  // extern "C"
