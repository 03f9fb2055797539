/*
 * Implements the lifetime of the bridge's objects, UTF-8 checking and the per-thread run loop.
 * Objects start with one reference, and the release that drops the last one deletes the object,
 * whose destructor then releases what it owns. A run loop is fed by post from any thread and
 * drained by run on the thread that calls it; one mutex guards its queue, source count and stop
 * flag, and each change that could end a wait signals the condition variable.
 */
#include "a11y_bridge/ax_object.hpp"

namespace tarnwick::a11y {
namespace {

std::atomic<std::int64_t> live_count{0};

}  // namespace

ax_object* retain(ax_object* object) {
  // Relaxed order is enough, as the caller must already hold a reference that keeps the object
  // alive.
  if (object != nullptr) object->references.fetch_add(1, std::memory_order_relaxed);
  return object;
}

void release(ax_object* object) {
  if (object == nullptr) return;
  // The acquire-release order makes what other threads did before their releases visible to the
  // thread that deletes.
  if (object->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete object;
}

std::int64_t live_objects() { return live_count.load(); }

bool valid_utf8(const char* text, std::size_t length) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  std::size_t i = 0;
  while (i < length) {
    const unsigned char lead = bytes[i];
    std::size_t extra = 0;
    std::uint32_t point = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
      point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      point = lead & 0x07;
    } else {
      return false;
    }
    // The lead byte and its followers must all fit: with 2 bytes left and extra 2, 2 <= 2 fails.
    // Since i < length, the subtraction cannot wrap.
    if (length - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
      // Each follower adds six bits: E2 82 AC starts at 0x02, becomes 0x82, then 0x20AC.
      point = (point << 6) | (bytes[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and points past U+10FFFF are not UTF-8.
    if ((extra == 2 && point < 0x800) || (extra == 3 && point < 0x10000) || point > 0x10FFFF ||
        (point >= 0xD800 && point <= 0xDFFF)) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

ax_object* make_string(std::string text) { return new TextObject(Type::String, std::move(text)); }

CollectionObject::~CollectionObject() {
  for (ax_object* item : items) release(item);
  for (ax_object* key : keys) release(key);
}

RangeObject::~RangeObject() {
  release(start);
  release(end);
}

ObserverBox::~ObserverBox() { release(observer); }

std::shared_ptr<RunLoop> RunLoop::current() {
  // Boxes keep shared pointers to the loop, so it can outlive its thread.
  thread_local const std::shared_ptr<RunLoop> loop = std::make_shared<RunLoop>();
  return loop;
}

void RunLoop::add_source() {
  std::lock_guard lock(mutex_);
  ++sources_;
}

void RunLoop::remove_source() {
  std::lock_guard lock(mutex_);
  if (sources_ > 0) --sources_;
  changed_.notify_all();
}

void RunLoop::post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  work_.push_back(std::move(work));
  changed_.notify_all();
}

void RunLoop::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!work_.empty()) {
      // The batch runs unlocked, so work may itself post, stop or unschedule without deadlock;
      // what it posts is run in the next round.
      auto batch = std::move(work_);
      work_.clear();
      lock.unlock();
      for (auto& work : batch) work();
      lock.lock();
      continue;
    }
    // Checked only once the queue is empty, so work posted before a stop still runs. A stop made
    // before run is remembered and ends that run after draining.
    if (stop_requested_) {
      stop_requested_ = false;
      return;
    }
    if (sources_ == 0) return;
    changed_.wait(lock);
  }
}

void RunLoop::stop() {
  std::lock_guard lock(mutex_);
  stop_requested_ = true;
  changed_.notify_all();
}

}  // namespace tarnwick::a11y

ax_object::ax_object(Type type) : type(type) {
  tarnwick::a11y::live_count.fetch_add(1, std::memory_order_relaxed);
}

ax_object::~ax_object() { tarnwick::a11y::live_count.fetch_sub(1, std::memory_order_relaxed); }
