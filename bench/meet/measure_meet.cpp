// Measures one vilppu-meet process on the loopback address: HOSTS enrolled hosts (each
// kept alive) and MATCHES relayed pairs, each on its own port of the server, at play traffic (a
// datagram every 20 ms each way: 180 bytes from the host, 60 from the guest), simulated clients on
// addresses of 127/8. Prints the server's memory, its CPU over the window, the datagrams relayed
// and dropped, and the delay the relay adds (the round trip through it, less the same on loopback
// directly), p50 and p99. With WATCHERS, each relayed match's host has that many more
// relayed partners, watchers each on an address of its own and a port of the server's: the
// host sends each its stream (50 bytes every 40 ms, some 1.2 KB/s, as the game's host sends
// a watcher the stream once), and each watcher answers (24 bytes every 100 ms).
//
//   measure_meet VILPPU_MEET [HOSTS [MATCHES [SECONDS [WATCHERS]]]]      (10000 1000 20 0)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/meet/meet_clients.h"

namespace {

using namespace meet_clients;

double percentile(std::vector<std::int64_t>& v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return static_cast<double>(v[std::min(v.size() - 1, static_cast<std::size_t>(p * v.size()))]) /
         1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: measure_meet VILPPU_MEET [HOSTS [MATCHES [SECONDS [WATCHERS]]]]\n");
    return 64;
  }
  const int hosts = argc > 2 ? std::atoi(argv[2]) : 10'000;
  const int matches = argc > 3 ? std::atoi(argv[3]) : 1'000;
  const int seconds = argc > 4 ? std::atoi(argv[4]) : 20;
  const int watchers = argc > 5 ? std::atoi(argv[5]) : 0;
  const int port = 17000 + static_cast<int>(getpid() % 20000);
  const pid_t server = fork();
  if (server == 0) {
    const std::string p = std::to_string(port);
    const std::string h = std::to_string(hosts + matches + 10);
    const std::string m = std::to_string(matches * (1 + watchers) + 10);
    ::execl(argv[1], argv[1], "--port", p.c_str(), "--max-hosts", h.c_str(), "--max-matches",
            m.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ::usleep(300'000);
  server_at.sin_family = AF_INET;
  server_at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  server_at.sin_port = htons(static_cast<std::uint16_t>(port));
  std::mt19937_64 rng(35);
  const long rss_empty = rss_kib(server);

  // The idle hosts: four on each address, one socket an address.
  const int idle = std::max(0, hosts - matches);
  std::vector<Socket> idle_sockets;
  struct Held {
    Name name;
    Owner owner;
    int socket;
    std::vector<std::uint8_t> keep_alive;  // its enrolment, sent again every 10 s
  };
  std::vector<Held> held;
  for (int i = 0; i < (idle + 3) / 4; ++i) idle_sockets.emplace_back(loopback(i));
  std::vector<std::uint8_t> last_enrol;
  const auto enrol = [&](const Socket& s, const Name& name, const Owner& owner) {
    const auto salt = ask(s, encode_salt_ask(), [](const auto& a) { return decode_salt(a); });
    if (!salt) return std::optional<SaltAnswer>{};
    Enrol e;
    e.cookie = salt->cookie;
    e.epoch = salt->epoch;
    e.name = name;
    e.owner = owner;
    last_enrol = encode(e);
    if (!ask(s, last_enrol, [](const auto& a) { return decode_enrolled(a); }))
      return std::optional<SaltAnswer>{};
    return salt;
  };
  int enrolled = 0;
  for (int i = 0; i < idle; ++i) {
    Held h{random_name(rng), {}, i / 4, {}};
    for (auto& b : h.owner) b = static_cast<std::uint8_t>(rng());
    if (enrol(idle_sockets[static_cast<std::size_t>(h.socket)], h.name, h.owner)) ++enrolled;
    h.keep_alive = last_enrol;
    held.push_back(h);
  }

  // The matches: a host and a guest, each on an address of its own.
  struct Side {
    Socket socket;
    sockaddr_in to{};
    bool watcher = false;  // the pair's partner is a watcher (its stream, not a match)
  };
  std::vector<Side> host_side, guest_side;
  int relayed = 0, watched = 0;
  // Both sides of a pair knock at its own port with their tokens; the pair goes there.
  const auto open_pair = [&](Side& host, Side& partner, const RelayReady& host_ready,
                             const RelayReady& ready) {
    bool open = true;
    for (auto [side, r] : {std::pair{&host, host_ready}, {&partner, ready}}) {
      side->to = server_at;
      side->to.sin_port = htons(r.port);
      open = open && ask(
                         side->socket, encode(Punch{r.token, false}),
                         [](const auto& a) { return decode_punch(a); }, &side->to);
    }
    return open;
  };
  for (int i = 0; i < matches; ++i) {
    host_side.push_back({Socket(loopback(idle + 10'000 + 2 * i)), {}});
    guest_side.push_back({Socket(loopback(idle + 10'000 + 2 * i + 1)), {}});
    const Socket& h = host_side.back().socket;
    const Socket& g = guest_side.back().socket;
    const Name name = random_name(rng);
    Owner owner{};
    for (auto& b : owner) b = static_cast<std::uint8_t>(rng());
    const auto hs = enrol(h, name, owner);
    if (hs) ++enrolled;
    const auto gs = ask(g, encode_salt_ask(), [](const auto& a) { return decode_salt(a); });
    if (!hs || !gs) continue;
    ask(g, encode(Lookup{gs->cookie, gs->epoch, name}),
        [](const auto& a) { return decode_meet(a); });
    h.to(server_at, encode(RelayAsk{hs->cookie, hs->epoch, name, owner}));
    const auto ready = ask(g, encode(RelayAsk{gs->cookie, gs->epoch, name, {}}),
                           [](const auto& a) { return decode_relay_ready(a); });
    std::optional<RelayReady> host_ready;
    for (auto a = h.next(50); !a.empty(); a = h.next(5))
      if (const auto r = decode_relay_ready(a)) host_ready = r;
    if (!ready || !host_ready) continue;
    if (!open_pair(host_side.back(), guest_side.back(), *host_ready, *ready)) continue;
    const Socket host_socket = h;  // (the vector moves its elements below)
    // The pairs that came about first, in turn.
    std::swap(host_side.back(), host_side[static_cast<std::size_t>(relayed)]);
    std::swap(guest_side.back(), guest_side[static_cast<std::size_t>(relayed)]);
    ++relayed;
    // Its watchers: each looks the host up and asks for the relay (the host has asked
    // already, so the server pairs them at once), and the host is told of each pair.
    for (int w = 0; w < watchers; ++w) {
      Side host{host_socket, {}};
      Side watcher{Socket(loopback(idle + 10'000 + 2 * matches + i * watchers + w)), {}, true};
      const auto ws =
          ask(watcher.socket, encode_salt_ask(), [](const auto& a) { return decode_salt(a); });
      if (!ws) continue;
      ask(watcher.socket, encode(Lookup{ws->cookie, ws->epoch, name}),
          [](const auto& a) { return decode_meet(a); });
      const auto wready = ask(watcher.socket, encode(RelayAsk{ws->cookie, ws->epoch, name, {}}),
                              [](const auto& a) { return decode_relay_ready(a); });
      std::optional<RelayReady> hready;
      for (auto a = host_socket.next(50); !a.empty(); a = host_socket.next(5))
        if (const auto r = decode_relay_ready(a)) hready = r;
      if (!wready || !hready || !open_pair(host, watcher, *hready, *wready)) continue;
      host_side.push_back(host);
      guest_side.push_back(watcher);
      std::swap(host_side.back(), host_side[static_cast<std::size_t>(relayed)]);
      std::swap(guest_side.back(), guest_side[static_cast<std::size_t>(relayed)]);
      ++relayed;
      ++watched;
    }
  }
  const long rss_full = rss_kib(server);
  std::printf(
      "enrolled %d hosts, %d relayed pairs (%d of them watchers); server memory %ld KiB empty, "
      "%ld KiB full\n",
      enrolled, relayed, watched, rss_empty, rss_full);

  // Play traffic for the window, in eight threads of matches; every datagram carries its
  // send time, and the other side of the match takes it off.
  std::atomic<bool> stop{false};
  std::mutex lock;
  std::vector<std::int64_t> delays;
  std::atomic<std::uint64_t> sent{0}, got{0}, sent_bytes{0};
  const auto play = [&](int from, int to) {
    std::vector<std::int64_t> mine;
    std::vector<pollfd> fds;
    for (int i = from; i < to; ++i) {
      fds.push_back({host_side[static_cast<std::size_t>(i)].socket.fd, POLLIN, 0});
      fds.push_back({guest_side[static_cast<std::size_t>(i)].socket.fd, POLLIN, 0});
    }
    std::vector<std::uint8_t> big(180, 0x81), small(60, 0x82), stream(50, 0x83), answer(24, 0x84);
    std::int64_t next = now_ns();
    std::uint64_t tick = 0;
    const std::int64_t start = now_ns();
    while (!stop.load()) {
      const std::int64_t t = now_ns();
      if (t >= next) {
        next += 20'000'000;
        ++tick;
        for (auto* d : {&big, &small, &stream, &answer}) std::memcpy(d->data() + 8, &t, 8);
        for (int i = from; i < to; ++i) {
          const Side& h = host_side[static_cast<std::size_t>(i)];
          const Side& g = guest_side[static_cast<std::size_t>(i)];
          if (!g.watcher) {
            h.socket.to(h.to, big);
            g.socket.to(g.to, small);
            sent += 2;
            sent_bytes += big.size() + small.size();
            continue;
          }
          if (tick % 2 == 0) {
            h.socket.to(h.to, stream);
            ++sent;
            sent_bytes += stream.size();
          }
          if (tick % 5 == 0) {
            g.socket.to(g.to, answer);
            ++sent;
            sent_bytes += answer.size();
          }
        }
      }
      if (::poll(fds.data(), fds.size(), 1) <= 0) continue;
      for (const pollfd& p : fds) {
        if (!(p.revents & POLLIN)) continue;
        std::uint8_t b[2048];
        for (ssize_t n; (n = ::recv(p.fd, b, sizeof b, MSG_DONTWAIT)) > 0;) {
          if (n < 16) continue;
          std::int64_t at = 0;
          std::memcpy(&at, b + 8, 8);
          ++got;
          // The first second settles; the rest counts.
          if (at - start > 1'000'000'000) mine.push_back(now_ns() - at);
        }
      }
    }
    std::lock_guard<std::mutex> l(lock);
    delays.insert(delays.end(), mine.begin(), mine.end());
  };
  const double cpu_before = cpu_seconds(server);
  const std::int64_t window_start = now_ns();
  std::vector<std::thread> threads;
  const int parts = 8;
  for (int k = 0; k < parts; ++k)
    threads.emplace_back(play, relayed * k / parts, relayed * (k + 1) / parts);
  // The idle hosts' keep-alives meanwhile (one every 10 s each).
  for (int s = 0; s < seconds; ++s) {
    for (int i = s % 10; i < idle; i += 10) {
      const Held& h = held[static_cast<std::size_t>(i)];
      idle_sockets[static_cast<std::size_t>(h.socket)].to(server_at, h.keep_alive);
    }
    ::sleep(1);
  }
  stop = true;
  for (auto& t : threads) t.join();
  const double window_s = static_cast<double>(now_ns() - window_start) / 1e9;
  const double cpu = cpu_seconds(server) - cpu_before;

  // The same round trip on loopback without the relay, for the baseline.
  std::vector<std::int64_t> direct;
  {
    Socket a(htonl(INADDR_LOOPBACK)), b(htonl(INADDR_LOOPBACK));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = b.self.ip;
    to.sin_port = htons(b.self.port);
    std::vector<std::uint8_t> d(180, 0x81);
    for (int i = 0; i < 2000; ++i) {
      const std::int64_t t = now_ns();
      a.to(to, d);
      if (!b.next(100).empty()) direct.push_back(now_ns() - t);
    }
  }
  const double base = percentile(direct, 0.5);
  const std::size_t measured = delays.size();
  const double p50 = percentile(delays, 0.5), p99 = percentile(delays, 0.99);
  std::printf(
      "play traffic %.1f s: %llu datagrams sent, %llu relayed back (%.1f%% lost); server "
      "CPU %.1f%% of one core, memory %ld KiB\n",
      window_s, static_cast<unsigned long long>(sent.load()),
      static_cast<unsigned long long>(got.load()),
      100.0 * (1.0 - static_cast<double>(got.load()) / std::max<double>(1, sent.load())),
      100.0 * cpu / window_s, rss_kib(server));
  // What the server takes in is what it sends on (less what it drops), each with 28 bytes
  // of IP and UDP header.
  std::printf(
      "server traffic in: %.0f datagrams/s, %.0f KB/s of UDP payload (%.0f KB/s with headers)\n",
      static_cast<double>(sent.load()) / window_s,
      static_cast<double>(sent_bytes.load()) / window_s / 1000,
      static_cast<double>(sent_bytes.load() + 28 * sent.load()) / window_s / 1000);
  std::printf(
      "through the relay (%zu datagrams): p50 %.3f ms, p99 %.3f ms; loopback directly "
      "p50 %.3f ms: added p50 %.3f ms, p99 %.3f ms\n",
      measured, p50, p99, base, p50 - base, p99 - base);
  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
  return 0;
}
