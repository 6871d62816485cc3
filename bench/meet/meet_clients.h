// The measuring programs' side of a meeting server: UDP sockets on addresses of 127/8
// that ask it questions, and the server process's memory and CPU from /proc.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "meet/wire.h"

namespace meet_clients {

using namespace meet;

// Changes to the wall clock do not move it; only differences between two readings mean anything.
inline std::int64_t now_ns() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

inline std::uint32_t loopback(int n) {  // 127.a.b.c from a number, network order
  const auto u = static_cast<std::uint32_t>(n);
  return htonl((127u << 24) | ((1 + u / 62'500) << 16) | (((u / 250) % 250) << 8) | (u % 250 + 1));
}

struct Socket {
  int fd = -1;
  Endpoint self;
  // Takes the address in network order. Port 0 lets the kernel choose a free port, which
  // getsockname then reads back for `self`.
  explicit Socket(std::uint32_t ip) {
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = ip;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::perror("bind");
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    // The address stays in network order while the port is turned to host order.
    self = Endpoint{a.sin_addr.s_addr, ntohs(a.sin_port), 0};
    const int buffer = 1 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  }
  void to(const sockaddr_in& a, const std::vector<std::uint8_t>& d) const {
    ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
  }
  // A timeout, an error and an empty datagram all give an empty vector. Datagrams over 2048 bytes
  // are cut.
  std::vector<std::uint8_t> next(int wait_ms) const {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, wait_ms) <= 0) return {};
    std::vector<std::uint8_t> b(2048);
    const auto n = ::recv(fd, b.data(), b.size(), 0);
    b.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return b;
  }
};

// Must be filled in before the first send to the server; one object is shared by the whole
// program.
inline sockaddr_in server_at;

// Asks the server (at `at`: its main port unless told) until the answer `decode` takes
// comes (a few tries).
template <typename F>
auto ask(const Socket& s, const std::vector<std::uint8_t>& q, F decode,
         const sockaddr_in* at = nullptr) {
  for (int i = 0; i < 20; ++i) {
    s.to(at ? *at : server_at, q);
    // Waits 200 ms for a first datagram, then 20 ms for each further one, before the question is
    // sent again.
    for (auto a = s.next(200); !a.empty(); a = s.next(20))
      if (auto r = decode(a)) return r;
  }
  return decltype(decode(std::vector<std::uint8_t>{})){};
}

inline Name random_name(std::mt19937_64& rng) {
  Name n{};
  for (auto& b : n) b = static_cast<std::uint8_t>(rng());
  return n;
}

// Resident memory from the VmRSS line; atol skips the blanks and stops before the unit. Gives -1
// when the process or the line is not there.
inline long rss_kib(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

inline double cpu_seconds(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(f)), {});
  // The program name stands in parentheses and may itself hold spaces or brackets, so fields are
  // counted from the last one.
  const auto close = s.rfind(')');
  std::vector<std::string> fields;
  std::string field;
  for (std::size_t i = close + 2; i < s.size(); ++i) {
    if (s[i] == ' ') {
      fields.push_back(field);
      field.clear();
    } else {
      field += s[i];
    }
  }
  // Counting starts at the third field of the line, so 11 and 12 are its fields 14 and 15, user
  // and system time in clock ticks. At 100 ticks a second, 250 and 50 make 3.0 s.
  return (std::atof(fields.at(11).c_str()) + std::atof(fields.at(12).c_str())) /
         static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace meet_clients
