// The meeting server's rules on a clock the test moves: a host is found by its name and
// told of its guest; the relay carries both ways within its bounds; a stranger can neither
// take a name over, nor enrol from an address it does not receive at, nor ask faster than
// the limits; every table stays within its bound under floods from one and from many
// addresses.
#include "meet/server.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>
#include <variant>

namespace {

using namespace meet;

constexpr std::uint16_t main_port = 7475;

struct Sent {
  Endpoint to;
  std::vector<std::uint8_t> bytes;
  std::uint16_t from_port = 0;
};

class Wire final : public Outbox {
 public:
  void send(std::uint16_t from_port, const Endpoint& to, std::span<const std::uint8_t> d) override {
    ASSERT_NE(to.ip, 0u);
    ASSERT_NE(to.port, 0u);
    sent.push_back({to, {d.begin(), d.end()}, from_port});
  }
  // A pool of ports_left ports: a closed one goes back, and is given again first.
  std::optional<std::uint16_t> open_port() override {
    if (ports_left == 0) return std::nullopt;
    --ports_left;
    if (!free.empty()) {
      const std::uint16_t p = free.back();
      free.pop_back();
      return p;
    }
    return next_port++;
  }
  void close_port(std::uint16_t port) override {
    closed.push_back(port);
    free.push_back(port);
    ++ports_left;
  }
  std::vector<std::uint16_t> free;
  std::size_t ports_left = 1000;
  std::uint16_t next_port = 20'000;
  std::vector<std::uint16_t> closed;
  // What went to `to` since the last look, in order, each with the port it left from.
  std::vector<Sent> sent_to(const Endpoint& e) {
    std::vector<Sent> out;
    std::deque<Sent> rest;
    for (auto& s : sent) {
      if (s.to == e) {
        out.push_back(std::move(s));
      } else {
        rest.push_back(std::move(s));
      }
    }
    sent = std::move(rest);
    return out;
  }
  // The same, the bytes alone.
  std::vector<std::vector<std::uint8_t>> to(const Endpoint& e) {
    std::vector<std::vector<std::uint8_t>> out;
    for (auto& s : sent_to(e)) out.push_back(std::move(s.bytes));
    return out;
  }
  std::deque<Sent> sent;
};

Endpoint ep(std::uint32_t ip_host_order, std::uint16_t port) {
  Endpoint e;
  e.ip = __builtin_bswap32(ip_host_order);
  e.port = port;
  return e;
}

Name name_of(std::uint32_t n) {
  Name name{};
  for (int i = 0; i < 4; ++i) name[i] = static_cast<std::uint8_t>(n >> (8 * i));
  name[31] = 1;
  return name;
}

Owner owner_of(std::uint32_t n) {
  Owner o{};
  for (int i = 0; i < 4; ++i) o[i] = static_cast<std::uint8_t>(n >> (8 * i));
  o[15] = 1;
  return o;
}

// A server with a counting random source, its wire, its log and its clock.
struct Fixture {
  explicit Fixture(Limits l = {})
      : limits(l),
        server(
            main_port, l, wire, [this](const std::string& s) { log.push_back(s); }, 0,
            [this](std::span<std::uint8_t> b) {
              for (auto& x : b) x = static_cast<std::uint8_t>(++counter);
            }) {}

  void at(std::int64_t ms) {
    now = ms;
    server.tick(now);
  }
  void later(std::int64_t ms) { at(now + ms); }
  void from(const Endpoint& e, const std::vector<std::uint8_t>& d, std::uint16_t at = main_port) {
    server.receive(e, at, d, now);
  }

  SaltAnswer salt(const Endpoint& e) {
    from(e, encode_salt_ask());
    const auto got = wire.to(e);
    EXPECT_EQ(got.size(), 1u);
    const auto s = got.empty() ? std::nullopt : decode_salt(got.back());
    EXPECT_TRUE(s);
    return s.value_or(SaltAnswer{});
  }
  Enrol enrol_of(const Endpoint& e, std::uint32_t n, std::vector<Endpoint> local = {}) {
    Enrol m;
    m.cookie = server.cookie(e);
    m.epoch = server.epoch();
    m.name = name_of(n);
    m.owner = owner_of(n);
    m.local = std::move(local);
    return m;
  }
  // The host's answer to an enrolment: enrolled, or the refusal's reason.
  std::variant<Enrolled, Reason> enrol(const Endpoint& e, const Enrol& m) {
    from(e, encode(m));
    const auto got = wire.to(e);
    if (got.size() != 1) return Reason::none;
    if (const auto ok = decode_enrolled(got[0])) return *ok;
    if (const auto no = decode_refused(got[0])) return no->reason;
    return Reason::none;
  }
  Lookup lookup_of(const Endpoint& guest, std::uint32_t n) {
    Lookup l;
    l.cookie = server.cookie(guest);
    l.epoch = server.epoch();
    l.name = name_of(n);
    return l;
  }
  RelayAsk relay_of(const Endpoint& e, std::uint32_t n, bool host) {
    RelayAsk r;
    r.cookie = server.cookie(e);
    r.epoch = server.epoch();
    r.name = name_of(n);
    if (host) r.owner = owner_of(n);
    return r;
  }
  std::optional<Reason> refusal(const Endpoint& e) {
    const auto got = wire.to(e);
    for (const auto& d : got)
      if (const auto r = decode_refused(d)) return r->reason;
    return std::nullopt;
  }

  // The relay_ready among what went to `e`, and the rest left for a later look.
  std::optional<RelayReady> ready(const Endpoint& e) {
    std::optional<RelayReady> r;
    for (const Sent& s : wire.sent_to(e)) {
      if (const auto got = decode_relay_ready(s.bytes)) {
        EXPECT_EQ(s.from_port, main_port);
        r = got;
      }
    }
    return r;
  }

  // A side's knock at its pair's port with its token: whether the server answered it
  // there (and so relays to and from where it came).
  bool knock(const Endpoint& e, const RelayReady& r) {
    from(e, encode(Punch{r.token, false}), r.port);
    bool answered = false;
    for (const Sent& s : wire.sent_to(e)) {
      const auto p = decode_punch(s.bytes);
      answered = answered || (p && p->answer && p->nonce == r.token && s.from_port == r.port);
    }
    return answered;
  }

  Limits limits;
  Wire wire;
  std::vector<std::string> log;
  int counter = 0;
  std::int64_t now = 0;
  Server server;
  std::uint16_t pair = 0;  // the port relay_up's pair was given
};

const Endpoint host_a = ep(0xC6336401, 40001);   // 198.51.100.1
const Endpoint guest_b = ep(0xCB007102, 50002);  // 203.0.113.2
const Endpoint stranger = ep(0xC0000209, 6666);  // 192.0.2.9

// Host a enrolled as 1, guest b looked it up and both asked for the relay.
void relay_up(Fixture& f) {
  ASSERT_TRUE(std::holds_alternative<Enrolled>(f.enrol(host_a, f.enrol_of(host_a, 1))));
  f.from(guest_b, encode(f.lookup_of(guest_b, 1)));
  f.from(host_a, encode(f.relay_of(host_a, 1, true)));
  f.from(guest_b, encode(f.relay_of(guest_b, 1, false)));
  const auto r = f.ready(guest_b), h = f.ready(host_a);
  ASSERT_TRUE(r && h);
  f.pair = r->port;
  ASSERT_TRUE(f.knock(guest_b, *r));
  ASSERT_TRUE(f.knock(host_a, *h));
  f.wire.sent.clear();
  ASSERT_EQ(f.server.matches(), 1u);
}

TEST(MeetServer, GuestFindsTheHostByNameAndBothLearnTheOthersAddress) {
  Fixture f;
  const SaltAnswer s = f.salt(host_a);
  EXPECT_EQ(s.epoch, 1u);
  EXPECT_EQ(s.salt, f.server.salt());
  EXPECT_NE(s.salt, s.next_salt);
  EXPECT_EQ(s.seconds_to_next, 3600);
  EXPECT_EQ(s.cookie, f.server.cookie(host_a));
  EXPECT_NE(f.server.cookie(host_a), f.server.cookie(guest_b));

  const Endpoint lan = ep(0xC0A80105, 7474);
  const auto ok = f.enrol(host_a, f.enrol_of(host_a, 1, {lan}));
  ASSERT_TRUE(std::holds_alternative<Enrolled>(ok));
  EXPECT_EQ(std::get<Enrolled>(ok).public_address, host_a);
  EXPECT_EQ(std::get<Enrolled>(ok).keep_alive_seconds, 10);
  EXPECT_EQ(f.server.hosts(), 1u);

  f.from(guest_b, encode(f.lookup_of(guest_b, 1)));
  const auto to_guest = f.wire.to(guest_b);
  ASSERT_EQ(to_guest.size(), 1u);
  const auto m = decode_meet(to_guest[0]);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->host, host_a);
  EXPECT_EQ(m->local, std::vector<Endpoint>{lan});
  const auto to_host = f.wire.to(host_a);
  ASSERT_EQ(to_host.size(), 1u);
  EXPECT_EQ(decode_peer(to_host[0]), guest_b);

  // A name nobody holds.
  f.later(3000);
  f.from(guest_b, encode(f.lookup_of(guest_b, 2)));
  EXPECT_EQ(f.refusal(guest_b), Reason::unknown_name);
  EXPECT_TRUE(f.wire.to(host_a).empty());
}

TEST(MeetServer, ASideThatCameByAnotherWayIsToldAs0000AndNothingGoesTo0000) {
  // A page on a WebSocket (transport 1) cannot be reached by UDP: the other side is told
  // 0.0.0.0:0 for it (and none of its home addresses), and knocks at nothing.
  const Endpoint lan = ep(0xC0A80105, 7474);
  for (const auto& [host_way, guest_way] : {std::pair{0, 1}, {1, 0}, {1, 1}, {0, 0}}) {
    SCOPED_TRACE(std::to_string(host_way) + " " + std::to_string(guest_way));
    Fixture f;
    Endpoint host = host_a, guest = guest_b;
    host.transport = static_cast<std::uint8_t>(host_way);
    guest.transport = static_cast<std::uint8_t>(guest_way);
    const Endpoint told_host = host_way == 0 ? host : Endpoint{};
    const Endpoint told_guest = guest_way == 0 ? guest : Endpoint{};
    const auto ok = f.enrol(host, f.enrol_of(host, 1, {lan}));
    ASSERT_TRUE(std::holds_alternative<Enrolled>(ok));
    EXPECT_EQ(std::get<Enrolled>(ok).public_address, told_host);
    f.from(guest, encode(f.lookup_of(guest, 1)));
    const auto m = decode_meet(f.wire.to(guest).at(0));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->host, told_host);
    EXPECT_EQ(m->local, host_way == 0 ? std::vector{lan} : std::vector<Endpoint>{});
    EXPECT_EQ(decode_peer(f.wire.to(host).at(0)), told_guest);
    f.from(host, encode(f.relay_of(host, 1, true)));
    f.from(guest, encode(f.relay_of(guest, 1, false)));
    const auto to_host = f.ready(host), to_guest = f.ready(guest);
    ASSERT_TRUE(to_host && to_guest);
    EXPECT_EQ(to_host->other, told_guest);
    EXPECT_EQ(to_guest->other, told_host);
    EXPECT_EQ(to_host->port, to_guest->port);
    ASSERT_TRUE(f.knock(host, *to_host));
    ASSERT_TRUE(f.knock(guest, *to_guest));
    // The relay does not care how each side came.
    const std::vector<std::uint8_t> game{0x80, 0x01, 0xAA};
    f.from(host, game, to_host->port);
    EXPECT_EQ(f.wire.to(guest), std::vector<std::vector<std::uint8_t>>{game});
    f.from(guest, game, to_host->port);
    EXPECT_EQ(f.wire.to(host), std::vector<std::vector<std::uint8_t>>{game});
  }
  // A question from 0.0.0.0:0 (a forged sender) is answered nowhere: the wire fails the
  // test on any datagram to 0.0.0.0 or port 0.
  Fixture f;
  f.from(Endpoint{}, encode_salt_ask());
  f.from(ep(0x0A000001, 0), encode_salt_ask());
  f.from(Endpoint{0, 7474, 0}, encode_salt_ask());
  EXPECT_TRUE(f.wire.sent.empty());
}

TEST(MeetServer, NoStrangerTakesANameOverOrEnrolsFromAnAddressItDoesNotReceiveAt) {
  Fixture f;
  ASSERT_TRUE(std::holds_alternative<Enrolled>(f.enrol(host_a, f.enrol_of(host_a, 1))));
  // The same name with another owner, from elsewhere and from the host's own address.
  Enrol forged = f.enrol_of(stranger, 1);
  forged.owner = owner_of(99);
  EXPECT_EQ(std::get<Reason>(f.enrol(stranger, forged)), Reason::taken);
  forged.cookie = f.server.cookie(host_a);
  EXPECT_EQ(std::get<Reason>(f.enrol(host_a, forged)), Reason::taken);
  // A forged sender address: the cookie is the stranger's, not the address's.
  Enrol spoofed = f.enrol_of(ep(0x0A000001, 1), 5);
  spoofed.cookie = f.server.cookie(stranger);
  f.from(ep(0x0A000001, 1), encode(spoofed));
  EXPECT_TRUE(f.wire.to(ep(0x0A000001, 1)).empty()) << "not even an answer";
  // A lookup and a relay question with a forged sender go unheard as well: the host is
  // told of nobody.
  Lookup l = f.lookup_of(guest_b, 1);
  l.cookie = f.server.cookie(stranger);
  f.from(guest_b, encode(l));
  EXPECT_TRUE(f.wire.to(guest_b).empty());
  EXPECT_TRUE(f.wire.to(host_a).empty());
  EXPECT_EQ(f.server.hosts(), 1u);
  // The guest still finds the real host.
  f.from(guest_b, encode(f.lookup_of(guest_b, 1)));
  const auto m = f.wire.to(guest_b);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(decode_meet(m[0])->host, host_a);
  // The real owner from a new port (its router's new mapping) moves the enrolment.
  const Endpoint moved = ep(0xC6336401, 40999);
  EXPECT_TRUE(std::holds_alternative<Enrolled>(f.enrol(moved, f.enrol_of(moved, 1))));
  EXPECT_EQ(f.server.hosts(), 1u);
  f.later(3000);
  f.from(guest_b, encode(f.lookup_of(guest_b, 1)));
  EXPECT_EQ(decode_meet(f.wire.to(guest_b).at(0))->host, moved);
  // And a stranger cannot make the host leave.
  RelayAsk leave = f.relay_of(stranger, 1, false);
  leave.owner = owner_of(99);
  f.from(stranger, encode_leave(leave));
  EXPECT_EQ(f.server.hosts(), 1u);
  RelayAsk real = f.relay_of(moved, 1, true);
  f.from(moved, encode_leave(real));
  EXPECT_EQ(f.server.hosts(), 0u);
}

TEST(MeetServer, AHostHoldsThreeNamesAtMostAndItsOldestGoFirst) {
  // One owner enrolling name after name (an hour's, the next hour's, and so on) holds the
  // last three: the older are found no more.
  Fixture f;
  for (std::uint32_t n = 1; n <= 6; ++n) {
    Enrol e = f.enrol_of(host_a, n);
    e.owner = owner_of(1);
    e.epoch = f.server.epoch() + (n >= 4 ? 1 : 0);
    ASSERT_TRUE(std::holds_alternative<Enrolled>(f.enrol(host_a, e))) << n;
  }
  EXPECT_EQ(f.server.hosts(), 1u);
  for (std::uint32_t n = 1; n <= 6; ++n) {
    f.later(2000);
    f.from(guest_b, encode(f.lookup_of(guest_b, n)));
    if (n <= 3) {
      EXPECT_EQ(f.refusal(guest_b), Reason::unknown_name) << n;
    } else {
      EXPECT_TRUE(decode_meet(f.wire.to(guest_b).at(0))) << n;
    }
  }
}

TEST(MeetServer, AHostNotKeptAliveFor30SecondsIsGone) {
  Fixture f;
  ASSERT_TRUE(std::holds_alternative<Enrolled>(f.enrol(host_a, f.enrol_of(host_a, 1))));
  for (int i = 0; i < 6; ++i) {
    f.later(10'000);
    ASSERT_TRUE(std::holds_alternative<Enrolled>(f.enrol(host_a, f.enrol_of(host_a, 1))));
  }
  f.later(29'000);
  EXPECT_EQ(f.server.hosts(), 1u);
  f.later(1'000);
  EXPECT_EQ(f.server.hosts(), 0u);
  f.from(guest_b, encode(f.lookup_of(guest_b, 1)));
  EXPECT_EQ(f.refusal(guest_b), Reason::unknown_name);
  // Its address may enrol again: nothing of the old one is held.
  EXPECT_TRUE(std::holds_alternative<Enrolled>(f.enrol(host_a, f.enrol_of(host_a, 1))));
}

TEST(MeetServer, EnrolmentsAreBoundedInAllAndPerAddress) {
  Limits l;
  l.max_hosts = 6;
  l.hosts_per_address = 2;
  Fixture f(l);
  for (std::uint32_t i = 0; i < 3; ++i) {
    const Endpoint e = ep(0x0A000001, static_cast<std::uint16_t>(1000 + i));
    const auto r = f.enrol(e, f.enrol_of(e, 10 + i));
    if (i < 2) {
      EXPECT_TRUE(std::holds_alternative<Enrolled>(r));
    } else {
      EXPECT_EQ(std::get<Reason>(r), Reason::too_many);
    }
  }
  for (std::uint32_t i = 0; i < 5; ++i) {
    const Endpoint e = ep(0x0A000100 + i, 7474);
    const auto r = f.enrol(e, f.enrol_of(e, 20 + i));
    if (i < 4) {
      EXPECT_TRUE(std::holds_alternative<Enrolled>(r));
    } else {
      EXPECT_EQ(std::get<Reason>(r), Reason::full);
      EXPECT_EQ(reason_text(Reason::full).rfind("the meeting server is full", 0), 0u);
    }
  }
  EXPECT_EQ(f.server.hosts(), 6u);
  // A host that is there keeps its enrolment alive while the server is full.
  const Endpoint first = ep(0x0A000100, 7474);
  EXPECT_TRUE(std::holds_alternative<Enrolled>(f.enrol(first, f.enrol_of(first, 20))));
}

TEST(MeetServer, QuestionsAndLookupsFromOneAddressAreHeardOnlyAtTheirRate) {
  Fixture f;
  ASSERT_TRUE(std::holds_alternative<Enrolled>(f.enrol(host_a, f.enrol_of(host_a, 1))));
  // Lookups: four at once, then one every two seconds; a guess beyond is refused.
  int answered = 0, slowed = 0;
  for (std::uint32_t i = 0; i < 10; ++i) {
    f.from(guest_b, encode(f.lookup_of(guest_b, 100 + i)));
    const auto r = f.refusal(guest_b);
    answered += r == Reason::unknown_name;
    slowed += r == Reason::slow_down;
  }
  EXPECT_EQ(answered, 4);
  EXPECT_EQ(slowed, 6);
  f.later(2000);
  f.from(guest_b, encode(f.lookup_of(guest_b, 1)));
  EXPECT_TRUE(decode_meet(f.wire.to(guest_b).at(0)));
  // Any question: a burst of 20, then ten a second; what is over the rate gets no answer.
  f.later(10'000);
  for (int i = 0; i < 100; ++i) f.from(stranger, encode_salt_ask());
  EXPECT_EQ(f.wire.to(stranger).size(), 20u);
  f.later(1000);
  for (int i = 0; i < 100; ++i) f.from(stranger, encode_salt_ask());
  EXPECT_EQ(f.wire.to(stranger).size(), 10u);
  EXPECT_EQ(f.server.tracked_addresses(), 1u) << "the host and the guest fell quiet";
  // Quiet addresses are forgotten.
  f.later(10'000);
  EXPECT_EQ(f.server.tracked_addresses(), 0u);
}

TEST(MeetServer, AFloodFrom2000AddressesStaysWithinEveryBound) {
  Limits l;
  l.max_hosts = 1000;
  l.tracked_addresses = 1500;
  Fixture f(l);
  ASSERT_TRUE(std::holds_alternative<Enrolled>(f.enrol(host_a, f.enrol_of(host_a, 1))));
  std::size_t answered = 0;
  for (int round = 0; round < 3; ++round) {
    for (std::uint32_t i = 0; i < 2000; ++i) {
      const Endpoint e = ep(0x0B000000 + i, 5000);
      for (std::uint32_t k = 0; k < 5; ++k) f.from(e, encode(f.enrol_of(e, 1000 + i * 8 + k)));
      answered += f.wire.to(e).size();
    }
    f.later(100);
  }
  EXPECT_EQ(f.server.hosts(), 1000u);
  EXPECT_LE(f.server.tracked_addresses(), 1500u);
  EXPECT_LE(answered, 3u * 1500 * 5);
  // The host that was there first is still found; new ones wait for room.
  f.from(guest_b, encode(f.lookup_of(guest_b, 1)));
  const auto got = f.wire.to(guest_b);
  EXPECT_TRUE(got.empty() || decode_meet(got.at(0)));
  // The flood's enrolments expire, and the real host, kept alive, stays.
  for (int i = 0; i < 4; ++i) {
    f.later(10'000);
    f.enrol(host_a, f.enrol_of(host_a, 1));
  }
  EXPECT_EQ(f.server.hosts(), 1u);
  EXPECT_EQ(f.server.tracked_addresses(), 1u);
}

TEST(MeetServer, TheRelayCarriesBothWaysOnlyBetweenTheHostAndItsGuest) {
  Fixture f;
  ASSERT_TRUE(std::holds_alternative<Enrolled>(f.enrol(host_a, f.enrol_of(host_a, 1))));
  // A relay question for a name nobody holds, and one from a stranger who never looked up.
  f.from(guest_b, encode(f.relay_of(guest_b, 2, false)));
  EXPECT_EQ(f.refusal(guest_b), Reason::unknown_name);
  f.from(stranger, encode(f.relay_of(stranger, 1, false)));
  EXPECT_EQ(f.refusal(stranger), Reason::unknown_name);
  // The host without its owner is not the host.
  f.from(host_a, encode(f.relay_of(host_a, 1, false)));
  EXPECT_EQ(f.refusal(host_a), Reason::unknown_name);

  f.from(guest_b, encode(f.lookup_of(guest_b, 1)));
  f.wire.sent.clear();
  f.from(guest_b, encode(f.relay_of(guest_b, 1, false)));
  EXPECT_TRUE(f.wire.sent.empty()) << "the host has not asked yet";
  f.later(500);
  f.from(host_a, encode(f.relay_of(host_a, 1, true)));
  const auto to_host = f.ready(host_a), to_guest = f.ready(guest_b);
  ASSERT_TRUE(to_host && to_guest);
  EXPECT_EQ(to_host->other, guest_b);
  EXPECT_EQ(to_guest->other, host_a);
  const std::uint16_t port = to_guest->port;
  EXPECT_EQ(to_host->port, port);
  EXPECT_NE(port, main_port);
  EXPECT_TRUE(f.server.has_port(port));
  EXPECT_TRUE(f.server.has_port(main_port));
  EXPECT_FALSE(f.server.has_port(port + 1));
  EXPECT_EQ(f.server.matches(), 1u);
  EXPECT_NE(to_host->token, to_guest->token);
  // Asked again (the answer lost): answered again, nothing new.
  f.from(guest_b, encode(f.relay_of(guest_b, 1, false)));
  EXPECT_EQ(f.ready(guest_b), to_guest);
  f.from(host_a, encode(f.relay_of(host_a, 1, true)));
  EXPECT_EQ(f.ready(host_a), to_host);
  EXPECT_EQ(f.server.matches(), 1u);

  // Before a side has knocked at the pair's port, nothing of it is carried; a knock with
  // another token (the other side's, or none) is no knock.
  const std::vector<std::uint8_t> game{0x80, 0x01, 0xAA, 0xBB};
  f.from(host_a, game, port);
  EXPECT_TRUE(f.wire.sent.empty());
  f.from(stranger, encode(Punch{to_host->token, true}), port);
  f.from(stranger, encode(Punch{Nonce{}, false}), port);
  for (const std::size_t at : {0u, 7u}) {
    Nonce near = to_host->token;
    near[at] ^= 1;  // one bit off, first byte or last
    f.from(host_a, encode(Punch{near, false}), port);
  }
  f.from(host_a, encode(Punch{to_host->token, false}), main_port);
  EXPECT_TRUE(f.wire.sent.empty());
  ASSERT_TRUE(f.knock(guest_b, *to_guest));
  ASSERT_TRUE(f.knock(host_a, *to_host));

  // Each way, from the pair's port; nothing of the match at the main port.
  f.from(host_a, game, port);
  const auto carried = f.wire.sent_to(guest_b);
  ASSERT_EQ(carried.size(), 1u);
  EXPECT_EQ(carried[0].bytes, game);
  EXPECT_EQ(carried[0].from_port, port);
  f.from(guest_b, game, port);
  EXPECT_EQ(f.wire.to(host_a), std::vector<std::vector<std::uint8_t>>{game});
  const auto dropped = f.server.counters().dropped;
  f.from(host_a, game);
  f.from(guest_b, game);
  f.from(stranger, game, port);
  f.from(host_a, game, port + 1);
  EXPECT_TRUE(f.wire.sent.empty());
  EXPECT_EQ(f.server.counters().relayed, 2u);
  EXPECT_EQ(f.server.counters().dropped, dropped + 4);
  // The host has asked again since, and the pair has carried since: no more answers.
  f.from(host_a, encode(f.relay_of(host_a, 1, true)));
  EXPECT_TRUE(f.wire.sent.empty());
  // A router that gives the host another port for the pair's port (a symmetric one): the
  // knock shows where it is, and the relay follows it there; its old port is a stranger.
  const Endpoint host_moved = ep(0xC6336401, 41234);
  ASSERT_TRUE(f.knock(host_moved, *to_host));
  f.from(guest_b, game, port);
  EXPECT_EQ(f.wire.to(host_moved).size(), 1u);
  f.from(host_a, game, port);
  EXPECT_TRUE(f.wire.sent.empty());
  f.from(host_moved, game, port);
  EXPECT_EQ(f.wire.to(guest_b).size(), 1u);
  // The host's keep-alive still reaches the server, not the guest.
  f.enrol(host_a, f.enrol_of(host_a, 1));
  EXPECT_TRUE(f.wire.to(guest_b).empty());
}

TEST(MeetServer, ARelayedMatchKeepsItsRateAndEndsWhenIdle) {
  Limits l;
  l.relay_bytes_per_second = 10'000;
  l.relay_burst_bytes = 2'000;
  Fixture f(l);
  relay_up(f);
  const std::vector<std::uint8_t> d(100, 0x11);
  for (int i = 0; i < 50; ++i) f.from(host_a, d, f.pair);
  EXPECT_EQ(f.wire.to(guest_b).size(), 20u) << "the burst, then nothing";
  f.later(100);  // 1,000 bytes more
  for (int i = 0; i < 50; ++i) f.from(host_a, d, f.pair);
  EXPECT_EQ(f.wire.to(guest_b).size(), 10u);
  // The other way has a bucket of its own.
  for (int i = 0; i < 50; ++i) f.from(guest_b, d, f.pair);
  EXPECT_EQ(f.wire.to(host_a).size(), 20u);
  // Play traffic (a datagram every 20 ms each way) passes whole.
  int passed = 0;
  for (int i = 0; i < 500; ++i) {
    f.later(20);
    f.from(host_a, d, f.pair);
    f.from(guest_b, d, f.pair);
    passed += static_cast<int>(f.wire.to(guest_b).size() + f.wire.to(host_a).size());
  }
  EXPECT_EQ(passed, 1000);
  f.later(29'000);
  EXPECT_EQ(f.server.matches(), 1u);
  f.later(1'000);
  EXPECT_EQ(f.server.matches(), 0u);
  // Its port is closed and no longer the server's.
  EXPECT_EQ(f.wire.closed, std::vector<std::uint16_t>{f.pair});
  EXPECT_FALSE(f.server.has_port(f.pair));
  f.from(host_a, d, f.pair);
  EXPECT_TRUE(f.wire.to(guest_b).empty());
}

TEST(MeetServer, AFullRelaySaysSoToBothSides) {
  Limits l;
  l.max_matches = 1;
  Fixture f(l);
  relay_up(f);
  const Endpoint host_c = ep(0xC6336403, 40003), guest_d = ep(0xCB007104, 50004);
  ASSERT_TRUE(std::holds_alternative<Enrolled>(f.enrol(host_c, f.enrol_of(host_c, 3))));
  f.from(guest_d, encode(f.lookup_of(guest_d, 3)));
  f.from(guest_d, encode(f.relay_of(guest_d, 3, false)));
  f.wire.sent.clear();
  f.from(host_c, encode(f.relay_of(host_c, 3, true)));
  EXPECT_EQ(f.refusal(host_c), Reason::relay_full);
  EXPECT_EQ(f.refusal(guest_d), Reason::relay_full);
  EXPECT_EQ(reason_text(Reason::relay_full).rfind("the meeting server is full", 0), 0u);
  EXPECT_EQ(f.server.matches(), 1u);
  // The host that leaves ends its relayed match at once, and the next fits.
  f.from(host_a, encode_leave(f.relay_of(host_a, 1, true)));
  EXPECT_EQ(f.server.matches(), 0u);
  f.later(100);
  f.from(guest_d, encode(f.relay_of(guest_d, 3, false)));
  f.from(host_c, encode(f.relay_of(host_c, 3, true)));
  EXPECT_EQ(f.server.matches(), 1u);
}

TEST(MeetServer, EachRelayedPartnerOfAHostHasItsOwnPortAndReachesOnlyItsOwnPartner) {
  // A host's player and its watchers, each relayed on a port of its own, up to 17.
  Fixture f;
  ASSERT_TRUE(std::holds_alternative<Enrolled>(f.enrol(host_a, f.enrol_of(host_a, 1))));
  std::vector<Endpoint> partners;
  for (std::uint32_t i = 0; i < 18; ++i) partners.push_back(ep(0xCB007200 + i, 50000));
  std::map<Endpoint, std::uint16_t> port_of;
  for (std::size_t i = 0; i < partners.size(); ++i) {
    const Endpoint& p = partners[i];
    f.from(p, encode(f.lookup_of(p, 1)));
    f.from(p, encode(f.relay_of(p, 1, false)));
    f.from(host_a, encode(f.relay_of(host_a, 1, true)));
    if (i < 17) {
      const auto ready = f.ready(p), host_ready = f.ready(host_a);
      ASSERT_TRUE(ready && host_ready) << i;
      EXPECT_EQ(ready->other, host_a);
      EXPECT_EQ(host_ready->other, p);
      EXPECT_EQ(host_ready->port, ready->port);
      port_of[p] = ready->port;
      ASSERT_TRUE(f.knock(p, *ready));
      ASSERT_TRUE(f.knock(host_a, *host_ready));
    } else {
      EXPECT_EQ(f.refusal(p), Reason::relay_busy) << "the 18th";
      EXPECT_EQ(reason_text(Reason::relay_busy).rfind("the meeting server relays as many", 0), 0u);
    }
    f.wire.sent.clear();
    f.later(100);
  }
  EXPECT_EQ(f.server.matches(), 17u);
  std::set<std::uint16_t> ports;
  for (const auto& [p, port] : port_of) ports.insert(port);
  EXPECT_EQ(ports.size(), 17u) << "a port each";
  // What the host sends to a partner's port reaches that partner alone, and back.
  for (const auto& [p, port] : port_of) {
    const std::vector<std::uint8_t> d{0x80, static_cast<std::uint8_t>(port), 7};
    f.from(host_a, d, port);
    ASSERT_EQ(f.wire.sent.size(), 1u);
    EXPECT_EQ(f.wire.sent[0].to, p);
    EXPECT_EQ(f.wire.sent[0].from_port, port);
    f.wire.sent.clear();
    f.from(p, d, port);
    ASSERT_EQ(f.wire.sent.size(), 1u);
    EXPECT_EQ(f.wire.sent[0].to, host_a);
    EXPECT_EQ(f.wire.sent[0].from_port, port);
    f.wire.sent.clear();
  }
  // A partner at another partner's port, or a stranger at any, reaches nobody.
  const Endpoint first = partners[0], second = partners[1];
  f.from(first, {0x80, 1}, port_of[second]);
  f.from(stranger, {0x80, 1}, port_of[first]);
  EXPECT_TRUE(f.wire.sent.empty());
  // One partner gone idle frees its port for the 18th, when the others still play.
  for (int i = 0; i < 31; ++i) {
    f.later(1000);
    for (const auto& [p, port] : port_of)
      if (p != first) f.from(p, {0x80, 2}, port);
    if (i % 10 == 0) f.enrol(host_a, f.enrol_of(host_a, 1));
    f.wire.sent.clear();
  }
  EXPECT_EQ(f.server.matches(), 16u);
  EXPECT_EQ(f.wire.closed, std::vector<std::uint16_t>{port_of[first]});
  const Endpoint last = partners[17];
  f.from(last, encode(f.lookup_of(last, 1)));
  f.from(last, encode(f.relay_of(last, 1, false)));
  f.from(host_a, encode(f.relay_of(host_a, 1, true)));
  const auto ready = f.ready(last);
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->port, port_of[first]) << "the freed port, reopened";
  EXPECT_EQ(f.server.matches(), 17u);
  // The host that leaves ends every pair at once, and closes every port.
  f.from(host_a, encode_leave(f.relay_of(host_a, 1, true)));
  EXPECT_EQ(f.server.matches(), 0u);
  EXPECT_EQ(f.wire.closed.size(), 18u);
}

TEST(MeetServer, WhenNoPortIsLeftThePairIsRefusedAsAFullServerAndTriesAgainLater) {
  Fixture f;
  f.wire.ports_left = 1;
  relay_up(f);
  const Endpoint host_c = ep(0xC6336403, 40003), guest_d = ep(0xCB007104, 50004);
  ASSERT_TRUE(std::holds_alternative<Enrolled>(f.enrol(host_c, f.enrol_of(host_c, 3))));
  f.from(guest_d, encode(f.lookup_of(guest_d, 3)));
  f.from(guest_d, encode(f.relay_of(guest_d, 3, false)));
  f.from(host_c, encode(f.relay_of(host_c, 3, true)));
  EXPECT_EQ(f.refusal(host_c), Reason::relay_full);
  EXPECT_EQ(f.refusal(guest_d), Reason::relay_full);
  EXPECT_EQ(f.server.matches(), 1u);
  EXPECT_NE(f.log.back().find("no port left"), std::string::npos) << f.log.back();
  // A port back (the first pair ended): both ask again, and the pair comes about.
  f.from(host_a, encode_leave(f.relay_of(host_a, 1, true)));
  EXPECT_EQ(f.wire.ports_left, 1u);
  f.later(250);
  f.from(guest_d, encode(f.relay_of(guest_d, 3, false)));
  EXPECT_FALSE(f.ready(guest_d)) << "the host's refused ask does not count";
  f.from(host_c, encode(f.relay_of(host_c, 3, true)));
  EXPECT_TRUE(f.ready(guest_d));
  EXPECT_EQ(f.server.matches(), 1u);
}

TEST(MeetServer, NamesOfAnHourAreFoundThroughItsGraceAndTheNextHoursAfterTheTurn) {
  Limits l;
  l.epoch_ms = 60'000;
  l.grace_ms = 20'000;
  Fixture f(l);
  const Salt first = f.server.salt();
  const SaltAnswer s = f.salt(host_a);
  ASSERT_TRUE(std::holds_alternative<Enrolled>(f.enrol(host_a, f.enrol_of(host_a, 1))));
  // Before the turn, the host enrols its next hour's name too (same owner).
  for (const std::int64_t t : {20'000, 40'000}) {
    f.at(t);
    f.enrol(host_a, f.enrol_of(host_a, 1));
  }
  f.at(50'000);
  Enrol next = f.enrol_of(host_a, 2);
  next.owner = owner_of(1);
  next.epoch = 2;
  ASSERT_TRUE(std::holds_alternative<Enrolled>(f.enrol(host_a, next)));
  EXPECT_EQ(f.server.hosts(), 1u);
  f.at(60'000);
  EXPECT_EQ(f.server.epoch(), 2u);
  EXPECT_EQ(f.server.salt(), s.next_salt);
  EXPECT_NE(f.server.salt(), first);
  // The old cookie still serves through the turn; the old name through its grace.
  Lookup old = f.lookup_of(guest_b, 1);
  old.epoch = 1;
  f.from(guest_b, encode(old));
  EXPECT_TRUE(decode_meet(f.wire.to(guest_b).at(0)));
  f.from(guest_b, encode(f.lookup_of(guest_b, 2)));
  EXPECT_TRUE(decode_meet(f.wire.to(guest_b).at(0)));
  f.enrol(host_a, f.enrol_of(host_a, 2));
  f.at(80'000);
  f.enrol(host_a, f.enrol_of(host_a, 2));
  f.later(2000);
  f.from(guest_b, encode(old));
  EXPECT_EQ(f.refusal(guest_b), Reason::stale_epoch);
  Lookup old_name_now = f.lookup_of(guest_b, 1);
  f.later(2000);
  f.from(guest_b, encode(old_name_now));
  EXPECT_EQ(f.refusal(guest_b), Reason::unknown_name);
  EXPECT_EQ(f.server.hosts(), 1u);
}

TEST(MeetServer, BrokenQuestionsAreRefusedOnlyWhenTheyAreAsLongAsTheRefusal) {
  Fixture f;
  // A game of another version: refused in its own version's words, and nothing else.
  for (const std::uint8_t theirs : {1, 3}) {
    auto old = encode_salt_ask();
    old[2] = theirs;
    f.from(stranger, old);
    EXPECT_EQ(f.wire.to(stranger),
              (std::vector<std::vector<std::uint8_t>>{{'V', 'M', theirs, 10, 9, 1, 0, 0}}));
    f.from(stranger, {'V', 'M', theirs, 1, 0, 0, 0});
    EXPECT_TRUE(f.wire.to(stranger).empty()) << "shorter than the refusal";
  }
  f.from(stranger, {'V', 'M', version, 99, 0, 0, 0, 0});
  EXPECT_EQ(f.refusal(stranger), Reason::broken);
  f.from(stranger, {'V', 'M', version, 99});
  EXPECT_TRUE(f.wire.to(stranger).empty());
  auto ask = encode_salt_ask();
  ask.pop_back();
  f.from(stranger, ask);
  EXPECT_EQ(f.refusal(stranger), Reason::broken);
  // The server's own answers and the games' knocks are not questions.
  f.from(stranger, encode(Punch{}));
  f.from(stranger, encode_peer(host_a));
  EXPECT_TRUE(f.wire.to(stranger).empty());
  // Datagrams of no match at all are dropped without a word.
  f.from(stranger, {0x80, 0, 1, 2, 3, 4, 5, 6, 7});
  EXPECT_TRUE(f.wire.sent.empty());
  EXPECT_EQ(f.server.counters().dropped, 1u);
}

TEST(MeetServer, EveryEventIsOneLogLineAndRefusalsAreSummed) {
  Fixture f;
  relay_up(f);
  f.from(host_a, encode_leave(f.relay_of(host_a, 1, true)));
  std::string all;
  for (const auto& s : f.log) all += s + "\n";
  EXPECT_NE(all.find("host 198.51.100.1:40001 enrolled"), std::string::npos) << all;
  EXPECT_NE(all.find("guest 203.0.113.2:50002 met host 198.51.100.1:40001"), std::string::npos);
  EXPECT_NE(all.find("relaying between host 198.51.100.1:40001 and guest 203.0.113.2:50002"),
            std::string::npos);
  EXPECT_NE(all.find("ended (the host left"), std::string::npos);
  EXPECT_NE(all.find("host 198.51.100.1:40001 left"), std::string::npos);
  f.log.clear();
  for (std::uint32_t i = 0; i < 3; ++i) f.from(guest_b, encode(f.lookup_of(guest_b, 50 + i)));
  EXPECT_TRUE(f.log.empty()) << "guesses are not logged one by one";
  f.later(10'000);
  ASSERT_EQ(f.log.size(), 1u);
  EXPECT_NE(f.log[0].find("3 refused (unknown name)"), std::string::npos) << f.log[0];
}

}  // namespace
