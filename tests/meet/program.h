// vilppu-meet itself for the tests: the built program started with its standard error in
// a pipe, and a port for it.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace meet::test {

// A port number free for UDP and for TCP both (the server takes the one number twice).
inline std::uint16_t free_port() {
  for (;;) {
    const int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    ::bind(udp, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(udp, reinterpret_cast<sockaddr*>(&a), &len);
    const bool both = ::bind(tcp, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(udp);
    ::close(tcp);
    if (both) return ntohs(a.sin_port);
  }
}

// The program with its standard error in a pipe.
class Program {
 public:
  // `files`: the open files the program may have, soft and hard (none: as this one's).
  explicit Program(std::vector<std::string> args,
                   std::optional<std::pair<rlim_t, rlim_t>> files = {}) {
    int p[2];
    EXPECT_EQ(::pipe2(p, O_CLOEXEC), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(p[1], 2);
      if (files) {
        const rlimit r{files->first, files->second};
        ::setrlimit(RLIMIT_NOFILE, &r);
      }
      std::vector<char*> argv{const_cast<char*>(VILPPU_MEET)};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(VILPPU_MEET, argv.data());
      ::_exit(127);
    }
    ::close(p[1]);
    err_ = p[0];
  }
  ~Program() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(err_);
  }
  // Waits for a line holding `text` on standard error (at most 5 s).
  bool wait_for(const std::string& text) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
      if (output_.find(text) != std::string::npos) return true;
      pollfd p{err_, POLLIN, 0};
      if (::poll(&p, 1, 100) > 0) {
        char b[512];
        const auto n = ::read(err_, b, sizeof b);
        if (n <= 0) break;
        output_.append(b, static_cast<std::size_t>(n));
      }
    }
    return output_.find(text) != std::string::npos;
  }
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void signal(int s) { ::kill(pid_, s); }
  const std::string& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int err_ = -1;
  std::string output_;
};

}  // namespace meet::test
