/*
 * Builds test objects directly from the internal classes and plays the system's part in delivering
 * a notification. The create functions return an object with one reference for the caller to
 * release. A fired notification takes its own references, then goes to the observer's run loop or
 * is run at once; the trampoline looks up the box only at delivery, so a box released while the
 * work is queued gets no callback.
 */
#include <cstring>

#include "a11y_bridge/ax_bridge_test_hooks.h"
#include "a11y_bridge/ax_object.hpp"

using namespace tarnwick::a11y;

extern "C" {

intptr_t ax_test_live_objects(void) { return static_cast<intptr_t>(live_objects()); }

ax_value_ref ax_test_create_attributed_string(const char* text) {
  if (text == nullptr) return nullptr;
  return new TextObject(Type::AttributedString, text);
}

ax_value_ref ax_test_create_url(const char* absolute) {
  if (absolute == nullptr) return nullptr;
  return new TextObject(Type::Url, absolute);
}

ax_value_ref ax_test_create_illegal_value(void) { return new BoxedObject(BoxedType::Illegal); }

ax_value_ref ax_test_create_dictionary(const ax_object* const* keys, const ax_value_ref* values,
                                       intptr_t count) {
  if (count < 0 || (count > 0 && (keys == nullptr || values == nullptr))) return nullptr;
  auto* dictionary = new CollectionObject(Type::Dictionary);
  for (intptr_t i = 0; i < count; ++i) {
    if (keys[i] == nullptr) continue;
    dictionary->keys.push_back(retain(const_cast<ax_object*>(keys[i])));
    // A null value becomes a Null object, so keys and items stay the same length and match by
    // index.
    dictionary->items.push_back(values[i] != nullptr ? retain(values[i])
                                                     : new ax_object(Type::Null));
  }
  return dictionary;
}

ax_object* ax_test_observer_of(ax_observer_ref box) {
  const auto* object = as<ObserverBox>(box, Type::ObserverBox);
  return object == nullptr ? nullptr : retain(object->observer);
}

void ax_test_fire_trampoline(ax_object* observer, ax_element_ref element, const char* notification,
                             ax_value_ref info, void* user) {
  // Starts with the one reference the delivery releases, so unlike the others it needs no retain.
  ax_object* name = notification != nullptr ? make_string(notification) : nullptr;
  // The references the delivery holds until it has run.
  retain(observer);
  retain(element);
  retain(info);
  // Copies bare pointers, so it must run exactly once: each run releases the references taken
  // above.
  auto deliver = [=] {
    observer_trampoline(observer, element, name, info, user);
    release(observer);
    release(element);
    release(info);
    release(name);
  };
  // Delivered where the system would deliver it: on the run loop the observer is
  // scheduled on.
  std::shared_ptr<RunLoop> loop = scheduled_loop_of(observer);
  if (loop) {
    loop->post(deliver);
  } else {
    deliver();
  }
}

}  // extern "C"
