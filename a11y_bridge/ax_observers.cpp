// Observer boxes, their registry and the trampoline through which notifications reach
// the client. The registry lock is held for lookups, insertions and removals only, never
// while a client callback runs.
#include <map>

#include "a11y_bridge/ax_object.hpp"

using namespace tarnwick::a11y;

namespace {

constexpr ax_type_id kObserverTypeId = 0x7a13;

// Observer → its box. The registry holds no reference: a box leaves it when released.
struct Registry {
  // Where both are needed, as in scheduled_loop_of, this is locked before a box's own mutex. Code
  // holding a box's mutex must not lock this one, or two threads could deadlock.
  std::mutex mutex;
  // As entries are bare pointers, a box must be removed before its last reference goes; otherwise
  // a lookup would return freed memory.
  std::map<const ax_object*, ObserverBox*> boxes;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

ObserverBox* box_of(ax_object* object) {
  return object != nullptr && object->type == Type::ObserverBox ? static_cast<ObserverBox*>(object)
                                                                : nullptr;
}

int32_t create_box(int32_t pid, ax_observer_callback plain, ax_observer_info_callback with_info,
                   ax_observer_ref* out_box) {
  // Checked in this order so that the out-parameter is null after every failure that has one to
  // write to.
  if (out_box == nullptr) return AX_ERROR_ILLEGAL_ARGUMENT;
  *out_box = nullptr;
  if (plain == nullptr && with_info == nullptr) return AX_ERROR_ILLEGAL_ARGUMENT;
  auto* observer = new ObserverObject(pid);
  auto* box = new ObserverBox(observer, plain, with_info);
  // The box took its own reference in its constructor, so the count falls from 2 to 1 and the box
  // is left as the sole owner.
  release(observer);
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.boxes[box->observer] = box;
  }
  *out_box = box;
  return AX_SUCCESS;
}

// Taking the loop out under the lock means a second call finds none, so one scheduling is undone
// once. The loop is told after the lock is dropped, so the box's mutex is not held while the
// loop's is taken.
void unschedule(ObserverBox& box) {
  std::shared_ptr<RunLoop> loop;
  {
    std::lock_guard lock(box.mutex);
    loop = std::move(box.run_loop);
    box.run_loop.reset();
  }
  if (loop) loop->remove_source();
}

}  // namespace

namespace tarnwick::a11y {

std::shared_ptr<RunLoop> scheduled_loop_of(const ax_object* observer) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto found = r.boxes.find(observer);
  if (found == r.boxes.end()) return nullptr;
  std::lock_guard box_lock(found->second->mutex);
  // Returned as a shared pointer, which keeps the loop alive after both locks are gone.
  return found->second->run_loop;
}

// The observer serves only as a lookup key and is not read through. Once its box has left the
// registry, a notification for it is dropped without a callback.
void observer_trampoline(ax_object* observer, ax_object* element, ax_object* notification,
                         ax_object* info, void* user) {
  ObserverBox* box = nullptr;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto found = r.boxes.find(observer);
    if (found == r.boxes.end()) return;
    box = found->second;
    // Kept alive while its callback runs, even if the client releases it meanwhile.
    retain(box);
  }
  if (box->with_info != nullptr) {
    // The callback receives a reference of its own to the element, name and info and has to
    // release them; nothing here does so afterwards. A null info stays null. The box is only lent
    // for the call.
    box->with_info(box, retain(element), retain(notification), retain(info), user);
  } else if (box->plain != nullptr) {
    box->plain(box, retain(element), retain(notification), user);
  }
  // If the client released the box during the callback, this is the last reference and the box is
  // freed here.
  release(box);
}

}  // namespace tarnwick::a11y

extern "C" {

int32_t ax_observer_create(int32_t pid, ax_observer_callback callback, ax_observer_ref* out_box) {
  if (callback == nullptr) {
    if (out_box != nullptr) *out_box = nullptr;
    return AX_ERROR_ILLEGAL_ARGUMENT;
  }
  return create_box(pid, callback, nullptr, out_box);
}

int32_t ax_observer_create_with_info(int32_t pid, ax_observer_info_callback callback,
                                     ax_observer_ref* out_box) {
  if (callback == nullptr) {
    if (out_box != nullptr) *out_box = nullptr;
    return AX_ERROR_ILLEGAL_ARGUMENT;
  }
  return create_box(pid, nullptr, callback, out_box);
}

ax_type_id ax_observer_get_type_id(void) { return kObserverTypeId; }

void ax_observer_schedule_on_current_run_loop(ax_observer_ref box_ref) {
  ObserverBox* box = box_of(box_ref);
  if (box == nullptr) return;
  std::shared_ptr<RunLoop> loop;
  {
    std::lock_guard lock(box->mutex);
    // A box that is already scheduled stays on its first loop, even when called from another
    // thread, and is not counted as a second source.
    if (box->run_loop) return;
    box->run_loop = RunLoop::current();
    loop = box->run_loop;
  }
  loop->add_source();
}

void ax_observer_unschedule_from_run_loop(ax_observer_ref box_ref) {
  if (ObserverBox* box = box_of(box_ref)) unschedule(*box);
}

void ax_observer_release(ax_observer_ref box_ref) {
  ObserverBox* box = box_of(box_ref);
  if (box == nullptr) {
    // A handle that is no box has no schedule or registry entry to undo, so it just loses a
    // reference.
    release(box_ref);
    return;
  }
  // Detaching comes first because these steps read the box, which the final release may free. From
  // then on no new notification finds it, though a callback already running keeps it alive.
  unschedule(*box);
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto found = r.boxes.find(box->observer);
    if (found != r.boxes.end() && found->second == box) r.boxes.erase(found);
  }
  release(box);
}

void ax_observer_release_callback(ax_object* object) { release(object); }

int32_t ax_notification_add(ax_observer_ref box, ax_element_ref element, const char* notification,
                            void*) {
  if (box_of(box) == nullptr || element == nullptr || element->type != Type::Element ||
      notification == nullptr) {
    return AX_ERROR_ILLEGAL_ARGUMENT;
  }
  return AX_ERROR_API_DISABLED;
}

int32_t ax_notification_remove(ax_observer_ref box, ax_element_ref element,
                               const char* notification) {
  if (box_of(box) == nullptr || element == nullptr || element->type != Type::Element ||
      notification == nullptr) {
    return AX_ERROR_ILLEGAL_ARGUMENT;
  }
  return AX_ERROR_API_DISABLED;
}

// Both calls act on the calling thread's own loop, so a stop has to come from work running on that
// loop or from the same thread before it runs.
void ax_run_current_run_loop(void) { RunLoop::current()->run(); }
void ax_stop_current_run_loop(void) { RunLoop::current()->stop(); }

}  // extern "C"
