#pragma once
// The bridge's own reference-counted objects: every handle that crosses the C boundary
// points at one of these. An object is immutable once made, apart from an element's
// messaging time-out and an observer box's run loop (each guarded where it lives).
//
// Threading: references may be taken and dropped from any thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "a11y_bridge/ax_bridge.h"

struct ax_object {
  enum class Type : std::uint8_t {
    Null,
    String,
    Boolean,
    Integer,
    Float,
    Boxed,  // an AXValue: point, size, rect, range, error code or the illegal type
    Element,
    TextMarker,
    TextMarkerRange,
    Array,
    Dictionary,
    Data,
    AttributedString,
    Url,
    Observer,
    ObserverBox,
  };

  explicit ax_object(Type type);
  virtual ~ax_object();
  ax_object(const ax_object&) = delete;
  ax_object& operator=(const ax_object&) = delete;

  const Type type;
  std::atomic<std::int64_t> references{1};
};

namespace tarnwick::a11y {

using Type = ax_object::Type;

// One reference more (null stays null) and one less (null is ignored).
ax_object* retain(ax_object* object);
void release(ax_object* object);

// A borrowed reference held for the length of a call.
class Held {
 public:
  explicit Held(ax_object* object) : object_(retain(object)) {}
  ~Held() { release(object_); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ax_object* get() const { return object_; }

 private:
  ax_object* object_;
};

struct TextObject final : ax_object {
  TextObject(Type type, std::string text) : ax_object(type), text(std::move(text)) {}
  const std::string text;  // UTF-8; a URL's absolute string
};

struct NumberObject final : ax_object {
  NumberObject(Type type, std::int64_t integer, double real)
      : ax_object(type), integer(integer), real(real) {}
  const std::int64_t integer;  // booleans: 0 or 1
  const double real;
};

// The AXValue types, numbered as the system numbers them.
enum class BoxedType : std::uint32_t {
  Illegal = 0,
  Point = 1,
  Size = 2,
  Rect = 3,
  Range = 4,
  Error = 5
};

struct BoxedObject final : ax_object {
  explicit BoxedObject(BoxedType boxed) : ax_object(Type::Boxed), boxed(boxed) {}
  const BoxedType boxed;
  ax_rect rect{};  // a point in origin, a size in size
  ax_range range{};
  std::int32_t error = 0;
};

struct ElementObject final : ax_object {
  ElementObject(std::int32_t pid, bool system_wide)
      : ax_object(Type::Element), pid(pid), system_wide(system_wide) {}
  const std::int32_t pid;
  const bool system_wide;
  std::atomic<float> messaging_timeout{0};
};

struct BytesObject final : ax_object {
  BytesObject(Type type, std::vector<std::uint8_t> bytes)
      : ax_object(type), bytes(std::move(bytes)) {}
  const std::vector<std::uint8_t> bytes;  // data or a text marker's bytes
};

// Arrays hold items; dictionaries hold keys and values side by side. Each slot owns one
// reference.
struct CollectionObject final : ax_object {
  explicit CollectionObject(Type type) : ax_object(type) {}
  ~CollectionObject() override;
  std::vector<ax_object*> items;
  std::vector<ax_object*> keys;
};

struct RangeObject final : ax_object {
  RangeObject(ax_object* start, ax_object* end)
      : ax_object(Type::TextMarkerRange), start(retain(start)), end(retain(end)) {}
  ~RangeObject() override;
  ax_object* const start;
  ax_object* const end;
};

// The system's observer for one process.
struct ObserverObject final : ax_object {
  explicit ObserverObject(std::int32_t pid) : ax_object(Type::Observer), pid(pid) {}
  const std::int32_t pid;
};

class RunLoop;

// What the client holds: the observer, its run-loop source, the client callback and the
// run loop it is scheduled on.
struct ObserverBox final : ax_object {
  ObserverBox(ax_object* observer, ax_observer_callback plain, ax_observer_info_callback with_info)
      : ax_object(Type::ObserverBox),
        observer(retain(observer)),
        plain(plain),
        with_info(with_info) {}
  ~ObserverBox() override;
  ax_object* const observer;
  const ax_observer_callback plain;
  const ax_observer_info_callback with_info;
  std::mutex mutex;
  std::shared_ptr<RunLoop> run_loop;  // none until scheduled
};

// A run loop of one thread: work posted to it runs while the thread runs the loop.
class RunLoop {
 public:
  static std::shared_ptr<RunLoop> current();
  void add_source();
  void remove_source();
  void post(std::function<void()> work);
  // Runs posted work until stopped; returns at once while no source is scheduled and
  // nothing is posted.
  void run();
  void stop();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::function<void()>> work_;
  int sources_ = 0;
  bool stop_requested_ = false;
};

template <typename T>
const T* as(const ax_object* object, Type type) {
  return object != nullptr && object->type == type ? static_cast<const T*>(object) : nullptr;
}

// Whether the bytes are well-formed UTF-8.
bool valid_utf8(const char* text, std::size_t length);

ax_object* make_string(std::string text);

// Every bridge object not yet freed.
std::int64_t live_objects();

// The run loop the observer's box is scheduled on; none when it is not scheduled or has
// no box.
std::shared_ptr<RunLoop> scheduled_loop_of(const ax_object* observer);

// What the system calls when a notification arrives for an observer.
void observer_trampoline(ax_object* observer, ax_object* element, ax_object* notification,
                         ax_object* info, void* user);

}  // namespace tarnwick::a11y
