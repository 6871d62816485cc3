// A host and a guest meet through the server across simulated home routers (a table of
// router pairs): the guest reaches the host by its code alone, by the path each pair
// allows, and a match's datagrams then go both ways on it. Also: a wrong code finds no
// host, a host the server forgot is told so, and no answer from the server is one line.
#include <gtest/gtest.h>

#include <map>
#include <queue>
#include <set>

#include "meet/client.h"
#include "meet/server.h"

namespace {

using namespace meet;

Endpoint ep(std::uint32_t ip_host_order, std::uint16_t port) {
  Endpoint e;
  e.ip = __builtin_bswap32(ip_host_order);
  e.port = port;
  return e;
}

enum class Router { none, endpoint_independent, symmetric };
const char* router_name(Router r) {
  return r == Router::none                   ? "none"
         : r == Router::endpoint_independent ? "endpoint_independent"
                                             : "symmetric";
}

// A home router as Linux's masquerade is one: a mapping per inside address (endpoint-
// independent: its own port kept) or per inside address and destination (symmetric: a new
// port each), and a datagram from outside let in only as the answer to one that went to
// its very sender.
struct Nat {
  Router kind;
  std::uint32_t outside_ip;                                    // network order
  std::map<std::pair<Endpoint, Endpoint>, std::uint16_t> out;  // (inside, remote) -> port
  std::map<std::pair<std::uint16_t, Endpoint>, Endpoint> in;   // (port, remote) -> inside
  std::uint16_t next_port = 20'000;

  Endpoint map(const Endpoint& inside, const Endpoint& remote) {
    const auto key = std::make_pair(inside, remote);
    auto it = out.find(key);
    if (it == out.end()) {
      std::uint16_t port = inside.port;
      if (kind == Router::symmetric) {
        port = next_port++;
      } else {
        // The inside port again where a mapping of this inside address has it already.
        for (const auto& [k, p] : out)
          if (k.first == inside) port = p;
      }
      it = out.emplace(key, port).first;
    }
    in[{it->second, remote}] = inside;
    return Endpoint{outside_ip, it->second, 0};
  }
  std::optional<Endpoint> let_in(const Endpoint& to, const Endpoint& from) const {
    const auto it = in.find({to.port, from});
    if (it == in.end()) return std::nullopt;
    return it->second;
  }
};

// The little internet: the server, and two homes each behind its router (or both behind
// one), datagrams 20 ms a hop.
struct Internet {
  struct Datagram {
    std::int64_t at;
    std::uint64_t order;
    Endpoint from, to;
    std::vector<std::uint8_t> bytes;
    bool operator>(const Datagram& o) const { return at != o.at ? at > o.at : order > o.order; }
  };
  const Endpoint server_at = ep(0xC633640A, 7475);  // 198.51.100.10
  // Some hours of a steady clock already gone, as on a machine that has run a while.
  std::int64_t now = 12'345'678;
  std::uint64_t order = 0;
  std::priority_queue<Datagram, std::vector<Datagram>, std::greater<>> wire;
  std::vector<Nat> nats;
  // Each home: its inside address and its router (an index into nats, -1: none).
  std::map<Endpoint, int> router_of;
  // Homes that are pages: they reach the server alone (on a WebSocket, its transport 1).
  std::set<Endpoint> pages;
  std::uint64_t to_nowhere = 0;  // datagrams sent to 0.0.0.0 or port 0
  bool server_silent = false;    // the server hears nothing (it hangs, or its link is down)
  std::uint64_t stray = 0;       // datagrams a page tried to send past the server

  struct ServerOut final : Outbox {
    Internet* net;
    void send(std::uint16_t from_port, const Endpoint& to,
              std::span<const std::uint8_t> d) override {
      net->post(Endpoint{net->server_at.ip, from_port, 0}, to, d);
    }
    std::optional<std::uint16_t> open_port() override { return next_port++; }
    void close_port(std::uint16_t) override {}
    std::uint16_t next_port = 30'000;
  } server_out;
  std::unique_ptr<Server> server;
  std::map<Endpoint, std::function<void(const Endpoint&, std::span<const std::uint8_t>)>> homes;

  explicit Internet(Limits limits = {}) {
    server_out.net = this;
    server = std::make_unique<Server>(
        server_at.port, limits, server_out, [](const std::string&) {}, now);
  }
  void post(const Endpoint& from, const Endpoint& to, std::span<const std::uint8_t> d) {
    if (to.ip == 0 || to.port == 0) {
      ++to_nowhere;
      return;
    }
    wire.push({now + 20, order++, from, to, {d.begin(), d.end()}});
  }
  // From inside a home: through its router, or on the home's own network.
  void send_from(const Endpoint& inside, const Endpoint& to, std::span<const std::uint8_t> d) {
    if (pages.contains(inside)) {
      if (to.ip != server_at.ip) {
        ++stray;
        return;
      }
      post(Endpoint{inside.ip, inside.port, 1}, to, d);
      return;
    }
    const int r = router_of.at(inside);
    const auto same_lan = router_of.find(to);
    if (same_lan != router_of.end() && same_lan->second == r && r >= 0) {
      post(inside, to, d);
      return;
    }
    post(r < 0 ? inside : nats[static_cast<std::size_t>(r)].map(inside, to), to, d);
  }
  void deliver(const Datagram& g) {
    if (g.to.ip == server_at.ip) {
      if (!server_silent) server->receive(g.from, g.to.port, g.bytes, now);
      return;
    }
    if (const auto h = homes.find(Endpoint{g.to.ip, g.to.port, 0});
        h != homes.end() && (g.to.transport == 0) != pages.contains(h->first)) {
      // On the home's own network, or a home with no router.
      h->second(g.from, g.bytes);
      return;
    }
    for (std::size_t i = 0; i < nats.size(); ++i) {
      if (nats[i].outside_ip != g.to.ip) continue;
      if (const auto inside = nats[i].let_in(g.to, g.from)) {
        if (const auto h = homes.find(*inside); h != homes.end()) h->second(g.from, g.bytes);
      }
    }
  }
  void run_until(std::int64_t t, const std::function<void()>& each_ms) {
    while (now < t) {
      ++now;
      while (!wire.empty() && wire.top().at <= now) {
        const Datagram g = wire.top();
        wire.pop();
        deliver(g);
      }
      server->tick(now);
      each_ms();
    }
  }
};

// How a side reaches the internet: a game's UDP socket, or a page on a WebSocket to the
// server (which sets its meeting to relay only).
enum class Way { udp, page };

struct Pair {
  Router host, guest;
  bool same_router;
  Path expected;
  Way host_way = Way::udp, guest_way = Way::udp;
};

class Traversal : public ::testing::TestWithParam<Pair> {};

TEST_P(Traversal, TheGuestReachesTheHostByItsCodeAlone) {
  const Pair p = GetParam();
  Internet net;
  net.nats.push_back({p.host, __builtin_bswap32(0xCB007101), {}, {}, 20'000});  // 203.0.113.1
  net.nats.push_back({p.guest, __builtin_bswap32(0xCB007202), {}, {}, 30'000});
  const int host_router = p.host == Router::none ? -1 : 0;
  const int guest_router = p.same_router ? host_router : p.guest == Router::none ? -1 : 1;
  const Endpoint host_in =
      host_router < 0 ? ep(0xCB007105, 7474) : ep(0xC0A80105, 7474);  // 192.168.1.5
  const Endpoint guest_in =
      guest_router < 0 ? ep(0xCB007206, 40000) : ep(p.same_router ? 0xC0A80106 : 0xC0A80206, 40000);
  net.router_of[host_in] = host_router;
  net.router_of[guest_in] = guest_router;
  if (p.host_way == Way::page) net.pages.insert(host_in);
  if (p.guest_way == Way::page) net.pages.insert(guest_in);

  HostMeeting host(net.server_at, "ABCDEFGH",
                   p.host_way == Way::page ? std::vector<Endpoint>{} : std::vector{host_in},
                   net::cheapest_cost);
  GuestMeeting guest(net.server_at, "ABCDEFGH", net::cheapest_cost);
  host.set_relay_only(p.host_way == Way::page);
  guest.set_relay_only(p.guest_way == Way::page);
  const Send host_send = [&](const Endpoint& to, std::span<const std::uint8_t> d) {
    net.send_from(host_in, to, d);
  };
  int relay_asks = 0;  // the guest's, to the server
  const Send guest_send = [&](const Endpoint& to, std::span<const std::uint8_t> d) {
    if (decode_relay_ask(d)) ++relay_asks;
    net.send_from(guest_in, to, d);
  };
  std::vector<std::pair<Endpoint, std::vector<std::uint8_t>>> host_match, guest_match;
  net.homes[host_in] = [&](const Endpoint& from, std::span<const std::uint8_t> d) {
    if (!host.take(from, d, net.now, host_send)) host_match.push_back({from, {d.begin(), d.end()}});
  };
  net.homes[guest_in] = [&](const Endpoint& from, std::span<const std::uint8_t> d) {
    if (!guest.take(from, d, net.now, guest_send))
      guest_match.push_back({from, {d.begin(), d.end()}});
  };

  // The host enrols first; its name's stretch runs beside it.
  for (int i = 0; i < 200 && !host.enrolled(); ++i)
    net.run_until(net.now + 10, [&] {
      host.settle();
      host.tick(net.now, host_send);
    });
  ASSERT_TRUE(host.enrolled()) << host.problem();
  ASSERT_TRUE(host.public_address());
  const std::int64_t start = net.now;
  for (int i = 0; i < 2000 && guest.state() != GuestMeeting::State::found &&
                  guest.state() != GuestMeeting::State::failed;
       ++i)
    net.run_until(net.now + 10, [&] {
      guest.settle();
      host.tick(net.now, host_send);
      guest.tick(net.now, guest_send);
    });
  ASSERT_EQ(guest.state(), GuestMeeting::State::found) << guest.problem();
  EXPECT_EQ(guest.path(), p.expected) << path_name(guest.path());
  // A page knocks at nobody, and nobody at it: the relay comes at once. Otherwise the
  // relay is asked for beside the knocks after a second of them, not after all of them.
  const bool page = p.host_way == Way::page || p.guest_way == Way::page;
  EXPECT_LE(net.now - start, p.expected == Path::relayed && !page ? 1500 : 1000);
  // The relay is asked for again only after a while (the answer comes within a round trip).
  EXPECT_LE(relay_asks, p.expected == Path::relayed ? 2 : 0);

  // The match's first datagram from the guest reaches the host, and the host's answer
  // (to where the first came from) reaches the guest.
  const std::vector<std::uint8_t> hello{0x80, 1, 2, 3};
  net.send_from(guest_in, *guest.target(), hello);
  net.run_until(net.now + 100, [&] {
    host.tick(net.now, host_send);
    guest.tick(net.now, guest_send);
  });
  ASSERT_EQ(host_match.size(), 1u);
  EXPECT_EQ(host_match[0].second, hello);
  EXPECT_EQ(host.path_of(host_match[0].first.ip) == Path::relayed, p.expected == Path::relayed);
  // The host's bar says the same way (a local guest found the host by itself).
  if (p.expected == Path::punched) {
    EXPECT_EQ(host.path_of(host_match[0].first.ip), Path::punched);
  }
  net.send_from(host_in, host_match[0].first, hello);
  net.run_until(net.now + 100, [&] {});
  ASSERT_EQ(guest_match.size(), 1u);
  EXPECT_EQ(guest_match[0].first, *guest.target());
  EXPECT_EQ(net.to_nowhere, 0u);
  EXPECT_EQ(net.stray, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    RouterPairs, Traversal,
    ::testing::Values(Pair{Router::none, Router::symmetric, false, Path::punched},
                      Pair{Router::endpoint_independent, Router::endpoint_independent, false,
                           Path::punched},
                      Pair{Router::endpoint_independent, Router::symmetric, false, Path::relayed},
                      Pair{Router::symmetric, Router::endpoint_independent, false, Path::relayed},
                      Pair{Router::symmetric, Router::symmetric, false, Path::relayed},
                      Pair{Router::endpoint_independent, Router::none, true, Path::local},
                      // Pages: relayed even where the routers would let a knock through.
                      Pair{Router::none, Router::none, false, Path::relayed, Way::page, Way::udp},
                      Pair{Router::none, Router::none, false, Path::relayed, Way::udp, Way::page},
                      Pair{Router::endpoint_independent, Router::endpoint_independent, true,
                           Path::relayed, Way::udp, Way::page},
                      Pair{Router::none, Router::none, false, Path::relayed, Way::page, Way::page}),
    [](const auto& info) {
      return std::string(info.param.host_way == Way::page ? "page" : "") +
             router_name(info.param.host) + "_" +
             (info.param.guest_way == Way::page ? "page" : "") +
             (info.param.same_router ? "same" : router_name(info.param.guest));
    });

TEST(TraversalFaults, AGuestThatComesBeforeTheHostIsEnrolledStillFindsIt) {
  // The host's code shows at once; the server has its name only a round trip and a
  // stretch later. A guest as quick as that looks again.
  Internet net;
  const Endpoint host_in = ep(0xCB007105, 7474), guest_in = ep(0xCB007206, 40000);
  net.router_of[host_in] = -1;
  net.router_of[guest_in] = -1;
  HostMeeting host(net.server_at, "ABCDEFGH", {}, net::cheapest_cost);
  GuestMeeting guest(net.server_at, "ABCDEFGH", net::cheapest_cost);
  const Send hs = [&](const Endpoint& to, std::span<const std::uint8_t> d) {
    net.send_from(host_in, to, d);
  };
  const Send gs = [&](const Endpoint& to, std::span<const std::uint8_t> d) {
    net.send_from(guest_in, to, d);
  };
  net.homes[host_in] = [&](const Endpoint& f, std::span<const std::uint8_t> d) {
    host.take(f, d, net.now, hs);
  };
  net.homes[guest_in] = [&](const Endpoint& f, std::span<const std::uint8_t> d) {
    guest.take(f, d, net.now, gs);
  };
  bool host_started = false;
  for (int i = 0; i < 500 && guest.state() != GuestMeeting::State::found &&
                  guest.state() != GuestMeeting::State::failed;
       ++i)
    net.run_until(net.now + 10, [&] {
      guest.settle();
      guest.tick(net.now, gs);
      // The host's own name is made only once the guest has been told there is none.
      host_started = host_started || net.server->counters().refused > 0;
      if (host_started) {
        host.settle();
        host.tick(net.now, hs);
      }
    });
  EXPECT_TRUE(host_started);
  ASSERT_EQ(guest.state(), GuestMeeting::State::found) << guest.problem();
}

TEST(TraversalFaults, AHostStaysFoundAcrossTheHoursTurn) {
  // Hours of a minute: the host makes the next hour's name before the turn and enrols
  // under it, so that a guest that asks after the turn, under the new salt, finds it.
  Limits l;
  l.epoch_ms = 60'000;
  l.grace_ms = 5'000;
  Internet net(l);
  const Endpoint host_in = ep(0xCB007105, 7474), guest_in = ep(0xCB007206, 40000);
  net.router_of[host_in] = -1;
  net.router_of[guest_in] = -1;
  HostMeeting host(net.server_at, "ABCDEFGH", {}, net::cheapest_cost);
  const Send hs = [&](const Endpoint& to, std::span<const std::uint8_t> d) {
    net.send_from(host_in, to, d);
  };
  net.homes[host_in] = [&](const Endpoint& f, std::span<const std::uint8_t> d) {
    host.take(f, d, net.now, hs);
  };
  std::unique_ptr<GuestMeeting> guest;
  const Send gs = [&](const Endpoint& to, std::span<const std::uint8_t> d) {
    net.send_from(guest_in, to, d);
  };
  net.homes[guest_in] = [&](const Endpoint& f, std::span<const std::uint8_t> d) {
    if (guest) guest->take(f, d, net.now, gs);
  };
  // Past the turn and the old hour's grace.
  net.run_until(net.now + 70'000, [&] {
    host.settle();
    host.tick(net.now, hs);
  });
  ASSERT_EQ(net.server->epoch(), 2u);
  EXPECT_TRUE(host.enrolled()) << host.problem();
  guest = std::make_unique<GuestMeeting>(net.server_at, "ABCDEFGH", net::cheapest_cost);
  for (int i = 0; i < 500 && guest->state() != GuestMeeting::State::found &&
                  guest->state() != GuestMeeting::State::failed;
       ++i)
    net.run_until(net.now + 10, [&] {
      guest->settle();
      host.tick(net.now, hs);
      guest->tick(net.now, gs);
    });
  ASSERT_EQ(guest->state(), GuestMeeting::State::found) << guest->problem();
  EXPECT_EQ(net.server->hosts(), 1u);
}

TEST(TraversalFaults, AnEnrolledHostWhoseServerFallsSilentSaysSo30SecondsAfterItsLastWord) {
  // On the host's own clock: nothing on the bar while the server may only be slow, "no
  // answer" 30 s after the last datagram from it, and gone again once it answers.
  Internet net;
  const Endpoint host_in = ep(0xCB007105, 7474);
  net.router_of[host_in] = -1;
  HostMeeting host(net.server_at, "ABCDEFGH", {}, net::cheapest_cost);
  const Send hs = [&](const Endpoint& to, std::span<const std::uint8_t> d) {
    net.send_from(host_in, to, d);
  };
  std::int64_t last_word = -1;
  net.homes[host_in] = [&](const Endpoint& f, std::span<const std::uint8_t> d) {
    if (f == net.server_at) last_word = net.now;
    host.take(f, d, net.now, hs);
  };
  const auto run_to = [&](std::int64_t t) {
    net.run_until(t, [&] {
      host.settle();
      host.tick(net.now, hs);
    });
  };
  const std::int64_t start = net.now;
  run_to(start + 15'000);
  ASSERT_TRUE(host.enrolled()) << host.problem();
  ASSERT_TRUE(host.problem().empty());
  net.server_silent = true;
  run_to(start + 15'100);  // the last answers on their way arrive
  const std::int64_t last = last_word;
  ASSERT_GT(last, 0);
  run_to(last + 30'000 - 1);
  EXPECT_EQ(host.problem(), "") << "at " << net.now - last << " ms of silence";
  run_to(last + 30'000);
  EXPECT_EQ(host.problem(),
            "no answer from the meeting server 198.51.100.10:7475: is it running, and is its "
            "address right (--meet)?");
  EXPECT_EQ(host.short_problem(), "no answer");
  // The server back: the host's next keep-alive is answered, and the bar is clear again.
  net.server_silent = false;
  run_to(net.now + 11'000);
  EXPECT_TRUE(host.enrolled());
  EXPECT_EQ(host.problem(), "");
  EXPECT_EQ(host.short_problem(), "");
}

TEST(TraversalFaults, EveryFailureIsOneLineThatSaysWhatToDo) {
  Internet net;
  const Endpoint host_in = ep(0xCB007105, 7474), guest_in = ep(0xCB007206, 40000);
  net.router_of[host_in] = -1;
  net.router_of[guest_in] = -1;
  HostMeeting host(net.server_at, "ABCDEFGH", {}, net::cheapest_cost);
  GuestMeeting wrong(net.server_at, "ABCDEFGX", net::cheapest_cost);
  const Send hs = [&](const Endpoint& to, std::span<const std::uint8_t> d) {
    net.send_from(host_in, to, d);
  };
  const Send gs = [&](const Endpoint& to, std::span<const std::uint8_t> d) {
    net.send_from(guest_in, to, d);
  };
  net.homes[host_in] = [&](const Endpoint& f, std::span<const std::uint8_t> d) {
    host.take(f, d, net.now, hs);
  };
  net.homes[guest_in] = [&](const Endpoint& f, std::span<const std::uint8_t> d) {
    wrong.take(f, d, net.now, gs);
  };
  for (int i = 0; i < 500 && wrong.state() != GuestMeeting::State::failed; ++i)
    net.run_until(net.now + 10, [&] {
      host.settle();
      wrong.settle();
      host.tick(net.now, hs);
      wrong.tick(net.now, gs);
    });
  ASSERT_EQ(wrong.state(), GuestMeeting::State::failed);
  EXPECT_EQ(wrong.problem().rfind("no host with this code at the meeting server", 0), 0u)
      << wrong.problem();
  EXPECT_TRUE(host.problem().empty()) << host.problem();

  // A server nobody runs: both sides say so within a few seconds.
  Internet empty;
  empty.server.reset();
  HostMeeting lonely(ep(0xC6336499, 7475), "ABCDEFGH", {}, net::cheapest_cost);
  GuestMeeting lost(ep(0xC6336499, 7475), "ABCDEFGH", net::cheapest_cost);
  const Send nowhere = [](const Endpoint&, std::span<const std::uint8_t>) {};
  for (std::int64_t t = 0; t <= 3100; t += 10) {
    lonely.tick(t, nowhere);
    lost.tick(t, nowhere);
  }
  EXPECT_EQ(lost.state(), GuestMeeting::State::failed);
  EXPECT_EQ(lost.problem(),
            "no answer from the meeting server 198.51.100.153:7475: is it running, and is its "
            "address right (--meet)?");
  EXPECT_EQ(lonely.problem(), lost.problem());

  // A server of the version before: it refuses this version's questions in its own words,
  // and both sides say in one line what to do.
  HostMeeting newer_host(ep(0xC6336499, 7475), "ABCDEFGH", {}, net::cheapest_cost);
  GuestMeeting newer_guest(ep(0xC6336499, 7475), "ABCDEFGH", net::cheapest_cost);
  const std::vector<std::uint8_t> old_refusal{'V', 'M', 1, 10, 9, 1, 0, 0};
  const Send old_server = [](const Endpoint&, std::span<const std::uint8_t>) {};
  newer_host.tick(0, old_server);
  newer_guest.tick(0, old_server);
  EXPECT_TRUE(newer_host.take(ep(0xC6336499, 7475), old_refusal, 50, old_server));
  EXPECT_TRUE(newer_guest.take(ep(0xC6336499, 7475), old_refusal, 50, old_server));
  const std::string line =
      "the meeting server speaks another version of the meeting (1; this game 2): update the "
      "game or the server";
  EXPECT_EQ(newer_guest.state(), GuestMeeting::State::failed);
  EXPECT_EQ(newer_guest.problem(), line);
  EXPECT_EQ(newer_host.problem(), line);
  EXPECT_EQ(newer_host.short_problem(), "another version");
  // The same from anyone but the server is nobody's word.
  GuestMeeting other(ep(0xC6336499, 7475), "ABCDEFGH", net::cheapest_cost);
  other.tick(0, old_server);
  other.take(ep(0xC6336498, 7475), old_refusal, 50, old_server);
  EXPECT_EQ(other.state(), GuestMeeting::State::asking);
}

// Both routers symmetric and no room left on the relay: the guest says so in one line
// (also when the refusal comes while it still knocks), and never takes the relay for open.
TEST(TraversalFaults, AFullRelayIsOneLineForTheGuestNotAWayIn) {
  Limits full;
  full.max_matches = 0;
  Internet net(full);
  net.nats.push_back({Router::symmetric, __builtin_bswap32(0xCB007101), {}, {}, 20'000});
  net.nats.push_back({Router::symmetric, __builtin_bswap32(0xCB007202), {}, {}, 30'000});
  const Endpoint host_in = ep(0xC0A80105, 7474), guest_in = ep(0xC0A80206, 40000);
  net.router_of[host_in] = 0;
  net.router_of[guest_in] = 1;
  HostMeeting host(net.server_at, "ABCDEFGH", {host_in}, net::cheapest_cost);
  GuestMeeting guest(net.server_at, "ABCDEFGH", net::cheapest_cost);
  const Send hs = [&](const Endpoint& to, std::span<const std::uint8_t> d) {
    net.send_from(host_in, to, d);
  };
  const Send gs = [&](const Endpoint& to, std::span<const std::uint8_t> d) {
    net.send_from(guest_in, to, d);
  };
  net.homes[host_in] = [&](const Endpoint& f, std::span<const std::uint8_t> d) {
    host.take(f, d, net.now, hs);
  };
  net.homes[guest_in] = [&](const Endpoint& f, std::span<const std::uint8_t> d) {
    guest.take(f, d, net.now, gs);
  };
  for (int i = 0; i < 200 && !host.enrolled(); ++i)
    net.run_until(net.now + 10, [&] {
      host.settle();
      host.tick(net.now, hs);
    });
  ASSERT_TRUE(host.enrolled());
  for (int i = 0; i < 1000 && guest.state() != GuestMeeting::State::failed &&
                  guest.state() != GuestMeeting::State::found;
       ++i)
    net.run_until(net.now + 10, [&] {
      guest.settle();
      host.tick(net.now, hs);
      guest.tick(net.now, gs);
    });
  EXPECT_EQ(guest.state(), GuestMeeting::State::failed);
  EXPECT_EQ(guest.problem(), reason_text(Reason::relay_full));
}

}  // namespace
