#include "src/updater/thread_utf8_locale.hpp"

#include <initializer_list>

namespace tarnwick::updater {

ThreadUtf8Locale::ThreadUtf8Locale() {
  // "C.UTF-8" on Linux, where a bare "UTF-8" is no locale; "UTF-8" on macOS.
  for (const char* name : {"C.UTF-8", "UTF-8"}) {
    utf8_ = ::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0));
    if (utf8_ != static_cast<locale_t>(0)) break;
  }
  if (utf8_ != static_cast<locale_t>(0)) previous_ = ::uselocale(utf8_);
}

ThreadUtf8Locale::~ThreadUtf8Locale() {
  if (utf8_ == static_cast<locale_t>(0)) return;
  ::uselocale(previous_);
  ::freelocale(utf8_);
}

}  // namespace tarnwick::updater
