// The real transport on the loopback address: a guest meets its host, a second guest is
// turned away, another version is refused, a killed peer is noticed within 5 s, and
// handshakes that are never finished do not keep a guest out.
#include <enet/enet.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include "net/enet_link.h"
#include "net/session.h"

namespace {

using namespace std::chrono;

// The steady clock does not jump when the system time is set. The sessions get this same function
// as their clock, so their time and that of until() agree.
std::int64_t now_ms() {
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Services the nodes until `done` or the limit; the time it took.
template <class F>
std::int64_t until(std::initializer_list<net::EnetNode*> nodes, std::int64_t limit_ms, F done) {
  const std::int64_t from = now_ms();
  // The limit is tested first, so done is not called again once time is up. With an empty node
  // list the loop only repeats done, which then has to service the sessions itself. Callers check
  // the awaited state afterwards, because the returned time does not say whether it was reached.
  while (now_ms() - from < limit_ms && !done()) {
    for (net::EnetNode* n : nodes) n->service(1);
  }
  return now_ms() - from;
}

TEST(EnetAddress, HostAndPort) {
  struct Case {
    const char* text;
    bool ok;
    const char* name;
    std::uint16_t port;
  };
  for (const Case& c :
       {Case{"example.org", true, "example.org", net::default_port},
        Case{"10.0.0.2:7000", true, "10.0.0.2", 7000}, Case{"h:65535", true, "h", 65535},
        Case{"h:0", false, "", 0}, Case{"h:65536", false, "", 0}, Case{"h:7x", false, "", 0},
        Case{"h:", false, "", 0}, Case{":7000", false, "", 0}, Case{"", false, "", 0}}) {
    std::string name;
    std::uint16_t port = 0;
    EXPECT_FALSE(net::ipv6_address(c.text)) << c.text;
    EXPECT_EQ(net::split_address(c.text, name, port), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(name, c.name) << c.text;
      EXPECT_EQ(port, c.port) << c.text;
    }
  }
}

struct Loopback : ::testing::Test {
  std::unique_ptr<net::EnetNode> host = net::EnetNode::listen(0);
  std::unique_ptr<net::EnetNode> connect() {
    return net::EnetNode::connect("127.0.0.1", host->port());
  }
  // The next connection the host took, serviced with `others` (null after the limit).
  net::Link* arrival(std::initializer_list<net::EnetNode*> others, std::int64_t limit_ms = 3000) {
    std::vector<net::Link*> got;
    const std::int64_t from = now_ms();
    while (got.empty() && now_ms() - from < limit_ms) {
      host->service(1);
      for (net::EnetNode* n : others) n->service(0);
      got = host->take_arrivals();
    }
    return got.empty() ? nullptr : got.front();
  }
};

TEST_F(Loopback, AGuestMeetsItsHostAndTheirSessionsOpen) {
  ASSERT_NE(host->port(), 0);
  auto guest = connect();
  net::Link* at_host = arrival({guest.get()});
  ASSERT_TRUE(at_host);
  until({host.get(), guest.get()}, 3000, [&] { return guest->partner() != nullptr; });
  ASSERT_TRUE(guest->partner());
  net::Session hs(net::Role::host, *at_host, "1.0", now_ms, net::Welcome{false, {9}});
  net::Session gs(net::Role::guest, *guest->partner(), "1.0", now_ms);
  until({}, 3000, [&] {
    hs.service();
    gs.service();
    return gs.state() == net::Session::State::open && hs.round_trip_ms();
  });
  ASSERT_EQ(gs.state(), net::Session::State::open);
  EXPECT_EQ(gs.welcome()->start, std::vector<std::uint8_t>{9});
  gs.send(net::Keys{{net::Action::jump}});
  std::optional<net::Message> got;
  until({}, 3000, [&] {
    hs.service();
    gs.service();
    return (got = hs.take()).has_value();
  });
  ASSERT_TRUE(got);
  EXPECT_EQ(std::get<net::Keys>(*got).actions, std::vector<net::Action>{net::Action::jump});

  gs.leave();
  until({}, 3000, [&] {
    hs.service();
    return hs.state() == net::Session::State::ended;
  });
  EXPECT_EQ(hs.end(), net::End::peer_left);
}

TEST_F(Loopback, ASecondGuestIsTurnedAway) {
  auto first = connect();
  net::Link* at_host = arrival({first.get()});
  ASSERT_TRUE(at_host);
  host->choose(at_host);
  until({host.get(), first.get()}, 3000, [&] { return first->partner() != nullptr; });
  ASSERT_TRUE(first->partner());
  auto second = connect();
  until({host.get(), first.get(), second.get()}, 3000, [&] { return second->turned_away(); });
  EXPECT_TRUE(second->turned_away());
  EXPECT_FALSE(second->partner() && second->partner()->open());
  EXPECT_TRUE(first->partner()->open());
}

TEST_F(Loopback, ConnectionsThatComeAndGoLeaveNothingBehind) {
  for (int i = 0; i < 5; ++i) {
    auto guest = connect();
    net::Link* at_host = arrival({guest.get()});
    ASSERT_TRUE(at_host) << i;
    until({host.get(), guest.get()}, 3000, [&] { return guest->partner() != nullptr; });
    EXPECT_EQ(host->link_count(), 1u) << i;
    guest.reset();  // says goodbye
    until({host.get()}, 3000, [&] { return !at_host->open(); });
    EXPECT_FALSE(at_host->open()) << i;
    host->release(at_host);
  }
  EXPECT_EQ(host->link_count(), 0u);
  until({host.get()}, 1000, [&] { return host->peers_in_use() == 0; });
  EXPECT_EQ(host->peers_in_use(), 0u);
}

TEST_F(Loopback, AnotherVersionIsRefused) {
  auto guest = connect();
  net::Link* at_host = arrival({guest.get()});
  until({host.get(), guest.get()}, 3000, [&] { return guest->partner() != nullptr; });
  ASSERT_TRUE(at_host && guest->partner());
  net::Session hs(net::Role::host, *at_host, "1.0", now_ms);
  net::Session gs(net::Role::guest, *guest->partner(), "0.9", now_ms);
  until({}, 3000, [&] {
    hs.service();
    gs.service();
    return gs.state() == net::Session::State::ended;
  });
  EXPECT_EQ(gs.end(), net::End::refused_version);
  EXPECT_EQ(gs.detail(), "1.0");
  EXPECT_EQ(hs.end(), net::End::refused_version);
}

TEST_F(Loopback, AKilledGuestIsNoticedWithinFiveSeconds) {
  const std::uint16_t port = host->port();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The guest: connects, then keeps the connection up until it is killed (or for 20 s
    // at most, should the test end without killing it).
    auto guest = net::EnetNode::connect("127.0.0.1", port);
    for (int i = 0; i < 2000; ++i) guest->service(10);
    _exit(0);
  }
  net::Link* at_host = arrival({});
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(at_host);
  net::Session hs(net::Role::host, *at_host, "1.0", now_ms);
  const std::int64_t took = until({}, 8000, [&] {
    hs.service();
    return hs.state() == net::Session::State::ended;
  });
  EXPECT_EQ(hs.state(), net::Session::State::ended);
  EXPECT_LE(took, 5000);
}

// A partner that falls silent for 7 s (a long Wi-Fi hiccup: it neither sends nor answers)
// is still connected when it is back: the transport waits longer than the session's
// silence limit, which decides on its own.
TEST_F(Loopback, ASilenceShorterThanTheTransportsLimitKeepsTheConnection) {
  auto guest = connect();
  net::Link* at_host = arrival({guest.get()});
  ASSERT_TRUE(at_host);
  until({host.get(), guest.get()}, 3000, [&] { return guest->partner() != nullptr; });
  ASSERT_TRUE(guest->partner());
  at_host->send(std::vector<std::uint8_t>{1});
  until({host.get()}, 7000, [] { return false; });  // the guest hears nothing meanwhile
  until({host.get(), guest.get()}, 1000, [] { return false; });
  EXPECT_TRUE(at_host->open()) << "the host gave the silent partner up";
  EXPECT_TRUE(guest->partner()->open()) << "the guest gave the host up";
}

// Someone who sends connection requests and never answers (whose sender address may be
// made up): far more of them than the host has places, before the guest comes and while
// it connects. The guest still gets in, and the unfinished ones are all gone after the
// handshake limit.
TEST_F(Loopback, UnfinishedHandshakesNeverKeepAGuestOut) {
  constexpr std::size_t strangers = 3000;
  ENetHost* noise = enet_host_create(nullptr, strangers, 1, 0, 0);
  ASSERT_TRUE(noise);
  ENetAddress to{};
  enet_address_set_host_ip(&to, "127.0.0.1");
  to.port = host->port();
  auto ask = [&](std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) enet_host_connect(noise, &to, 1, 0);
    enet_host_flush(noise);  // the requests go; the answers are never read
  };
  for (int burst = 0; burst < 10; ++burst) {
    ask(100);
    until({host.get()}, 20, [] { return false; });
  }
  EXPECT_GT(host->peers_in_use(), 2u) << "the requests did not reach the host";
  EXPECT_LE(host->peers_in_use(), net::host_peers - net::free_peers);
  auto guest = connect();
  net::Link* at_host = nullptr;
  until({host.get(), guest.get()}, 10'000, [&] {
    ask(10);
    for (net::Link* l : host->take_arrivals()) at_host = l;
    return at_host && guest->partner();
  });
  EXPECT_TRUE(at_host) << "the guest was kept out";
  EXPECT_TRUE(guest->partner());
  until({host.get(), guest.get()}, net::handshake_ms + 1000,
        [&] { return host->peers_in_use() == 1; });
  EXPECT_EQ(host->peers_in_use(), 1u) << "unfinished handshakes stayed";
  enet_host_destroy(noise);
}

// Connections that finish their handshake and then say nothing, many from one address:
// the host keeps a few from each address and the longest silent goes, so a new one gets
// its place at once.
TEST_F(Loopback, SilentConnectionsFromOneAddressMakeRoomForTheNext) {
  std::vector<std::unique_ptr<net::EnetNode>> silent;
  std::vector<net::Link*> taken;
  for (std::size_t i = 0; i < 3 * net::peers_per_address; ++i) {
    silent.push_back(connect());
    net::Link* l = nullptr;
    until({host.get(), silent.back().get()}, 3000, [&] {
      for (net::Link* a : host->take_arrivals()) l = a;
      return l != nullptr;
    });
    ASSERT_TRUE(l) << i;
    taken.push_back(l);
    std::size_t open = 0;
    for (net::Link* t : taken) open += t->open() ? 1 : 0;
    EXPECT_LE(open, net::peers_per_address) << i;
    EXPECT_TRUE(l->open()) << i;
  }
}

TEST_F(Loopback, AWatchersQueueIsWhatItHasNotAcknowledged) {
  auto guest = connect();
  std::vector<net::Link*> got;
  until({host.get(), guest.get()}, 3000, [&] {
    for (net::Link* l : host->take_arrivals()) got.push_back(l);
    return !got.empty() && guest->partner() != nullptr;
  });
  ASSERT_EQ(got.size(), 1u);
  net::Link& link = *got.front();
  EXPECT_EQ(link.queued_bytes(), 0u);
  const std::vector<std::uint8_t> big(10'000, 7);
  for (int i = 0; i < 20; ++i) link.send(big);
  EXPECT_GE(link.queued_bytes(), 200'000u) << "nothing went yet";
  until({host.get(), guest.get()}, 3000, [&] {
    while (guest->partner()->receive()) {
    }
    return link.queued_bytes() == 0;
  });
  EXPECT_EQ(link.queued_bytes(), 0u) << "all of it acknowledged";
}

}  // namespace
