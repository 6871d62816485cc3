// The tests' programs (net_player, lossy_relay) run as processes of their own, their
// output read line by line as it comes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace net_programs {

inline std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A program of the tests (net_player, lossy_relay), its output read line by line as it
// comes; killed when it is still running at the end. Its error output goes to `errors`
// (a file it writes from the start), nowhere when none is named.
class Player {
 public:
  Player(std::string exe, std::vector<std::string> args, const std::string& errors = "/dev/null") {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err, 2);
      close(out[0]);
      std::vector<char*> argv;
      argv.push_back(exe.data());
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(exe.c_str(), argv.data());
      _exit(127);
    }
    close(out[1]);
    fd_ = out[0];
  }
  ~Player() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) close(fd_);
  }
  // The first line that begins with `prefix` (the rest of it), within limit_ms.
  std::optional<std::string> line(const std::string& prefix, std::int64_t limit_ms) {
    const std::int64_t end = now_ms() + limit_ms;
    for (;;) {
      for (std::size_t nl; (nl = buffer_.find('\n')) != std::string::npos;) {
        std::string l = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        lines_.push_back(l);
        if (l.rfind(prefix, 0) == 0) return l.substr(prefix.size());
      }
      const std::int64_t left = end - now_ms();
      if (left <= 0 || fd_ < 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char b[4096];
      const ssize_t n = read(fd_, b, sizeof b);
      if (n <= 0) {
        close(fd_);
        fd_ = -1;
        continue;
      }
      buffer_.append(b, static_cast<std::size_t>(n));
    }
  }
  // The exit status within limit_ms, or nothing.
  std::optional<int> wait(std::int64_t limit_ms) {
    const std::int64_t end = now_ms() + limit_ms;
    while (!status_) {
      int st = 0;
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        line("\x7f", 1000);  // the rest of its output, up to the pipe's end
        break;
      }
      if (now_ms() >= end) return std::nullopt;
      usleep(10'000);
    }
    return status_;
  }
  // Stops the program (as a machine that stalls) or lets it go on.
  void stop(bool stopped) { kill(pid_, stopped ? SIGSTOP : SIGCONT); }
  void kill_now() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    status_ = 137;
  }
  std::string output() const {
    std::string s;
    for (const auto& l : lines_) s += l + "\n";
    return s + buffer_;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string buffer_;
  std::vector<std::string> lines_;
  std::optional<int> status_;
};

}  // namespace net_programs
