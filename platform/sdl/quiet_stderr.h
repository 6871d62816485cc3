// platform/sdl: keeps the libraries under SDL from writing to the standard error.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace dos {

// Window systems and sound libraries write their complaints about a missing display or
// sound card straight to the standard error. The program says what matters in one line
// of its own, so while they are looked for, the standard error goes nowhere.
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null_fd >= 0) dup2(null_fd, STDERR_FILENO);
    if (null_fd >= 0) close(null_fd);
  }
  ~QuietStderr() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      dup2(saved_, STDERR_FILENO);
      close(saved_);
    }
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace dos
