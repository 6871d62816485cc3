// Measures vilppu-meet's WebSocket way in on the loopback address: PAGES pages, each a
// host on a WebSocket connection of its own (an address of 127/8 each), relayed with a
// guest game over UDP, at play traffic (a datagram every 20 ms each way: 180 bytes from
// the host, 60 from the guest). Then the same matches with both sides over UDP. Prints
// the server's memory with the pages connected, its CPU over each window, and the one-way
// delay of the datagrams page -> game and game -> page beside game -> game through the
// same relay, p50 and p99: what the bridge adds is the difference.
//
//   measure_pages VILPPU_MEET [PAGES [SECONDS]]      (100 10)
#include <arpa/inet.h>
#include <fcntl.h>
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
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/meet/meet_clients.h"
#include "meet/wire.h"
#include "tests/meet/ws_client.h"

namespace {

using namespace meet;
using meet::test::tagged;
using meet::test::WsClient;
using meet_clients::cpu_seconds;
using meet_clients::now_ns;
using meet_clients::rss_kib;
using meet_clients::server_at;
using meet_clients::Socket;

std::string address(int block, int n) {  // 127.block.x.y
  return "127." + std::to_string(block) + "." + std::to_string(n / 250) + "." +
         std::to_string(n % 250 + 1);
}

// The result is in network byte order, as the Socket constructor puts it into sin_addr unchanged.
std::uint32_t ip_of(const std::string& text) {
  in_addr a{};
  ::inet_pton(AF_INET, text.c_str(), &a);
  return a.s_addr;
}

// Set once in main before the first Way exists; the play threads only read it.
std::uint16_t port = 0;

// One side of a match as the meeting sees it: a page or a game. A page's messages are
// handed over as they come (and timed then, in the play), not when the loop gets to them.
struct Way {
  // Exactly one of page and game is set, by of_page or of_game, and the other methods branch on
  // which one it is.
  std::unique_ptr<WsClient> page;
  std::unique_ptr<Socket> game;
  std::deque<std::vector<std::uint8_t>> got;  // a page's datagrams while meeting
  std::function<void(const std::vector<std::uint8_t>&)> on_datagram;  // in the play

  static std::unique_ptr<Way> of_page(const std::string& ip) {
    auto w = std::make_unique<Way>();
    // The callback keeps this raw pointer, so the Way must stay where it is on the heap. Moving
    // the unique_ptr into a Ways vector, or growing that vector, leaves the object in place.
    Way* self = w.get();
    WsClient::Options o;
    o.local_address = ip;
    o.on_message = [self](const std::vector<std::uint8_t>& m) {
      // A page's message has two bytes in front of the datagram, which are cut off here so that
      // both kinds of Way hand over the same bytes. Anything shorter holds no datagram.
      if (m.size() < 2) return;
      std::vector<std::uint8_t> d(m.begin() + 2, m.end());
      // While on_datagram is set nothing reaches the queue, so next() finds no new page datagrams
      // during the play.
      if (self->on_datagram) {
        self->on_datagram(d);
      } else {
        self->got.push_back(std::move(d));
      }
    };
    w->page = std::make_unique<WsClient>(port, std::move(o));
    return w;
  }
  static std::unique_ptr<Way> of_game(const std::string& ip) {
    auto w = std::make_unique<Way>();
    w->game = std::make_unique<Socket>(ip_of(ip));
    return w;
  }
  int fd() const { return page ? page->fd() : game->fd; }
  void send(std::span<const std::uint8_t> d) {
    if (page) {
      page->send(tagged(port, d));
    } else {
      game->to(server_at, {d.begin(), d.end()});
    }
  }
  // An empty vector means that nothing came in time. For a page the queue is looked at first, so a
  // datagram already there returns without serving the connection again.
  std::vector<std::uint8_t> next(int wait_ms) {
    if (game) return game->next(wait_ms);
    const auto until = now_ns() + std::int64_t{wait_ms} * 1'000'000;
    while (got.empty() && now_ns() < until) page->serve(5);
    if (got.empty()) return {};
    auto d = std::move(got.front());
    got.pop_front();
    return d;
  }
};

// Sends the question up to 20 times, since UDP may lose it or its answer. Datagrams that decode
// refuses, such as late answers to an earlier question, are dropped. With no answer at all a game
// gives up after about 20 x 200 ms = 4 s, and the result is empty.
template <typename F>
auto ask(Way& w, const std::vector<std::uint8_t>& q, F decode) {
  for (int i = 0; i < 20; ++i) {
    w.send(q);
    for (auto a = w.next(200); !a.empty(); a = w.next(20))
      if (auto r = decode(a)) return r;
  }
  return decltype(decode(std::vector<std::uint8_t>{})){};
}

// The order matters: each side first gets its own cookie and epoch, which its later messages must
// carry, and the host enrols the name before the guest looks it up. Both then ask for the relay.
// True means that the guest was told the relay is ready.
bool meet_up(Way& host, Way& guest, int n) {
  Name name{};
  name.fill(0x5a);
  Owner owner{};
  owner.fill(0xa5);
  // The match number goes into the first four bytes, lowest byte first, so matches on one server
  // keep different names: n = 1003 gives eb 03 00 00.
  for (std::size_t i = 0; i < 4; ++i)
    name[i] = owner[i] = static_cast<std::uint8_t>(static_cast<unsigned>(n) >> (8 * i));
  const auto hs = ask(host, encode_salt_ask(), [](const auto& a) { return decode_salt(a); });
  const auto gs = ask(guest, encode_salt_ask(), [](const auto& a) { return decode_salt(a); });
  if (!hs || !gs) return false;
  Enrol e;
  e.cookie = hs->cookie;
  e.epoch = hs->epoch;
  e.name = name;
  e.owner = owner;
  if (!ask(host, encode(e), [](const auto& a) { return decode_enrolled(a); })) return false;
  if (!ask(guest, encode(Lookup{gs->cookie, gs->epoch, name}),
           [](const auto& a) { return decode_meet(a); }))
    return false;
  // Sent once without waiting for a reply; only the host gives the owner, while the guest's ask
  // below leaves it zero.
  host.send(encode(RelayAsk{hs->cookie, hs->epoch, name, owner}));
  const auto ready = ask(guest, encode(RelayAsk{gs->cookie, gs->epoch, name, {}}),
                         [](const auto& a) { return decode_relay_ready(a); });
  // Empties what is still coming to the host, until 5 ms pass in silence, so that answers from the
  // meeting are not counted as play traffic.
  for (auto a = host.next(50); !a.empty(); a = host.next(5)) {
  }
  return ready.has_value();
}

// Takes a copy because it sorts. The index is p times the size, cut down and held to the last
// element: 50 samples at 0.99 give 49.5, so index 49, the largest. Nanoseconds go in and
// milliseconds come out; no samples give 0.
double percentile(std::vector<std::int64_t> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return static_cast<double>(v[std::min(v.size() - 1, static_cast<std::size_t>(p * v.size()))]) /
         1e6;
}

struct Figures {
  std::vector<std::int64_t> host_to_guest, guest_to_host;
  // Both directions together over the whole run, the first second included, unlike the delays
  // above.
  std::uint64_t sent = 0, got = 0;
  double cpu_percent = 0;
};

// Bytes 8 to 15 hold the sender's now_ns() as play() copied it in. A datagram under 16 bytes gives
// 0, which lies before the start and so is counted but not timed.
std::int64_t stamp_of(std::span<const std::uint8_t> d) {
  std::int64_t at = 0;
  if (d.size() >= 16) std::memcpy(&at, d.data() + 8, 8);
  return at;
}

using Ways = std::vector<std::unique_ptr<Way>>;

// Play traffic between each host and its guest for `seconds`, on four threads; every
// datagram carries its send time, the first second settles.
Figures play(pid_t server, Ways& hosts, Ways& guests, int seconds) {
  Figures out;
  std::mutex lock;
  std::atomic<bool> stop{false};
  // Senders and receivers are threads of this process reading one steady clock, so a one-way delay
  // is a plain subtraction.
  const std::int64_t start = now_ns();
  // Each thread handles matches from..to-1 alone and collects into vectors of its own, so the lock
  // is needed only for the merge at the end.
  const auto part = [&](std::size_t from, std::size_t to) {
    std::vector<std::int64_t> to_guest, to_host;
    std::uint64_t sent = 0, got = 0;
    const auto note = [&](std::vector<std::int64_t>& into, std::span<const std::uint8_t> d) {
      ++got;
      const std::int64_t at = stamp_of(d);
      // Goes by the time of sending, not of arrival: a datagram sent in the first second stays
      // untimed even if it comes later.
      if (at - start > 1'000'000'000) into.push_back(now_ns() - at);
    };
    // These callbacks refer to this thread's locals and run when it serves its pages. They must be
    // cleared after the join, before the pages are served again.
    for (std::size_t i = from; i < to; ++i)
      hosts[i]->on_datagram = [&](const std::vector<std::uint8_t>& d) { note(to_host, d); };
    std::vector<std::uint8_t> big(180, 0x81), small(60, 0x82);
    std::vector<pollfd> fds;
    // Host and guest go in as pairs, so an even index is a host and an odd one a guest. With from
    // = 25, k = 3 is guest 26.
    for (std::size_t i = from; i < to; ++i) {
      fds.push_back({hosts[i]->fd(), POLLIN, 0});
      fds.push_back({guests[i]->fd(), POLLIN, 0});
    }
    std::int64_t next = now_ns();
    while (!stop.load()) {
      const std::int64_t t = now_ns();
      if (t >= next) {
        // Steps from the planned time, not from t, so a round that starts 3 ms late does not push
        // the later ones back and the rate holds.
        next += 20'000'000;
        for (std::size_t i = from; i < to; ++i) {
          std::int64_t at = now_ns();
          std::memcpy(big.data() + 8, &at, 8);
          hosts[i]->send(big);
          // Stamped anew before each send, so the time spent on the other sends of the round does
          // not count as delay.
          at = now_ns();
          std::memcpy(small.data() + 8, &at, 8);
          guests[i]->send(small);
          sent += 2;
        }
      }
      // The 1 ms limit keeps the loop returning to the send time and the stop flag when nothing
      // arrives.
      if (::poll(fds.data(), fds.size(), 1) <= 0) continue;
      for (std::size_t k = 0; k < fds.size(); ++k) {
        if (!(fds[k].revents & POLLIN)) continue;
        Way& w = k % 2 == 0 ? *hosts[from + k / 2] : *guests[from + k / 2];
        if (w.page) {
          w.page->serve_ready();
          continue;
        }
        std::uint8_t b[2048];
        // Reads until the socket is empty; MSG_DONTWAIT makes the last recv fail instead of
        // blocking the thread.
        for (ssize_t n; (n = ::recv(fds[k].fd, b, sizeof b, MSG_DONTWAIT)) > 0;)
          note(k % 2 == 0 ? to_host : to_guest, {b, static_cast<std::size_t>(n)});
      }
    }
    std::lock_guard l(lock);
    out.host_to_guest.insert(out.host_to_guest.end(), to_guest.begin(), to_guest.end());
    out.guest_to_host.insert(out.guest_to_host.end(), to_host.begin(), to_host.end());
    out.sent += sent;
    out.got += got;
  };
  const double cpu_before = cpu_seconds(server);
  std::vector<std::thread> threads;
  const std::size_t n = hosts.size(), parts = 4;
  // The ranges join without gaps even when n does not divide by four: 10 matches split as 0-2,
  // 2-5, 5-7 and 7-10, each end excluded.
  for (std::size_t k = 0; k < parts; ++k)
    threads.emplace_back(part, n * k / parts, n * (k + 1) / parts);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  stop = true;
  for (auto& t : threads) t.join();
  // Measured after the join rather than taken from `seconds`, because the CPU reading below also
  // covers the time the threads took to stop.
  const double window = static_cast<double>(now_ns() - start) / 1e9;
  out.cpu_percent = 100.0 * (cpu_seconds(server) - cpu_before) / window;
  for (auto& h : hosts) h->on_datagram = nullptr;
  return out;
}

// Datagrams still on their way when the threads stop count as lost. The maximum with 1 avoids
// dividing by zero when nothing was sent.
void print(const char* what, const Figures& f) {
  std::printf(
      "%s: %llu datagrams sent, %llu came (%.2f%% lost); server CPU %.1f%% of one core\n"
      "  host -> guest p50 %.3f ms, p99 %.3f ms; guest -> host p50 %.3f ms, p99 %.3f ms\n",
      what, static_cast<unsigned long long>(f.sent), static_cast<unsigned long long>(f.got),
      100.0 * (1.0 - static_cast<double>(f.got) / std::max<double>(1, static_cast<double>(f.sent))),
      f.cpu_percent, percentile(f.host_to_guest, 0.5), percentile(f.host_to_guest, 0.99),
      percentile(f.guest_to_host, 0.5), percentile(f.guest_to_host, 0.99));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: measure_pages VILPPU_MEET [PAGES [SECONDS]]\n");
    return 64;
  }
  const int pages = argc > 2 ? std::atoi(argv[2]) : 100;
  const int seconds = argc > 3 ? std::atoi(argv[3]) : 10;
  // Between 17000 and 36999 by process id, so runs side by side seldom pick the same port.
  port = static_cast<std::uint16_t>(17000 + getpid() % 20000);
  server_at.sin_family = AF_INET;
  server_at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  server_at.sin_port = htons(port);
  const pid_t server = fork();
  if (server == 0) {
    const std::string p = std::to_string(port), most = std::to_string(pages + 10);
    const int quiet = ::open("/dev/null", O_WRONLY);  // its log: a line for every page
    ::dup2(quiet, 2);
    ::execl(argv[1], argv[1], "--port", p.c_str(), "--max-pages", most.c_str(),
            static_cast<char*>(nullptr));
    // Reached only if execl fails; _exit leaves without flushing the stdio buffers copied from the
    // parent.
    _exit(127);
  }
  ::usleep(300'000);
  const long rss_empty = rss_kib(server);

  // Each page on an address of its own (127.2/16), each game too (127.3/16 and 127.4/16).
  Ways page_hosts, udp_guests, udp_hosts, udp_guests_too;
  int relayed = 0;
  for (int i = 0; i < pages; ++i) {
    page_hosts.push_back(Way::of_page(address(2, i)));
    udp_guests.push_back(Way::of_game(address(3, i)));
    // A match that fails still keeps its place in both vectors, since play() pairs hosts and
    // guests by index.
    if (page_hosts.back()->page->open() && meet_up(*page_hosts.back(), *udp_guests.back(), i))
      ++relayed;
  }
  const long rss_pages = rss_kib(server);
  std::printf(
      "%d pages connected, %d relayed with a game over UDP; server memory %ld KiB "
      "before, %ld KiB with them (%.1f KiB a page and its match)\n",
      pages, relayed, rss_empty, rss_pages,
      static_cast<double>(rss_pages - rss_empty) / std::max(1, pages));
  const double idle_before = cpu_seconds(server);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  std::printf("idle: server CPU %.2f%% of one core\n",
              100.0 * (cpu_seconds(server) - idle_before) / 2.0);
  const Figures bridged = play(server, page_hosts, udp_guests, seconds);
  print("page host <-> game guest", bridged);
  std::printf("server memory after the play: %ld KiB\n", rss_kib(server));

  // Made only now, so that the memory and idle figures above cover the page matches alone. Numbers
  // from 1000 keep these names apart from those of the default 100 pages.
  for (int i = 0; i < pages; ++i) {
    udp_hosts.push_back(Way::of_game(address(4, i)));
    udp_guests_too.push_back(Way::of_game(address(5, i)));
    meet_up(*udp_hosts.back(), *udp_guests_too.back(), 1000 + i);
  }
  page_hosts.clear();  // closed: the comparison is the relay alone
  // Gives the server time to deal with the closed connections before play() takes its first CPU
  // reading.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const Figures udp = play(server, udp_hosts, udp_guests_too, seconds);
  print("game host <-> game guest", udp);
  // These are differences between percentiles of two separate runs, not percentiles of a
  // per-datagram difference, so noise can make them negative.
  std::printf(
      "the bridge adds: page -> game p50 %.3f ms, p99 %.3f ms; game -> page p50 %.3f ms, p99 "
      "%.3f ms (beside the same relay between two games)\n",
      percentile(bridged.host_to_guest, 0.5) - percentile(udp.host_to_guest, 0.5),
      percentile(bridged.host_to_guest, 0.99) - percentile(udp.host_to_guest, 0.99),
      percentile(bridged.guest_to_host, 0.5) - percentile(udp.guest_to_host, 0.5),
      percentile(bridged.guest_to_host, 0.99) - percentile(udp.guest_to_host, 0.99));
  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
  return 0;
}
