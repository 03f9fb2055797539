// A tmux of the test mirrors' packages that is a program of this machine's compiler, as a
// release's tmux is: it loads the C library through an interpreter, so that
// scripts/tmux-releases points it at the libraries the release brought and checks where it
// loads them from. It says what `tmux -V` says, with the version written in the file
// root/usr/share/tmux-stand-in/version of its release's folder (its copy runs as bin/tmux,
// beside root/).
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

int main() {
  char self[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return 1;
  self[length] = '\0';
  char* last = std::strrchr(self, '/');
  if (last == nullptr) return 1;
  *last = '\0';
  char file[PATH_MAX + 64];
  std::snprintf(file, sizeof file, "%s/../root/usr/share/tmux-stand-in/version", self);
  FILE* in = std::fopen(file, "r");
  char version[64] = "";
  if (in == nullptr || std::fgets(version, sizeof version, in) == nullptr) return 1;
  std::fclose(in);
  version[std::strcspn(version, "\n")] = '\0';
  std::printf("tmux %s\n", version);
  return 0;
}
