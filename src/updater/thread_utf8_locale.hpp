#pragma once
// Makes the calling thread read and write file names as UTF-8 while the object lives,
// whatever the process's locale: the application runs in the C locale, in which the
// archive reader cannot convert a name that an archive gives in UTF-8. The thread's
// previous locale comes back when the object goes. Lives on the thread that made it.

#include <locale.h>

namespace tarnwick::updater {

class ThreadUtf8Locale {
 public:
  // Without a UTF-8 locale on the system the thread keeps its locale.
  ThreadUtf8Locale();
  ~ThreadUtf8Locale();
  ThreadUtf8Locale(const ThreadUtf8Locale&) = delete;
  ThreadUtf8Locale& operator=(const ThreadUtf8Locale&) = delete;

 private:
  locale_t utf8_ = static_cast<locale_t>(0);
  locale_t previous_ = static_cast<locale_t>(0);
};

}  // namespace tarnwick::updater
