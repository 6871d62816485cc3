// A lossy stretch of network between two programs on one machine: UDP datagrams to the
// relay's port go on to the target port and the answers come back, each one delayed by
// DELAY ms give or take JITTER ms (so that they may overtake each other) or lost with
// chance LOSS, as a slow, unreliable link treats them.
//   lossy_relay TARGET_PORT DELAY_MS JITTER_MS LOSS SEED [OUTAGE_AT_MS OUTAGE_MS
//               [CHANGE_FROM_MS CHANGE_UNTIL_MS]]
// With OUTAGE_MS, nothing gets through either way for OUTAGE_MS from OUTAGE_AT_MS after
// the first datagram (a Wi-Fi hiccup). With the last two, from CHANGE_FROM_MS until
// CHANGE_UNTIL_MS every fifth datagram of at least 40 bytes, either way, goes on with one
// bit of its last byte changed (mostly a bit of a signed message's tag), as a bad link or
// someone on the way would change it. Prints "port N" (the relay's own port) once it listens; runs
// until it is killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <queue>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Datagram {
  Clock::time_point due;
  bool to_target;
  std::vector<char> bytes;
  bool operator>(const Datagram& o) const { return due > o.due; }
};

int udp_socket(std::uint16_t port) {
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::exit(1);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 && argc != 8 && argc != 10) {
    std::fprintf(stderr,
                 "usage: lossy_relay TARGET_PORT DELAY_MS JITTER_MS LOSS SEED "
                 "[OUTAGE_AT_MS OUTAGE_MS [CHANGE_FROM_MS CHANGE_UNTIL_MS]]\n");
    return 64;
  }
  const int outage_at_ms = argc >= 8 ? std::atoi(argv[6]) : 0;
  const int outage_ms = argc >= 8 ? std::atoi(argv[7]) : 0;
  const int change_from_ms = argc == 10 ? std::atoi(argv[8]) : 0;
  const int change_until_ms = argc == 10 ? std::atoi(argv[9]) : 0;
  int changeable = 0;
  Clock::time_point first{};
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  target.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[1])));
  const int delay_ms = std::atoi(argv[2]);
  const int jitter_ms = std::atoi(argv[3]);
  std::bernoulli_distribution lost(std::atof(argv[4]));
  std::uniform_int_distribution<int> jitter(-jitter_ms, jitter_ms);
  std::mt19937 random(static_cast<unsigned>(std::atoi(argv[5])));

  const int outside = udp_socket(0);  // where the guest sends
  const int inside = udp_socket(0);   // from where the relay talks to the target
  sockaddr_in own{};
  socklen_t own_size = sizeof own;
  getsockname(outside, reinterpret_cast<sockaddr*>(&own), &own_size);
  std::printf("port %d\n", ntohs(own.sin_port));
  std::fflush(stdout);

  sockaddr_in client{};
  bool have_client = false;
  std::priority_queue<Datagram, std::vector<Datagram>, std::greater<>> queue;
  for (;;) {
    int wait_ms = 50;
    if (!queue.empty()) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(queue.top().due - Clock::now());
      wait_ms = static_cast<int>(std::max<long long>(0, left.count()));
    }
    pollfd fds[2] = {{outside, POLLIN, 0}, {inside, POLLIN, 0}};
    poll(fds, 2, wait_ms);
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      std::vector<char> b(65536);
      sockaddr_in from{};
      socklen_t from_size = sizeof from;
      const ssize_t n = recvfrom(fds[i].fd, b.data(), b.size(), 0,
                                 reinterpret_cast<sockaddr*>(&from), &from_size);
      if (n < 0) continue;
      b.resize(static_cast<std::size_t>(n));
      if (i == 0) {
        client = from;
        if (!have_client) first = Clock::now();
        have_client = true;
      }
      if (lost(random)) continue;
      const auto since =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - first).count();
      if (outage_ms > 0 && have_client && since >= outage_at_ms && since < outage_at_ms + outage_ms)
        continue;
      if (have_client && since >= change_from_ms && since < change_until_ms && b.size() >= 40 &&
          ++changeable % 5 == 0)
        b.back() ^= 0x01;
      const auto due =
          Clock::now() + std::chrono::milliseconds(std::max(0, delay_ms + jitter(random)));
      queue.push(Datagram{due, i == 0, std::move(b)});
    }
    while (!queue.empty() && queue.top().due <= Clock::now()) {
      const Datagram& d = queue.top();
      if (d.to_target) {
        sendto(inside, d.bytes.data(), d.bytes.size(), 0,
               reinterpret_cast<const sockaddr*>(&target), sizeof target);
      } else if (have_client) {
        sendto(outside, d.bytes.data(), d.bytes.size(), 0,
               reinterpret_cast<const sockaddr*>(&client), sizeof client);
      }
      queue.pop();
    }
  }
}
