// The join code and the signed link, over the in-process connection with sessions on top:
// the right code opens the match, a wrong or missing one ends both sides with their line,
// an open host takes anyone; a forged or replayed message is dropped; an address that
// keeps trying wrong codes is held off; the code itself never crosses the network.
#include "net/secure_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>

#include "net/join_code.h"
#include "net/session.h"
#include "net/sim_link.h"

namespace {

using net::End;
using net::Role;
using net::Session;

// The host's end of the connection with a tap: it keeps what the guest sent and can slip
// packets of its own in among them, as someone on the way could.
class Tap final : public net::Link {
 public:
  explicit Tap(net::Link& inner) : inner_(inner) {}
  void send(std::span<const std::uint8_t> b) override {
    sent.emplace_back(b.begin(), b.end());
    inner_.send(b);
  }
  std::optional<std::vector<std::uint8_t>> receive() override {
    if (!injected.empty()) {
      auto b = injected.front();
      injected.erase(injected.begin());
      return b;
    }
    auto b = inner_.receive();
    if (b && alter) alter(*b);
    if (b) heard.push_back(*b);
    return b;
  }
  bool open() const override { return inner_.open(); }
  void close() override { inner_.close(); }
  void service(int ms) override { inner_.service(ms); }
  std::uint64_t bytes_sent() const override { return inner_.bytes_sent(); }
  std::string peer_address() const override { return "192.0.2.7"; }

  std::vector<std::vector<std::uint8_t>> sent, heard, injected;
  // Changes what the guest sent on its way, as a bad link or someone on the way could.
  std::function<void(std::vector<std::uint8_t>&)> alter;

 private:
  net::Link& inner_;
};

struct Match {
  std::int64_t now = 0;
  net::SimNet net;
  Tap tap;        // what the host hears
  Tap guest_tap;  // what the guest hears
  std::unique_ptr<net::SecureLink> host_link, guest_link;
  std::unique_ptr<Session> host, guest;
  Match(net::JoinGate& gate, std::optional<std::string> guest_code, bool watcher = false)
      : net({.delay_ms = 20}, [this] { return now; }), tap(net.end(0)), guest_tap(net.end(1)) {
    auto clock = [this] { return now; };
    host_link = gate.admit(tap);
    guest_link = std::make_unique<net::SecureLink>(guest_tap, std::move(guest_code), clock,
                                                   net::cheapest_cost, watcher);
    host = std::make_unique<Session>(Role::host, *host_link, "1.0", clock,
                                     net::Welcome{true, {1, 2, 3}});
    guest = std::make_unique<Session>(Role::guest, *guest_link, "1.0", clock);
  }
  // Runs both until both are open or one ended, for at most ms.
  void run(std::int64_t ms) {
    for (const std::int64_t from = now; now - from < ms; ++now) {
      host->service();
      guest->service();
      const bool settled =
          (host->state() == Session::State::open && guest->state() == Session::State::open) ||
          host->state() == Session::State::ended || guest->state() == Session::State::ended;
      if (settled) break;
    }
  }
  void run_all(std::int64_t ms) {
    for (const std::int64_t from = now; now - from < ms; ++now) {
      host->service();
      guest->service();
    }
  }
};

std::int64_t gate_now = 0;

net::JoinGate coded_gate(const std::string& code) {
  return net::JoinGate(net::HostCode::of(code, net::cheapest_cost), [] { return gate_now; });
}

TEST(JoinCode, NewCodesAreEightLettersAndTheTypedFormsAreRead) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string c = net::new_join_code();
    ASSERT_EQ(c.size(), 8u);
    EXPECT_TRUE(std::all_of(c.begin(), c.end(), [](char ch) { return ch >= 'A' && ch <= 'Z'; }));
    seen.insert(c);
  }
  EXPECT_EQ(seen.size(), 50u) << "codes repeat: not from a random source";
  EXPECT_EQ(net::show_join_code("ABCDEFGH"), "ABCD-EFGH");
  const struct {
    const char* typed;
    const char* read;  // null: not a code
  } cases[] = {
      {"ABCD-EFGH", "ABCDEFGH"},
      {"abcdefgh", "ABCDEFGH"},
      {"abcd efgh", "ABCDEFGH"},
      {"AbCd-eFgH", "ABCDEFGH"},
      {"ABCDEFG", nullptr},
      {"ABCDEFGHI", nullptr},
      {"ABCD-EFG1", nullptr},
      {"", nullptr},
      {"ABCD\xC3\x84"
       "EFG",
       nullptr},
  };
  for (const auto& c : cases) {
    const auto r = net::parse_join_code(c.typed);
    if (c.read) {
      EXPECT_EQ(r.value_or("(none)"), c.read) << c.typed;
    } else {
      EXPECT_FALSE(r) << c.typed;
    }
  }
  std::string address, code;
  net::split_join_address("example.org:7000/ABCD-EFGH", address, code);
  EXPECT_EQ(address, "example.org:7000");
  EXPECT_EQ(code, "ABCD-EFGH");
  net::split_join_address("example.org", address, code);
  EXPECT_EQ(address, "example.org");
  EXPECT_EQ(code, "");
}

TEST(SecureLink, WhoGetsInAndTheLineEachSideShows) {
  const struct {
    const char* name;
    bool open_host;
    std::optional<std::string> guest_code;
    bool joins;
    End host_end, guest_end;
    const char* host_line;
    const char* guest_line;
  } cases[] = {
      {"right code", false, "qrst-uvwx", true, End::none, End::none, "", ""},
      {"wrong code", false, "QRSTUVWY", false, End::wrong_code, End::wrong_code,
       "Refused 192.0.2.7: a wrong join code", "Refused: a wrong join code"},
      {"no code", false, std::nullopt, false, End::no_code, End::no_code,
       "Refused 192.0.2.7: no join code", "The host asks for its join code: --join HOST/CODE"},
      {"open host, no code", true, std::nullopt, true, End::none, End::none, "", ""},
      // A guest with a code joins only a host that proves it: the open door may be a
      // stranger's (the open host gives the silent connection up after its greeting wait).
      {"open host, a code", true, "QRSTUVWX", false, End::lost, End::open_host,
       "Lost the connection to Sulo",
       "Not joined: the host asks for no join code (is it the right host?)"},
  };
  for (const auto& c : cases) {
    gate_now = 0;
    net::JoinGate gate =
        c.open_host ? net::JoinGate([] { return gate_now; }) : coded_gate("QRSTUVWX");
    Match m(gate, c.guest_code ? net::parse_join_code(*c.guest_code) : std::nullopt);
    m.run(2000);
    if (c.joins) {
      ASSERT_EQ(m.host->state(), Session::State::open) << c.name;
      ASSERT_EQ(m.guest->state(), Session::State::open) << c.name;
      EXPECT_EQ(m.host_link->signed_messages(), !c.open_host) << c.name;
      // The match's messages go both ways.
      m.guest->send(net::Keys{{net::Action::up, net::Action::jump}});
      m.host->send(net::Stream{});
      m.run_all(200);
      const auto keys = m.host->take();
      ASSERT_TRUE(keys) << c.name;
      EXPECT_EQ(std::get<net::Keys>(*keys).actions,
                (std::vector{net::Action::up, net::Action::jump}));
      EXPECT_TRUE(m.guest->take()) << c.name;
      EXPECT_EQ(m.host_link->dropped() + m.guest_link->dropped(), 0u) << c.name;
      continue;
    }
    m.run_all(3500);
    ASSERT_EQ(m.host->state(), Session::State::ended) << c.name;
    ASSERT_EQ(m.guest->state(), Session::State::ended) << c.name;
    EXPECT_EQ(m.host->end(), c.host_end) << c.name;
    EXPECT_EQ(m.guest->end(), c.guest_end) << c.name;
    EXPECT_EQ(net::end_text(m.host->end(), Role::host, false, m.host->detail()), c.host_line);
    EXPECT_EQ(net::end_text(m.guest->end(), Role::guest, false, m.guest->detail()), c.guest_line);
    // The host heard no session message: the guest's greeting never got past the door,
    // and a guest turned away never sent one (not even to the open host).
    EXPECT_FALSE(m.host->take()) << c.name;
    for (const auto& p : m.tap.heard) EXPECT_EQ(p.at(0), 'V') << c.name;
  }
}

TEST(SecureLink, TheCodeNeverCrossesTheNetwork) {
  net::JoinGate gate = coded_gate("QRSTUVWX");
  Match m(gate, "QRSTUVWX");
  m.run(2000);
  ASSERT_EQ(m.host->state(), Session::State::open);
  m.guest->send(net::Keys{{net::Action::up}});
  m.run_all(100);
  ASSERT_FALSE(m.tap.heard.empty());
  for (const auto& packets : {m.tap.heard, m.tap.sent}) {
    for (const auto& p : packets) {
      const std::string bytes(p.begin(), p.end());
      EXPECT_EQ(bytes.find("QRSTUVWX"), std::string::npos);
      EXPECT_EQ(bytes.find("QRST-UVWX"), std::string::npos);
    }
  }
}

TEST(SecureLink, AForgedOrReplayedMessageIsDroppedAndTheMatchGoesOn) {
  net::JoinGate gate = coded_gate("QRSTUVWX");
  Match m(gate, "QRSTUVWX");
  m.run(2000);
  ASSERT_EQ(m.host->state(), Session::State::open);
  m.guest->send(net::Keys{{net::Action::left}});
  m.run_all(100);
  ASSERT_TRUE(m.host->take());
  const std::vector<std::uint8_t> genuine = m.tap.heard.back();

  // The same packet again; the packet with one bit of its message changed; a message
  // without a tag; a message of the stranger's own with a tag of zeros.
  std::vector<std::uint8_t> altered = genuine;
  altered[1] ^= 0x01;
  std::vector<std::uint8_t> untagged(genuine.begin(), genuine.end() - net::tag_bytes);
  std::vector<std::uint8_t> zeros = net::write(net::Keys{{net::Action::leave}});
  zeros.resize(zeros.size() + net::tag_bytes, 0);
  m.tap.injected = {genuine, altered, untagged, zeros, {}};
  m.run_all(100);
  EXPECT_FALSE(m.host->take()) << "a packet not sent by the guest reached the session";
  EXPECT_EQ(m.host_link->dropped(), 5u);
  EXPECT_EQ(m.host->state(), Session::State::open);

  // The guest's next message still comes through: the dropped ones took no counter.
  m.guest->send(net::Keys{{net::Action::down}});
  m.run_all(100);
  const auto next = m.host->take();
  ASSERT_TRUE(next);
  EXPECT_EQ(std::get<net::Keys>(*next).actions, std::vector{net::Action::down});
  EXPECT_EQ(m.host->state(), Session::State::open);
  EXPECT_EQ(m.guest->state(), Session::State::open);
}

TEST(SecureLink, AnUnorderedCopyIsTakenOnceAndItsReplayOrForgeryDropped) {
  net::JoinGate gate = coded_gate("QRSTUVWX");
  Match m(gate, "QRSTUVWX");
  m.run(2000);
  ASSERT_EQ(m.host->state(), Session::State::open);
  const std::vector<std::uint8_t> message = net::write(net::Keys{{net::Action::right}});
  // The copies of the message the host's link gives, read below the session.
  auto taken = [&] {
    int got = 0;
    for (int i = 0; i < 100; ++i, ++m.now)
      while (auto b = m.host_link->receive()) got += *b == message ? 1 : 0;
    return got;
  };
  m.guest_link->send_unordered(message);
  EXPECT_EQ(taken(), 1);
  const std::vector<std::uint8_t> copy = m.tap.heard.back();
  ASSERT_EQ(copy.size(), message.size() + net::signed_overhead);
  m.guest_link->send(message);
  EXPECT_EQ(taken(), 1) << "the copy in order comes too";
  std::vector<std::uint8_t> altered = copy;
  altered[0] ^= 0x01;
  std::vector<std::uint8_t> renumbered = copy;
  renumbered[message.size()] ^= 0x01;
  m.tap.injected = {copy, altered, renumbered};
  EXPECT_EQ(taken(), 0) << "a replayed or changed copy came through";
  EXPECT_EQ(m.host_link->dropped(), 3u);
  // A later copy still comes through.
  m.guest_link->send_unordered(message);
  EXPECT_EQ(taken(), 1);
}

TEST(SecureLink, AGuestIgnoresAnUnorderedCopyThatOvertakesTheGreeting) {
  net::Greeting g(std::string("QRSTUVWX"), net::cheapest_cost);
  std::vector<std::vector<std::uint8_t>> out;
  g.take(net::write(net::Stream{}), 0, out);
  EXPECT_EQ(g.outcome(), net::Greeting::Outcome::pending);
  EXPECT_EQ(g.claim(), net::Refusal::none);
  EXPECT_TRUE(out.empty());
  // A frame of the greeting's own that is none of its forms is no answer: it stands as
  // the reason only if nothing better comes before the connection ends.
  g.take(std::vector<std::uint8_t>{'V', 'J', net::greeting_version, 9}, 0, out);
  EXPECT_EQ(g.outcome(), net::Greeting::Outcome::pending);
  EXPECT_EQ(g.claim(), net::Refusal::broken);
  g.take(std::vector<std::uint8_t>{'V', 'J', 1, 2}, 0, out);
  EXPECT_EQ(g.claim(), net::Refusal::other_version);
  EXPECT_TRUE(out.empty());
}

TEST(Doorman, AfewWrongTriesAreFreeThenEachWaitsLongerUpToAMinute) {
  net::Doorman d;
  const std::string a = "192.0.2.7", b = "198.51.100.1";
  std::int64_t t = 0;
  for (int i = 0; i < net::Doorman::free_tries; ++i) {
    EXPECT_EQ(d.held_ms(a, t), 0) << i;
    d.wrong(a, t);
  }
  // Held off a second after the third wrong try, two after the fourth, ...
  std::int64_t hold = 1000;
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(d.held_ms(a, t), hold) << i;
    EXPECT_EQ(d.held_ms(a, t + hold - 1), 1) << i;
    EXPECT_EQ(d.held_ms(b, t), 0) << "another address is not held off";
    t += hold;
    EXPECT_EQ(d.held_ms(a, t), 0) << i;
    d.wrong(a, t);
    hold = std::min<std::int64_t>(hold * 2, 60'000);
  }
  EXPECT_EQ(d.held_ms(a, t), 60'000);
  // The right code forgets the address.
  d.right(a);
  EXPECT_EQ(d.held_ms(a, t), 0);
  // However many addresses try, the doorman keeps a bounded number.
  for (int i = 0; i < 5000; ++i)
    d.wrong("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256), t + i);
  EXPECT_EQ(d.addresses(), net::Doorman::max_addresses);
}

TEST(SecureLink, RepeatedWrongTriesFromOneAddressAreHeldOffWithTheWaitNamed) {
  gate_now = 0;
  net::JoinGate gate = coded_gate("QRSTUVWX");
  auto attempt = [&](const char* code) {
    auto m = std::make_unique<Match>(gate, code);
    m->run(2000);
    m->run_all(100);
    return m;
  };
  for (int i = 0; i < net::Doorman::free_tries; ++i)
    EXPECT_EQ(attempt("QRSTUVWA")->guest->end(), End::wrong_code) << i;
  // The next try is refused before its code is looked at, even the right one.
  auto held = attempt("QRSTUVWX");
  EXPECT_EQ(held->guest->end(), End::held_off);
  EXPECT_EQ(net::end_text(held->guest->end(), Role::guest, false, held->guest->detail()),
            "Too many wrong join codes: try again in 1 s");
  EXPECT_EQ(net::end_text(held->host->end(), Role::host, false, held->host->detail()),
            "Refused 192.0.2.7: too many wrong codes");
  gate_now += 1000;
  EXPECT_EQ(attempt("QRSTUVWA")->guest->end(), End::wrong_code);
  EXPECT_EQ(attempt("QRSTUVWX")->guest->detail(), "2");
  gate_now += 2000;
  auto right = attempt("QRSTUVWX");
  EXPECT_EQ(right->guest->state(), Session::State::open);
  EXPECT_EQ(gate.doorman().held_ms("192.0.2.7", gate_now), 0);
  // The right code forgot the wrong tries: the next few are free again.
  for (int i = 0; i < net::Doorman::free_tries; ++i)
    EXPECT_EQ(attempt("QRSTUVWA")->guest->end(), End::wrong_code) << i;
}

}  // namespace

namespace {

// One byte of a frame changed, a frame of its own, or one frame in place of another: what
// a guest with a code makes of a host's answers that do not prove the code.
using Frames = std::vector<std::vector<std::uint8_t>>;

struct Greetings {
  net::HostCode code = net::HostCode::of("QRSTUVWX", net::cheapest_cost);
  net::Doorman doorman;
  net::Greeting host{&code, &doorman, "192.0.2.7"};
  net::Greeting guest{std::string("QRSTUVWX"), net::cheapest_cost};
  // The host's answer to the guest's hello.
  Frames challenge() {
    Frames out;
    host.take(guest.hello(), 0, out);
    return out;
  }
  Frames to_guest(const std::vector<std::uint8_t>& f) {
    Frames out;
    guest.take(f, 0, out);
    return out;
  }
  Frames to_host(const std::vector<std::uint8_t>& f) {
    Frames out;
    host.take(f, 0, out);
    return out;
  }
};

std::vector<std::uint8_t> refusal_frame(net::Refusal why, int wait) {
  return {'V',
          'J',
          net::greeting_version,
          4,
          static_cast<std::uint8_t>(why),
          static_cast<std::uint8_t>(wait & 0xFF),
          static_cast<std::uint8_t>(wait >> 8)};
}

// A watcher proves a code as a guest does, under its own role: the join code, or the
// host's watch code where it has one; neither code opens the other's door.
TEST(JoinCode, AWatcherProvesItsOwnCodeUnderItsOwnRole) {
  struct Case {
    const char* name;
    bool watch_code;  // the host has one (MNOPQRST)
    bool watcher;
    const char* code;
    End guest_end;  // none: both open
  };
  const Case cases[] = {
      {"player_with_join_code", false, false, "QRSTUVWX", End::none},
      {"watcher_with_join_code", false, true, "QRSTUVWX", End::none},
      {"watcher_with_a_wrong_code", false, true, "MNOPQRST", End::wrong_code},
      {"player_with_join_code_beside_a_watch_code", true, false, "QRSTUVWX", End::none},
      {"watcher_with_watch_code", true, true, "MNOPQRST", End::none},
      {"watcher_with_join_code_beside_a_watch_code", true, true, "QRSTUVWX", End::wrong_code},
      {"player_with_watch_code", true, false, "MNOPQRST", End::wrong_code},
  };
  for (const Case& c : cases) {
    net::JoinGate gate(
        net::HostCode::of("QRSTUVWX", net::cheapest_cost), [] { return gate_now; },
        c.watch_code ? std::optional(net::HostCode::of("MNOPQRST", net::cheapest_cost))
                     : std::nullopt);
    Match m(gate, std::string(c.code), c.watcher);
    m.run(3000);
    if (c.guest_end == End::none) {
      ASSERT_EQ(m.guest->state(), Session::State::open) << c.name;
      ASSERT_EQ(m.host->state(), Session::State::open) << c.name;
      EXPECT_EQ(m.host_link->watcher(), c.watcher) << c.name;
      EXPECT_EQ(m.guest_link->watcher(), c.watcher) << c.name;
    } else {
      m.run_all(500);
      EXPECT_EQ(m.guest->end(), c.guest_end) << c.name;
      EXPECT_EQ(m.host->end(), End::wrong_code) << c.name;
    }
  }
  net::JoinGate plain = coded_gate("QRSTUVWX");
  EXPECT_EQ(plain.shown_watch_code(), "");
  net::JoinGate both(
      net::HostCode::of("QRSTUVWX", net::cheapest_cost), [] { return gate_now; },
      net::HostCode::of("MNOPQRST", net::cheapest_cost));
  EXPECT_EQ(both.shown_watch_code(), "MNOP-QRST");
}

// The role rides in the hello, which the proofs cover: a bit changed on the way either way
// fails the greeting, and a mode with other bits is no hello.
TEST(JoinCode, TheRoleCannotBeChangedOnTheWay) {
  for (const bool watcher : {false, true}) {
    for (const std::uint8_t mode : {std::uint8_t{1}, std::uint8_t{3}, std::uint8_t{5}}) {
      if (mode == (watcher ? 3 : 1)) continue;  // as sent
      net::JoinGate gate = coded_gate("QRSTUVWX");
      Match m(gate, std::string("QRSTUVWX"), watcher);
      m.tap.alter = [mode](std::vector<std::uint8_t>& b) {
        if (b.size() > 4 && b[0] == 'V' && b[1] == 'J' && b[3] == 1) b[4] = mode;
      };
      m.run(3000);
      m.run_all(500);
      EXPECT_NE(m.host->state(), Session::State::open) << watcher << " as " << int(mode);
      EXPECT_NE(m.guest->state(), Session::State::open) << watcher << " as " << int(mode);
      EXPECT_EQ(m.host->end(), mode > 3 ? End::protocol : End::wrong_code)
          << watcher << " as " << int(mode);
    }
  }
}

}  // namespace

TEST(Greeting, AGuestWithACodeTakesNothingTheHostDidNotProveAndTheRealAnswerStillWins) {
  const std::vector<std::uint8_t> open_frame{'V', 'J', net::greeting_version, 3};
  const struct {
    const char* name;
    std::vector<std::uint8_t> before;  // slipped in before the host's challenge
    net::Refusal claim;
    int wait;
  } cases[] = {
      {"an open door", open_frame, net::Refusal::open_host, 0},
      {"a wrong-code refusal", refusal_frame(net::Refusal::wrong_code, 0), net::Refusal::wrong_code,
       0},
      {"a refusal to wait an hour", refusal_frame(net::Refusal::held_off, 3600),
       net::Refusal::held_off, 60},
      {"a refusal of no known reason", refusal_frame(static_cast<net::Refusal>(77), 0),
       net::Refusal::broken, 0},
      {"a frame of another version", {'V', 'J', 1, 2}, net::Refusal::other_version, 0},
      {"a proof before the challenge",
       {'V', 'J', net::greeting_version, 6},
       net::Refusal::broken,
       0},
  };
  for (const auto& c : cases) {
    Greetings g;
    const Frames challenge = g.challenge();
    ASSERT_EQ(challenge.size(), 1u);
    EXPECT_TRUE(g.to_guest(c.before).empty()) << c.name;
    EXPECT_EQ(g.guest.outcome(), net::Greeting::Outcome::pending) << c.name;
    EXPECT_EQ(g.guest.claim(), c.claim) << c.name;
    EXPECT_EQ(g.guest.wait_seconds(), c.wait) << c.name;
    // The genuine challenge still comes, and the greeting ends as the two sides prove.
    const Frames answer = g.to_guest(challenge[0]);
    ASSERT_EQ(answer.size(), 1u) << c.name;
    const Frames proof = g.to_host(answer[0]);
    ASSERT_EQ(g.host.outcome(), net::Greeting::Outcome::secured) << c.name;
    g.to_guest(proof.at(0));
    EXPECT_EQ(g.guest.outcome(), net::Greeting::Outcome::secured) << c.name;
  }
}

TEST(Greeting, AChallengeWhosePointIsTheIdentityProvesNothingAndTheRealOneStillWins) {
  Greetings g;
  const Frames challenge = g.challenge();
  ASSERT_EQ(challenge.size(), 1u);
  // The host's point (the frame's last 32 bytes) as the group's identity: a valid
  // encoding that shares no secret with anyone.
  std::vector<std::uint8_t> identity = challenge[0];
  std::fill(identity.end() - 32, identity.end(), 0);
  EXPECT_TRUE(g.to_guest(identity).empty());
  EXPECT_EQ(g.guest.outcome(), net::Greeting::Outcome::pending);
  EXPECT_EQ(g.guest.claim(), net::Refusal::unproven_host);
  const Frames answer = g.to_guest(challenge[0]);
  ASSERT_EQ(answer.size(), 1u);
  const Frames proof = g.to_host(answer[0]);
  ASSERT_EQ(g.host.outcome(), net::Greeting::Outcome::secured);
  g.to_guest(proof.at(0));
  EXPECT_EQ(g.guest.outcome(), net::Greeting::Outcome::secured);
}

TEST(Greeting, AGuestWithoutACodeGivenAChallengeOrAnotherVersionEndsAtOnce) {
  // Only a host that asks for a code sends a challenge, and it refuses a guest without one
  // instead: a challenge to such a guest is someone else's. A guest without a code has
  // nothing to wait for a proof of, so it gives up at once rather than wait out its
  // patience, with the reason.
  Greetings g;
  const Frames challenge = g.challenge();
  ASSERT_EQ(challenge.size(), 1u);
  const struct {
    const char* name;
    std::vector<std::uint8_t> frame;
    net::Refusal refusal;
  } cases[] = {
      {"a challenge", challenge[0], net::Refusal::broken},
      {"a frame of another version", {'V', 'J', 1, 2}, net::Refusal::other_version},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    net::Greeting open_guest(std::nullopt, net::cheapest_cost);
    Frames out;
    open_guest.take(c.frame, 0, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(open_guest.outcome(), net::Greeting::Outcome::refused);
    EXPECT_EQ(open_guest.refusal(), c.refusal);
  }
}

TEST(Greeting, EveryByteOfTheHostsFramesAlteredAloneIsNoProof) {
  // The host's challenge and proof, each byte changed in turn: the guest never secures a
  // greeting on it (a changed challenge gives a host proof that no longer matches).
  Greetings reference;
  const Frames challenge = reference.challenge();
  for (std::size_t frame = 0; frame < 2; ++frame) {
    const std::size_t size = frame == 0 ? challenge[0].size() : 36;
    for (std::size_t i = 0; i < size; ++i) {
      Greetings g;
      Frames ch = g.challenge();
      if (frame == 0) ch[0][i] ^= 0x20;
      const Frames answer = g.to_guest(ch[0]);
      if (answer.empty()) {
        EXPECT_EQ(g.guest.outcome(), net::Greeting::Outcome::pending) << frame << " " << i;
        continue;
      }
      Frames proof = g.to_host(answer[0]);
      if (g.host.outcome() != net::Greeting::Outcome::secured) {
        EXPECT_EQ(g.host.refusal(), net::Refusal::wrong_code) << frame << " " << i;
        continue;
      }
      ASSERT_EQ(frame, 1u) << "a changed challenge let the host in: byte " << i;
      proof[0][i] ^= 0x20;
      g.to_guest(proof[0]);
      EXPECT_NE(g.guest.outcome(), net::Greeting::Outcome::secured) << "proof byte " << i;
    }
  }
}

TEST(Greeting, AHostsRecordedAnswersDoNotOpenAnotherGreeting) {
  // Someone who recorded a whole greeting plays the host's frames to a new guest: the new
  // guest's nonce gives another generator, so the old proof proves nothing.
  Greetings first;
  const Frames challenge = first.challenge();
  const Frames proof = first.to_host(first.to_guest(challenge[0]).at(0));
  ASSERT_EQ(first.host.outcome(), net::Greeting::Outcome::secured);
  net::Greeting again(std::string("QRSTUVWX"), net::cheapest_cost);
  Frames out;
  again.take(challenge[0], 0, out);
  ASSERT_EQ(out.size(), 1u);
  again.take(proof.at(0), 0, out);
  EXPECT_EQ(again.outcome(), net::Greeting::Outcome::pending);
  EXPECT_EQ(again.claim(), net::Refusal::unproven_host);
}

TEST(SecureLink, AGuestWithACodeEndsOnAClaimOnlyWhenTheConnectionDoes) {
  // A host that is no host: it answers the guest's hello with the open door or a refusal,
  // then keeps the connection or closes it.
  const struct {
    const char* name;
    std::vector<std::uint8_t> answer;
    bool closes;
    End end;
    const char* line;
  } cases[] = {
      {"open door, kept",
       {'V', 'J', net::greeting_version, 3},
       false,
       End::open_host,
       "Not joined: the host asks for no join code (is it the right host?)"},
      {"open door, closed",
       {'V', 'J', net::greeting_version, 3},
       true,
       End::open_host,
       "Not joined: the host asks for no join code (is it the right host?)"},
      {"wrong code, closed", refusal_frame(net::Refusal::wrong_code, 0), true, End::wrong_code,
       "Refused: a wrong join code"},
      {"held off, closed", refusal_frame(net::Refusal::held_off, 9999), true, End::held_off,
       "Too many wrong join codes: try again in 60 s"},
  };
  for (const auto& c : cases) {
    std::int64_t now = 0;
    net::SimNet wire({.delay_ms = 5}, [&] { return now; });
    net::SecureLink link(
        wire.end(1), std::string("QRSTUVWX"), [&] { return now; }, net::cheapest_cost);
    Session guest(Role::guest, link, "1.0", [&] { return now; });
    bool answered = false;
    for (; now < 12'000 && guest.state() != Session::State::ended; ++now) {
      guest.service();
      while (auto f = wire.end(0).receive()) {
        EXPECT_EQ(f->at(0), 'V') << c.name << ": a session message left before the proof";
        if (!answered) wire.end(0).send(c.answer);
        answered = true;
        if (c.closes) wire.end(0).close();
      }
      if (!c.closes && now < 9000) {
        EXPECT_EQ(guest.state(), Session::State::greeting) << c.name;
      }
    }
    ASSERT_EQ(guest.state(), Session::State::ended) << c.name;
    EXPECT_EQ(guest.end(), c.end) << c.name;
    EXPECT_EQ(net::end_text(guest.end(), Role::guest, false, guest.detail()), c.line) << c.name;
    if (c.closes) {
      EXPECT_LT(now, 1000) << c.name;
    }
  }
}

TEST(SecureLink, AnyByteOfAMessageChangedOnItsWayCostsThatMessageAlone) {
  // Every message either side sends in a match, and every byte of it (its type, each
  // field, its number, its tag), changed in flight in turn, the genuine datagram gone: the
  // change is dropped, the session stays open, and the match goes on with the sender's
  // next message, which the link takes as before.
  const struct {
    const char* name;
    bool from_guest;
    net::Message message;
  } cases[] = {
      {"keys", true, net::Keys{{net::Action::left, net::Action::jump}, 5}},
      {"guest's check", true, net::Check{4096, 0x0123456789ABCDEF}},
      {"guest's ping", true, net::Ping{77}},
      {"guest's pong", true, net::Pong{78}},
      {"guest's goodbye", true, net::Bye{net::ByeReason::left}},
      {"stream", false, net::Stream{300, 1234, {net::Entry{1, 299, 1200, 0x011B, 5, -6, 7}}, 9}},
      {"host's check", false, net::Check{8192, 42}},
      {"host's ping", false, net::Ping{79}},
      {"host's pong", false, net::Pong{80}},
      {"host's goodbye", false, net::Bye{net::ByeReason::desync}},
  };
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> sample = net::write(c.message);
    for (std::size_t i = 0; i < sample.size() + net::signed_overhead; ++i) {
      net::JoinGate gate = coded_gate("QRSTUVWX");
      Match m(gate, "QRSTUVWX");
      m.run(2000);
      ASSERT_EQ(m.host->state(), Session::State::open);
      Session& from = c.from_guest ? *m.guest : *m.host;
      Session& to = c.from_guest ? *m.host : *m.guest;
      net::SecureLink& to_link = c.from_guest ? *m.host_link : *m.guest_link;
      Tap& way = c.from_guest ? m.tap : m.guest_tap;
      m.run_all(50);
      while (to.take()) {
      }
      bool done = false;
      way.alter = [&](std::vector<std::uint8_t>& b) {
        if (done || b.size() != sample.size() + net::signed_overhead ||
            !std::equal(sample.begin(), sample.end(), b.begin()))
          return;
        done = true;
        b[i] ^= 0x10;
      };
      from.send(c.message);
      m.run_all(50);
      ASSERT_TRUE(done) << c.name << " " << i;
      EXPECT_FALSE(to.take()) << c.name << ": byte " << i << " changed, yet it came through";
      EXPECT_EQ(to_link.dropped(), 1u) << c.name << " " << i;
      EXPECT_EQ(to.state(), Session::State::open) << c.name << " " << i;
      // The sender's next messages still come through.
      for (std::uint64_t k = 10; k < 13; ++k) {
        if (c.from_guest) {
          m.guest->send(net::Keys{{net::Action::down}, k});
        } else {
          m.host->send(net::Stream{k, 0, {}, k});
        }
      }
      m.run_all(100);
      for (std::uint64_t k = 10; k < 13; ++k) {
        const auto next = to.take();
        ASSERT_TRUE(next) << c.name << ": byte " << i << ": the match stopped at " << k;
        EXPECT_EQ(c.from_guest ? std::get<net::Keys>(*next).seq : std::get<net::Stream>(*next).seq,
                  k);
      }
      EXPECT_EQ(m.host->state(), Session::State::open) << c.name << " " << i;
      EXPECT_EQ(m.guest->state(), Session::State::open) << c.name << " " << i;
    }
  }
}

TEST(Greeting, EveryByteOfTheGuestsFramesAlteredAloneIsRefused) {
  // The guest's hello and answer, each byte changed in turn: the host never lets the guest
  // in on it; a changed hello is refused at once or gives a challenge whose answer no
  // longer proves anything, and a changed answer is a wrong code.
  Greetings reference;
  const std::size_t hello_size = reference.guest.hello().size();
  for (std::size_t frame = 0; frame < 2; ++frame) {
    const std::size_t size = frame == 0 ? hello_size : 68;
    for (std::size_t i = 0; i < size; ++i) {
      Greetings g;
      std::vector<std::uint8_t> hello = g.guest.hello();
      if (frame == 0) hello[i] ^= 0x20;
      const Frames challenge = g.to_host(hello);
      ASSERT_EQ(challenge.size(), 1u) << frame << " " << i;
      if (g.host.outcome() == net::Greeting::Outcome::refused) {
        EXPECT_NE(g.host.refusal(), net::Refusal::none) << i;
        continue;
      }
      Frames answer = g.to_guest(challenge[0]);
      ASSERT_EQ(answer.size(), 1u) << frame << " " << i;
      if (frame == 1) answer[0][i] ^= 0x20;
      const Frames proof = g.to_host(answer[0]);
      EXPECT_NE(g.host.outcome(), net::Greeting::Outcome::secured) << frame << " byte " << i;
      ASSERT_EQ(proof.size(), 1u) << frame << " " << i;
      EXPECT_EQ(proof[0].size(), 7u) << "a refusal, not the host's proof: " << frame << " " << i;
    }
  }
}

namespace {

// The copies a guest sends unordered, as they arrive at the host's end of the connection
// (below its link, so that a test can hand them on in an order of its own).
std::vector<std::vector<std::uint8_t>> unordered_copies(Match& m, int count,
                                                        const std::vector<std::uint8_t>& message) {
  for (int i = 0; i < count; ++i) m.guest_link->send_unordered(message);
  std::vector<std::vector<std::uint8_t>> copies;
  for (int t = 0; t < 200 && copies.size() < static_cast<std::size_t>(count); ++t, ++m.now)
    while (auto b = m.tap.receive()) {
      // The session's own messages (its pings) pass by.
      if (b->size() >= message.size() && std::equal(message.begin(), message.end(), b->begin()))
        copies.push_back(*b);
    }
  return copies;
}

TEST(SecureLink, UnorderedCopiesFarAheadStillLetTheOnesInBetweenThroughOnce) {
  net::JoinGate gate = coded_gate("QRSTUVWX");
  Match m(gate, "QRSTUVWX");
  m.run(2000);
  ASSERT_EQ(m.host->state(), Session::State::open);
  const std::vector<std::uint8_t> message = net::write(net::Keys{{net::Action::right}});
  const auto copies = unordered_copies(m, 66, message);
  ASSERT_EQ(copies.size(), 66u);
  // 0 and 1, then 65 (what came 64 or more before it is forgotten), 64 and 2 late but
  // new, then 1 and 0 again (too old to tell from a replay) and 64 again.
  std::vector<bool> taken;
  for (const int i : {0, 1, 65, 64, 2, 1, 0, 64}) {
    m.tap.injected = {copies[static_cast<std::size_t>(i)]};
    bool got = false;
    while (auto b = m.host_link->receive()) got = got || *b == message;
    taken.push_back(got);
  }
  EXPECT_EQ(taken, (std::vector<bool>{true, true, true, true, true, false, false, false}));
  EXPECT_EQ(m.host_link->dropped(), 3u);
}

TEST(SecureLink, AnOpenHostsUnorderedCopiesGoAsTheyAre) {
  gate_now = 0;
  net::JoinGate gate([] { return gate_now; });
  Match m(gate, std::nullopt);
  m.run(2000);
  ASSERT_EQ(m.host->state(), Session::State::open);
  ASSERT_FALSE(m.host_link->signed_messages());
  const std::vector<std::uint8_t> message = net::write(net::Keys{{net::Action::jump}});
  const auto copies = unordered_copies(m, 2, message);
  EXPECT_EQ(copies, (std::vector<std::vector<std::uint8_t>>{message, message}));
}

}  // namespace

namespace {

TEST(SecureLink, HundredsOfMessagesInOrderAllArriveAndNoneTakesAnothersNumber) {
  net::JoinGate gate = coded_gate("QRSTUVWX");
  Match m(gate, "QRSTUVWX");
  m.run(2000);
  ASSERT_EQ(m.host->state(), Session::State::open);
  // Below the sessions: the links' own numbers, past one and two bytes of them.
  const std::vector<std::uint8_t> message = net::write(net::Keys{{net::Action::down}});
  auto taken = [&] {
    int got = 0;
    for (int t = 0; t < 30; ++t, ++m.now)
      while (auto b = m.host_link->receive()) got += *b == message ? 1 : 0;
    return got;
  };
  m.guest_link->send(message);
  ASSERT_EQ(taken(), 1);
  const std::vector<std::uint8_t> first = m.tap.heard.back();
  ASSERT_EQ(first.size(), message.size() + net::signed_overhead);
  // The message again, its number raised by 256, 65536 or 2^24 (a byte above its lowest
  // changed): not the message of that number.
  for (const std::size_t byte : {1u, 2u, 3u}) {
    std::vector<std::uint8_t> renumbered = first;
    renumbered[message.size() + byte] ^= 0x01;
    m.tap.injected = {renumbered};
    EXPECT_EQ(taken(), 0) << byte;
  }
  EXPECT_EQ(m.host_link->dropped(), 3u);
  int got = 0;
  for (int i = 0; i < 300; ++i) {
    m.guest_link->send(message);
    got += taken();
  }
  EXPECT_EQ(got, 300);
  EXPECT_EQ(m.host_link->dropped(), 3u);
}

TEST(SecureLink, AMessageSentBackToItsSenderIsNotTakenAsThePartners) {
  // Someone on the way who turns the host's own messages round: each way has its own keys,
  // in order and unordered, so the host does not take its own words for the guest's.
  net::JoinGate gate = coded_gate("QRSTUVWX");
  Match m(gate, "QRSTUVWX");
  m.run(2000);
  ASSERT_EQ(m.host->state(), Session::State::open);
  const std::vector<std::uint8_t> message = net::write(net::Keys{{net::Action::left}});
  m.host_link->send(message);
  m.host_link->send_unordered(message);
  std::vector<std::vector<std::uint8_t>> own;
  for (const auto& p : m.tap.sent)
    if (p.size() == message.size() + net::signed_overhead &&
        std::equal(message.begin(), message.end(), p.begin()))
      own.push_back(p);
  ASSERT_EQ(own.size(), 2u);
  const auto dropped = m.host_link->dropped();
  m.tap.injected = own;
  for (int t = 0; t < 50; ++t, ++m.now)
    while (auto b = m.host_link->receive()) EXPECT_NE(*b, message);
  EXPECT_EQ(m.host_link->dropped(), dropped + 2);
}

TEST(SecureLink, NothingGoesUnorderedBeforeTheGreetingIsOverAndNothingComesAfterTheClose) {
  net::JoinGate gate = coded_gate("QRSTUVWX");
  Match m(gate, "QRSTUVWX");
  const std::vector<std::uint8_t> message = net::write(net::Keys{{net::Action::up}});
  m.guest_link->send_unordered(message);
  m.run(2000);
  ASSERT_EQ(m.host->state(), Session::State::open);
  // The host's messages on their way when the guest closes its end are not taken.
  m.host_link->send(message);
  m.host_link->send_unordered(message);
  m.guest_link->close();
  m.guest_link->send_unordered(message);
  for (int t = 0; t < 200; ++t, ++m.now) {
    EXPECT_FALSE(m.guest_link->receive());
    while (auto b = m.host_link->receive()) EXPECT_NE(*b, message);
  }
  for (const auto& p : m.tap.heard)
    EXPECT_FALSE(p.size() >= message.size() &&
                 std::equal(message.begin(), message.end(), p.begin()));
}

}  // namespace
