// What a stranger without the join code can make a host spend before the host refuses it:
// the bytes the host sends and receives and the host's CPU time for each try, over ENet on
// the loopback address, both for a try whose wrong proof the host checks and for one from
// an address the host already holds off; the greeting's own CPU time without a network;
// the memory the host keeps for each address that tried; and, for scale, what stretching
// the code costs the host once at its start and a partner once each try.
//   measure_join [tries (default 200)]
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "net/enet_link.h"
#include "net/join_code.h"
#include "net/secure_link.h"
#include "net/session.h"

namespace {

using namespace std::chrono;

std::int64_t steady_ms() {
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

double thread_cpu_us() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

double wall_ms(const std::function<void()>& f) {
  const auto from = steady_clock::now();
  f();
  return duration<double, std::milli>(steady_clock::now() - from).count();
}

struct Figures {
  double host_cpu_us = 0;  // over the idle loop's own
  double wall_ms = 0;
  double host_sent = 0, host_heard = 0;
  int refused = 0;
};

// How often the host's loop looks at the network; its sleep between is not counted.
constexpr auto look_every = microseconds(200);

// The CPU time a host's looks at the network take in a millisecond with nobody there.
double idle_us_per_ms() {
  auto node = net::EnetNode::listen(0);
  double cpu = 0;
  const std::int64_t start = steady_ms();
  while (steady_ms() - start < 2000) {
    std::this_thread::sleep_for(look_every);
    const double t = thread_cpu_us();
    node->service(0);
    (void)node->take_arrivals();
    cpu += thread_cpu_us() - t;
  }
  return cpu / static_cast<double>(steady_ms() - start);
}

// The host's side, as the game's host runs it: every new partner through the gate, a
// session on top, until `tries` sessions ended. The stranger in another thread tries one
// wrong code after another.
Figures run(net::JoinGate& gate, int tries, bool forget) {
  auto node = net::EnetNode::listen(0);
  const std::uint16_t port = node->port();
  std::thread stranger([port, tries] {
    for (int i = 0; i < tries; ++i) {
      auto guest = net::EnetNode::connect("127.0.0.1", port);
      std::unique_ptr<net::SecureLink> link;
      std::unique_ptr<net::Session> session;
      const std::int64_t until = steady_ms() + 5000;
      while (steady_ms() < until) {
        guest->service(1);
        if (!session && guest->partner()) {
          link = std::make_unique<net::SecureLink>(*guest->partner(), std::string("WRONGCOD"),
                                                   steady_ms, net::cheapest_cost);
          session = std::make_unique<net::Session>(net::Role::guest, *link, "1.0", steady_ms);
        }
        if (session) {
          session->service();
          if (session->state() == net::Session::State::ended) break;
        }
      }
      session.reset();
      link.reset();
      guest->finish(200);
    }
  });
  Figures f;
  net::Link* link = nullptr;
  std::unique_ptr<net::Link> secured;
  std::unique_ptr<net::Session> session;
  double cpu = 0;
  const std::uint64_t sent_from = node->bytes_sent();
  const std::int64_t start = steady_ms();
  const std::int64_t until = start + 10'000 + 2000LL * tries;
  while (f.refused < tries && steady_ms() < until) {
    std::this_thread::sleep_for(look_every);
    const double t = thread_cpu_us();
    node->service(0);
    for (net::Link* arrived : node->take_arrivals()) {
      session.reset();
      secured.reset();
      if (link) node->release(link);
      link = arrived;
      secured = gate.admit(*link);
      session = std::make_unique<net::Session>(net::Role::host, *secured, "1.0", steady_ms,
                                               net::Welcome{true, {1}});
    }
    if (session) {
      session->service();
      if (session->state() == net::Session::State::ended) {
        ++f.refused;
        session.reset();
        secured.reset();
        node->release(link);
        link = nullptr;
        if (forget) gate.doorman().right("127.0.0.1");
      }
    }
    cpu += thread_cpu_us() - t;
  }
  f.host_cpu_us = cpu;
  f.wall_ms = static_cast<double>(steady_ms() - start);
  f.host_sent = static_cast<double>(node->bytes_sent() - sent_from) / f.refused;
  f.host_heard = static_cast<double>(node->counters().received_bytes) / f.refused;
  stranger.join();
  node->finish(200);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int tries = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;

  net::HostCode code;
  const double start_ms = wall_ms([&] { code = net::HostCode::make(); });
  const double partner_ms = wall_ms([&] { (void)net::code_key(code.code, code.salt, {}); });
  std::printf(
      "stretching the code: %.0f ms once at the host's start, %.0f ms a try for a "
      "partner (Argon2id, 64 MiB)\n",
      start_ms, partner_ms);

  // The greeting alone: a hello and a wrong answer, as the host takes them.
  {
    net::Doorman doorman;
    net::Greeting guest(std::string("WRONGCOD"), net::cheapest_cost);
    const auto hello = guest.hello();
    std::vector<std::uint8_t> answer{'V', 'J', 1, 5};
    answer.resize(36, 0);
    const int n = 20000;
    const double from = thread_cpu_us();
    for (int i = 0; i < n; ++i) {
      net::Greeting host(&code, &doorman, "192.0.2.7");
      std::vector<std::vector<std::uint8_t>> out;
      host.take(hello, 0, out);
      host.take(answer, 0, out);
      doorman.right("192.0.2.7");
    }
    std::printf("the greeting alone (a hello, a wrong answer checked): %.2f us of CPU a try\n",
                (thread_cpu_us() - from) / n);
  }

  const double idle = idle_us_per_ms();
  const auto per_try = [idle](Figures& f) {
    f.host_cpu_us = (f.host_cpu_us - idle * f.wall_ms) / f.refused;
  };
  net::JoinGate gate(code, steady_ms);
  Figures checked = run(gate, tries, true);
  per_try(checked);
  std::printf(
      "a try whose wrong proof is checked, over ENet on loopback (%d tries): host sends "
      "%.0f bytes, hears %.0f bytes, spends %.0f us of CPU beyond its idle loop's\n",
      checked.refused, checked.host_sent, checked.host_heard, checked.host_cpu_us);
  net::JoinGate held_gate(code, steady_ms);
  run(held_gate, net::Doorman::free_tries, false);
  Figures held = run(held_gate, tries, false);
  per_try(held);
  std::printf(
      "a try from an address held off (after %d wrong ones; %d tries): host sends %.0f "
      "bytes, hears %.0f bytes, spends %.0f us of CPU beyond its idle loop's\n",
      net::Doorman::free_tries, held.refused, held.host_sent, held.host_heard, held.host_cpu_us);
  std::printf("(the host's loop with nobody there: %.1f us of CPU a millisecond)\n", idle);
  std::printf(
      "memory for the addresses that tried: about %zu bytes each, at most %zu kept "
      "(%zu KB)\n",
      sizeof(std::string) + 16 + 48, net::Doorman::max_addresses,
      (sizeof(std::string) + 16 + 48) * net::Doorman::max_addresses / 1024);
  std::printf(
      "the host's objects for one try while it lasts: SecureLink %zu bytes, Session %zu "
      "bytes\n",
      sizeof(net::SecureLink), sizeof(net::Session));
  return 0;
}
