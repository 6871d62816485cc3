// The real transport on the loopback address: a guest meets its host, a second guest is
// turned away, another version is refused, and a killed peer is noticed within 5 s.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <vector>

#include "net/enet_link.h"
#include "net/session.h"

namespace {

using namespace std::chrono;

std::int64_t now_ms() {
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Services the nodes until `done` or the limit; the time it took.
template <class F>
std::int64_t until(const std::vector<net::EnetNode*>& nodes, std::int64_t limit_ms, F done) {
  const std::int64_t from = now_ms();
  while (now_ms() - from < limit_ms && !done()) {
    for (net::EnetNode* n : nodes) n->service(nodes.size() > 4 ? 0 : 1);
    if (nodes.size() > 4) usleep(1000);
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
  // The host's next connection, as it hands it over (null when none came within 3 s).
  std::unique_ptr<net::Link> arrival(std::vector<net::EnetNode*> others = {}) {
    std::unique_ptr<net::Link> got;
    others.push_back(host.get());
    until(others, 3000, [&] {
      auto a = host->take_arrivals();
      if (!a.empty()) got = std::move(a.front());
      return got != nullptr;
    });
    return got;
  }
};

TEST_F(Loopback, AGuestMeetsItsHostAndTheirSessionsOpen) {
  ASSERT_NE(host->port(), 0);
  auto guest = connect();
  auto link = arrival({guest.get()});
  ASSERT_TRUE(link);
  until({host.get(), guest.get()}, 3000, [&] { return guest->partner() != nullptr; });
  ASSERT_TRUE(guest->partner());
  net::Session hs(net::Role::host, *link, "1.0", now_ms, net::Welcome{false, {9}});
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

TEST_F(Loopback, EveryConnectionIsHandedOverUpToWhatTheHostKeeps) {
  std::vector<std::unique_ptr<net::EnetNode>> guests;
  std::vector<std::unique_ptr<net::Link>> links;
  for (std::size_t i = 0; i < net::EnetNode::max_host_links; ++i) {
    guests.push_back(connect());
    links.push_back(arrival({guests.back().get()}));
    ASSERT_TRUE(links.back()) << i;
  }
  // One more gets no answer while those are held; once one is let go, it gets in.
  guests.push_back(connect());
  std::vector<net::EnetNode*> all{host.get()};
  for (auto& g : guests) all.push_back(g.get());
  until(all, 1500, [&] { return guests.back()->partner() != nullptr; });
  EXPECT_FALSE(guests.back()->partner());
  for (auto& l : links) EXPECT_TRUE(l->open());
  links.front().reset();  // tells its peer the connection ends
  guests.front().reset();
  all.erase(all.begin() + 1);
  until(all, 8000, [&] {
    for (auto& a : host->take_arrivals()) links.push_back(std::move(a));
    return guests.back()->partner() != nullptr;
  });
  EXPECT_TRUE(guests.back()->partner());
}

TEST_F(Loopback, ALinkLetGoTellsItsPeerTheConnectionEnds) {
  auto guest = connect();
  auto link = arrival({guest.get()});
  ASSERT_TRUE(link);
  until({host.get(), guest.get()}, 3000, [&] { return guest->partner() != nullptr; });
  ASSERT_TRUE(guest->partner() && guest->partner()->open());
  link.reset();
  until({host.get(), guest.get()}, 3000, [&] { return !guest->partner()->open(); });
  EXPECT_FALSE(guest->partner()->open());
}

TEST_F(Loopback, AWatchersQueueIsWhatItHasNotAcknowledged) {
  auto guest = connect();
  auto link = arrival({guest.get()});
  ASSERT_TRUE(link);
  until({host.get(), guest.get()}, 3000, [&] { return guest->partner() != nullptr; });
  EXPECT_EQ(link->queued_bytes(), 0u);
  const std::vector<std::uint8_t> big(10'000, 7);
  for (int i = 0; i < 20; ++i) link->send(big);
  EXPECT_GE(link->queued_bytes(), 200'000u) << "nothing went yet";
  until({host.get(), guest.get()}, 3000, [&] {
    while (guest->partner()->receive()) {
    }
    return link->queued_bytes() == 0;
  });
  EXPECT_EQ(link->queued_bytes(), 0u) << "all of it acknowledged";
}

TEST_F(Loopback, AnotherVersionIsRefused) {
  auto guest = connect();
  auto link = arrival({guest.get()});
  until({host.get(), guest.get()}, 3000, [&] { return guest->partner() != nullptr; });
  ASSERT_TRUE(link && guest->partner());
  net::Session hs(net::Role::host, *link, "1.0", now_ms);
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
  auto link = arrival();
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(link);
  net::Session hs(net::Role::host, *link, "1.0", now_ms);
  const std::int64_t took = until({}, 8000, [&] {
    hs.service();
    return hs.state() == net::Session::State::ended;
  });
  EXPECT_EQ(hs.state(), net::Session::State::ended);
  EXPECT_LE(took, 5000);
}

}  // namespace
