// Sessions over the in-process connection: the greeting with its versions, the round trip,
// silence, a guest that sends what it may not, and the desync guard.
#include "net/session.h"

#include <gtest/gtest.h>

#include <memory>

#include "net/sim_link.h"

namespace {

using net::End;
using net::Role;
using net::Session;

// Both sessions and the link run on one clock, now, which moves only in run(). The clocks capture
// this, so a Pair has to stay where it was built. The sessions are declared after net and so are
// destroyed before it, while the link ends they were given still exist.
struct Pair {
  std::int64_t now = 0;
  net::SimNet net;
  std::unique_ptr<Session> host, guest;
  Pair(net::Conditions c, std::string host_version = "1.0", std::string guest_version = "1.0")
      : net(c, [this] { return now; }) {
    auto clock = [this] { return now; };
    host = std::make_unique<Session>(Role::host, net.end(0), host_version, clock,
                                     net::Welcome{true, {1, 2, 3}});
    guest = std::make_unique<Session>(Role::guest, net.end(1), guest_version, clock);
  }
  // Runs both until `until` is true or ms have passed; the time it took.
  template <class F>
  std::int64_t run(std::int64_t ms, F until) {
    const std::int64_t from = now;
    for (; now - from < ms; ++now) {
      host->service();
      guest->service();
      // Asked after both sides were serviced and before the clock moves, so a condition met in the
      // first turn gives 0, and one that is never met gives the full ms.
      if (until()) break;
    }
    return now - from;
  }
  void run(std::int64_t ms) {
    run(ms, [] { return false; });
  }
};

TEST(Session, TheGuestOfTheSameVersionIsWelcomedWithTheHostsStart) {
  Pair p({.delay_ms = 25});
  p.run(200, [&] { return p.guest->state() == Session::State::open; });
  ASSERT_EQ(p.host->state(), Session::State::open);
  ASSERT_EQ(p.guest->state(), Session::State::open);
  ASSERT_TRUE(p.guest->welcome());
  EXPECT_EQ(p.guest->welcome()->start, (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(Session, TheRoundTripIsMeasuredWithinAFewTenthsOfASecond) {
  for (int delay : {0, 25, 50}) {
    // With jitter of a fifth of the delay each way, the tolerance below is two jitters plus 1 ms:
    // a delay of 50 must measure 100 within 21, a delay of 0 must measure 0 within 1.
    Pair p({.delay_ms = delay, .jitter_ms = delay / 5, .seed = 3});
    EXPECT_FALSE(p.host->round_trip_ms()) << "none before the first answer";
    EXPECT_FALSE(p.guest->round_trip_ms()) << "none before the first answer";
    p.run(1000);
    ASSERT_TRUE(p.host->round_trip_ms()) << delay;
    EXPECT_NEAR(*p.host->round_trip_ms(), 2 * delay, 2 * delay / 5 + 1) << delay;
    EXPECT_TRUE(p.guest->round_trip_ms());
  }
}

TEST(Session, AnotherVersionIsRefusedOnBothSidesWithTheVersionNamed) {
  Pair p({.delay_ms = 5}, "1.0", "1.1");
  p.run(200);
  // Each side's detail holds the other side's version, not its own.
  EXPECT_EQ(p.host->end(), End::refused_version);
  EXPECT_EQ(p.host->detail(), "1.1");
  EXPECT_EQ(p.guest->end(), End::refused_version);
  EXPECT_EQ(p.guest->detail(), "1.0");
  EXPECT_EQ(net::end_text(p.guest->end(), Role::guest, false, p.guest->detail()),
            "The other side runs another version of the game (1.0)");
}

TEST(Session, SilenceIsWaitedOutForTenSecondsThenEndsTheSession) {
  for (int side : {0, 1}) {
    Pair p({.delay_ms = 50, .jitter_ms = 10, .loss = 0.05});
    p.run(1500);
    ASSERT_EQ(p.guest->state(), Session::State::open);
    // One end falls silent and the session at the other end is watched, so host and guest are both
    // tested as the one left waiting.
    p.net.kill(side);
    Session& other = side == 0 ? *p.guest : *p.host;
    const std::int64_t took = p.run(20'000, [&] { return other.state() == Session::State::ended; });
    EXPECT_EQ(other.end(), End::lost) << side;
    // The silence counts from the last thing heard, which may lie some time before the kill, so
    // the end may come sooner than ten seconds after it. Packets still on their way at the kill
    // can put it off a little, hence the 100 ms above.
    EXPECT_GE(took, 9000) << side;
    EXPECT_LE(took, 10'100) << side;
  }
}

TEST(Session, AnOutageOfNineSecondsIsHeldThroughAndTheLinkGoesOn) {
  Pair p({.delay_ms = 50, .jitter_ms = 10});
  p.run(1500);
  ASSERT_EQ(p.guest->state(), Session::State::open);
  p.net.outage(p.now, p.now + 9000);
  std::int64_t quietest = 0;
  // The condition serves as a probe here: it returns false so that the run lasts the whole outage,
  // and notes the host's longest silence each millisecond. After the outage quiet_ms() is small
  // again, so it could not be read then.
  p.run(9000, [&] {
    quietest = std::max(quietest, p.host->quiet_ms());
    return false;
  });
  EXPECT_GT(quietest, net::outage_ms) << "the outage is noticed";
  p.run(1500);
  EXPECT_EQ(p.host->state(), Session::State::open);
  EXPECT_EQ(p.guest->state(), Session::State::open);
  EXPECT_LT(p.host->quiet_ms(), net::outage_ms);
  EXPECT_LT(p.guest->quiet_ms(), net::outage_ms);
}

TEST(Session, TheRoundTripIsNotInflatedByPacketsSentAgain) {
  // A stream every step under 5 % loss: a keep-alive behind a lost packet waits for its
  // resending, the link itself is no slower.
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    Pair p({.delay_ms = 50, .jitter_ms = 10, .loss = 0.05, .seed = seed});
    for (int i = 0; i < 1000; ++i) {
      p.run(10);
      p.host->send(net::Stream{});
    }
    ASSERT_TRUE(p.host->round_trip_ms());
    // Two ways of 50 ms with up to 10 ms of jitter each give 80 to 120, with 5 ms to spare at the
    // top. Time spent waiting for a resent packet would push the figure past that.
    EXPECT_LE(*p.host->round_trip_ms(), 100 + 2 * 10 + 5) << seed;
    EXPECT_GE(*p.host->round_trip_ms(), 100 - 2 * 10) << seed;
  }
}

TEST(Session, ALeavingPeerIsToldAtOnce) {
  Pair p({.delay_ms = 30});
  p.run(500);
  p.guest->leave();
  EXPECT_EQ(p.guest->end(), End::left);
  const std::int64_t took = p.run(1000, [&] { return p.host->state() == Session::State::ended; });
  EXPECT_EQ(p.host->end(), End::peer_left);
  // The goodbye needs the 30 ms of one way, and one more millisecond is allowed for the turn in
  // which it is read.
  EXPECT_LE(took, 31);
  EXPECT_EQ(net::end_text(End::peer_left, Role::host, false), "Sulo left the game");
  EXPECT_EQ(net::end_text(End::peer_left, Role::guest, false), "Vilppu left the game");
}

TEST(Session, AGuestThatSendsWhatItMayNotIsCutOff) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  // The first two are messages a host sends, the third cannot be read as a message, and the last
  // is a proper greeting that comes when the session is already open.
  const std::vector<Case> table = {
      {"a stream", net::write(net::Stream{})},
      {"a welcome", net::write(net::Welcome{})},
      {"broken bytes", {4, 200, 1}},
      {"a second greeting", net::write(net::Hello{1, "1.0"})},
  };
  for (const Case& c : table) {
    Pair p({.delay_ms = 5});
    p.run(100);
    ASSERT_EQ(p.host->state(), Session::State::open) << c.what;
    // Written straight to the guest's end of the link, past its Session, so only the host's
    // handling of what arrives is tested.
    p.net.end(1).send(c.bytes);
    p.run(100);
    EXPECT_EQ(p.host->end(), End::protocol) << c.what;
    EXPECT_FALSE(p.host->detail().empty()) << c.what;
    EXPECT_EQ(p.guest->state(), Session::State::ended) << c.what << ": the guest hears of it";
  }
}

TEST(Session, AHostThatSendsWhatItMayNotInAMatchIsCutOff) {
  // After the welcome a host sends its stream, checks, keep-alives and its goodbye; any
  // other message ends the guest's session and never reaches its program as a stream.
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
  } table[] = {
      {"keys", net::write(net::Keys{{net::Action::up}, 0})},
      {"a greeting", net::write(net::Hello{net::protocol_version, "1.0"})},
      {"a second welcome", net::write(net::Welcome{})},
      {"a refusal", net::write(net::Refuse{})},
  };
  for (const auto& c : table) {
    Pair p({.delay_ms = 5});
    p.run(100);
    ASSERT_EQ(p.guest->state(), Session::State::open) << c.what;
    p.net.end(0).send(c.bytes);
    p.run(100);
    EXPECT_EQ(p.guest->end(), End::protocol) << c.what;
    // Ending the session is not enough: the message must not be left in the queue that take()
    // reads either.
    EXPECT_FALSE(p.guest->take()) << c.what << " reached the guest's program";
    EXPECT_EQ(p.host->state(), Session::State::ended) << c.what << ": the host hears of it";
  }
}

TEST(Session, AGuestMustBeginWithItsGreeting) {
  std::int64_t now = 0;
  net::SimNet net({}, [&] { return now; });
  Session host(Role::host, net.end(0), "1.0", [&] { return now; });
  net.end(1).send(net::write(net::Keys{{net::Action::up}}));
  // The clock stays at 0 and the host is serviced once, so the keys have to arrive and end the
  // session within the same millisecond.
  host.service();
  EXPECT_EQ(host.end(), End::protocol);
}

TEST(Session, AGuestWithoutAnAnswerGivesUpAfterTenSeconds) {
  std::int64_t now = 0;
  net::SimNet net({}, [&] { return now; });
  // The silence limit is raised to 60 seconds so that only the limit on waiting for an answer can
  // end this session at ten.
  Session guest(Role::guest, net.end(1), "1.0", [&] { return now; }, {}, {.silence_ms = 60'000});
  for (; now < 20'000; ++now) {
    guest.service();
    if (guest.state() == Session::State::ended) break;
  }
  EXPECT_EQ(guest.end(), End::no_answer);
  EXPECT_EQ(now, 10'000);
}

TEST(Session, AHostThatAcceptsButNeverAnswersIsWaitedForTenSeconds) {
  // The default timing, whose silence limit is no shorter than the answer limit; the host
  // end of the connection is there and says nothing.
  std::int64_t now = 0;
  net::SimNet net({.delay_ms = 5}, [&] { return now; });
  Session guest(Role::guest, net.end(1), "1.0", [&] { return now; });
  for (; now < 20'000; ++now) {
    guest.service();
    if (guest.state() == Session::State::ended) break;
  }
  // Nothing was ever heard here, so the silence limit could run out too; the guest must still
  // report no_answer and not lost.
  EXPECT_EQ(guest.end(), End::no_answer);
  EXPECT_EQ(now, 10'000);
  EXPECT_EQ(net::end_text(guest.end(), Role::guest, false), "No answer in 10 seconds");
}

TEST(Session, AConnectionThatNeverGreetsIsDroppedByTheHostAfterThreeSeconds) {
  std::int64_t now = 0;
  net::SimNet net({.delay_ms = 5}, [&] { return now; });
  Session host(Role::host, net.end(0), "1.0", [&] { return now; });
  for (; now < 20'000; ++now) {
    host.service();
    if (host.state() == Session::State::ended) break;
  }
  // Both the session and the clock start at 0 and the loop breaks before adding to now, so now is
  // the exact age of the session when it ended.
  EXPECT_EQ(now, 3000);
}

TEST(Session, AStreamThatOvertakesTheWelcomeWaitsForIt) {
  std::int64_t now = 0;
  net::SimNet net({.delay_ms = 5}, [&] { return now; });
  Session guest(Role::guest, net.end(1), "1.0", [&] { return now; });
  // Sent ahead of the welcome, so the guest meets a stream while it is still greeting. It has to
  // keep it, neither dropping it nor ending the session, and hand it out through take() once open.
  net.end(0).send(net::write(net::Stream{3, 0, {}, 1}));
  net.end(0).send(net::write(net::Welcome{true, {}}));
  for (; now < 100; ++now) guest.service();
  ASSERT_EQ(guest.state(), Session::State::open);
  const auto m = guest.take();
  ASSERT_TRUE(m);
  EXPECT_EQ(std::get<net::Stream>(*m).seq, 1u);
}

TEST(Session, AGuestWithOtherDataFilesIsNamedSoOnTheHost) {
  Pair p({.delay_ms = 10});
  p.run(200, [&] { return p.guest->state() == Session::State::open; });
  // The reason travels with the goodbye: without it the host would end with peer_left, as for any
  // guest that leaves.
  p.guest->leave(net::ByeReason::files);
  p.run(100, [&] { return p.host->state() == Session::State::ended; });
  EXPECT_EQ(p.host->end(), End::files);
  EXPECT_EQ(net::end_text(p.host->end(), Role::host, false),
            "Sulo's game files differ from this game's");
}

TEST(Session, DifferentHashesAtOnePositionEndBothSides) {
  Pair p({.delay_ms = 20});
  p.run(300);
  p.host->check(1000, 42);
  p.guest->check(1000, 42);
  // Position 2000 has only the host's hash for now. A hash without its counterpart proves nothing,
  // so the session stays open until the guest gives 8 for the same position, which differs from 7.
  p.host->check(2000, 7);
  p.run(200);
  ASSERT_EQ(p.host->state(), Session::State::open) << "equal hashes, and one not yet answered";
  p.guest->check(2000, 8);
  p.run(200);
  EXPECT_EQ(p.host->end(), End::desync);
  EXPECT_EQ(p.guest->end(), End::desync);
}

TEST(Session, KeysReachTheHostInOrder) {
  Pair p({.delay_ms = 40, .jitter_ms = 15, .loss = 0.1, .seed = 11});
  p.run(300);
  for (int i = 0; i < 50; ++i) {
    // The action tells the message's place in the row, so a lost, doubled or swapped message shows
    // as a wrong action when they are read. One every 3 ms against a delay of 40 keeps many on the
    // way at once.
    p.guest->send(net::Keys{{static_cast<net::Action>(i % net::action_count)}});
    p.run(3);
  }
  // Time for the last messages to arrive, those lost and sent again included, before the queue is
  // emptied.
  p.run(2000);
  int got = 0;
  while (auto m = p.host->take()) {
    const auto& k = std::get<net::Keys>(*m);
    ASSERT_EQ(k.actions.size(), 1u);
    EXPECT_EQ(static_cast<int>(k.actions[0]), got % net::action_count);
    ++got;
  }
  // The loop above also passes when it ends early, so the count is what proves that none is
  // missing at the end.
  EXPECT_EQ(got, 50);
}

}  // namespace
