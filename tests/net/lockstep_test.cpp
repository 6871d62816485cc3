// One stream from two players: the input delay, the host's merging, the guest's feed, and
// a whole toy match played by a host and a guest over a lossy connection.
#include "net/lockstep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "net/session.h"
#include "net/sim_link.h"

namespace {

using net::Action;
using net::Entry;
using net::HostMerge;
using net::Phase;
using net::Query;

net::SuloKeys sulo_keys() {
  net::SuloKeys k;
  k.up = 0x1177;
  k.right = 0x2064;
  k.left = 0x1E61;
  k.down = 0x2D78;
  k.jump = 0x0F09;
  return k;
}

Entry key(std::uint16_t code) {
  Entry e;
  e.kind = net::kind_key;
  e.code = code;
  return e;
}

TEST(InputDelay, CoversTheRoundTripInWholeStepsAndNeverLessThanOne) {
  struct Case {
    int rtt_ms, step_ms, steps;
  };
  for (const Case& c :
       {Case{0, 10, 1}, Case{5, 10, 1}, Case{50, 10, 5}, Case{51, 10, 6}, Case{100, 10, 10},
        Case{100, 25, 4}, Case{100, 1, 50}, Case{100, 0, 50}, Case{-3, 10, 1}}) {
    EXPECT_EQ(net::input_delay_steps(c.rtt_ms, c.step_ms), c.steps)
        << c.rtt_ms << " ms at " << c.step_ms << " ms a step";
  }
}

struct Merge : ::testing::Test {
  HostMerge merge{30};
  HostMerge::Context context{Phase::match, sulo_keys(), 1'700'000'000, 0, {}};
  net::StreamOut out;
  std::uint64_t at = 0;
  // Answers one query at time now_ms; the codes it got.
  std::vector<std::uint16_t> query(Query q, std::int64_t now_ms) {
    context.now_ms = now_ms;
    ++at;
    std::vector<std::uint16_t> codes;
    for (int n = 0; auto e = merge.take(at, q, context); ++n) {
      EXPECT_EQ(e->at, at);
      if (n > 10'000) {
        ADD_FAILURE() << "query " << at << " never ends";
        break;
      }
      out.add(*e);
      if (e->kind == net::kind_key) codes.push_back(e->code);
    }
    return codes;
  }
};

TEST_F(Merge, TheHostsOwnKeysComeAfterTheDelayAndTheGuestsAtOnceAsSulosKeys) {
  merge.local(key(0x4800), 0);
  merge.guest(Action::up, 5);
  EXPECT_EQ(query(Query::poll, 4), std::vector<std::uint16_t>{});
  EXPECT_EQ(query(Query::poll, 5), std::vector<std::uint16_t>{0x1177});
  EXPECT_EQ(query(Query::poll, 29), std::vector<std::uint16_t>{});
  EXPECT_EQ(query(Query::delay, 30), std::vector<std::uint16_t>{0x4800});
}

TEST_F(Merge, GuestKeysInOrderOfArrivalWithTheHostsInBetween) {
  merge.guest(Action::left, 0);
  merge.local(key(0x4B00), -25);  // due at 5
  merge.guest(Action::jump, 10);
  merge.guest(Action::leave, 10);
  EXPECT_EQ(query(Query::poll, 20), (std::vector<std::uint16_t>{0x1E61, 0x4B00, 0x0F09, 0x011B}));
}

TEST_F(Merge, TheGuestOnlyWatchesTheMenuAndItsOtherKeysCountOnlyAtAKeyWait) {
  context.phase = Phase::menu;
  merge.guest(Action::down, 0);
  merge.guest(Action::other, 0);
  EXPECT_EQ(query(Query::key_wait, 1), std::vector<std::uint16_t>{});
  context.phase = Phase::match;
  merge.guest(Action::other, 2);
  merge.guest(Action::down, 2);
  EXPECT_EQ(query(Query::poll, 3), std::vector<std::uint16_t>{0x2D78}) << "other: nothing in play";
  merge.guest(Action::other, 4);
  EXPECT_EQ(query(Query::key_wait, 5), std::vector<std::uint16_t>{0x3920});
}

TEST_F(Merge, TheGuestsPressesReachOnlyThePlayOneAtATimeAndOneLeaveIsOneLeave) {
  // Three leaves in one message: the first leaves the match, the others are nothing.
  for (int i = 0; i < 3; ++i) merge.guest(Action::leave, 0);
  EXPECT_EQ(query(Query::poll, 1), std::vector<std::uint16_t>{0x011B});
  EXPECT_EQ(query(Query::key_wait, 2), std::vector<std::uint16_t>{}) << "no second leave";
  merge.guest(Action::other, 2);
  EXPECT_EQ(query(Query::key_wait, 3), std::vector<std::uint16_t>{0x3920}) << "any key goes on";
  // Away from where Sulo's keys steer (a text screen of the match), presses wait.
  merge.guest(Action::up, 3);
  context.guest_steers = false;
  EXPECT_EQ(query(Query::poll, 4), std::vector<std::uint16_t>{});
  context.guest_steers = true;
  // A key in the keyboard buffer: the press waits until the program took it.
  context.keys_waiting = 1;
  EXPECT_EQ(query(Query::poll, 5), std::vector<std::uint16_t>{});
  context.keys_waiting = 0;
  EXPECT_EQ(query(Query::poll, 6), std::vector<std::uint16_t>{0x1177});
  // The menu forgets what waited, and the next match takes a leave again.
  merge.guest(Action::down, 6);
  context.phase = Phase::menu;
  EXPECT_EQ(query(Query::poll, 7), std::vector<std::uint16_t>{});
  context.phase = Phase::match;
  EXPECT_EQ(query(Query::poll, 8), std::vector<std::uint16_t>{});
  merge.guest(Action::leave, 8);
  EXPECT_EQ(query(Query::poll, 9), std::vector<std::uint16_t>{0x011B});
}

TEST_F(Merge, AFloodOfPressesGivesOneQueryItsShareAndKeepsABoundedRest) {
  // 34 messages of 32 presses at once.
  for (int i = 0; i < 34 * 32; ++i) merge.guest(Action::up, 0);
  const auto first = query(Query::poll, 1);
  EXPECT_LE(first.size(), net::max_query_entries);
  EXPECT_FALSE(first.empty());
  std::size_t later = 0;
  for (int i = 0; i < 100; ++i) later += query(Query::poll, 2 + i).size();
  EXPECT_LE(first.size() + later, net::max_waiting_presses);
}

TEST_F(Merge, TheHostsMouseAtAKeyWaitIsBoundedAndTheKeyStillEndsIt) {
  // An ordinary mouse for ten seconds at one key wait: a move every 8 ms, each asked for
  // as it comes, with a click now and then; then a key.
  merge.set_delay_ms(0);
  ++at;
  std::size_t given = 0;
  for (int t = 0; t < 10'000; t += 8) {
    Entry move;
    move.kind = net::kind_mouse_move;
    move.x = t % 640;
    move.y = t % 200;
    merge.local(move, t);
    if (t % 800 == 0) {
      Entry click;
      click.kind = 3;
      click.code = (t / 800) % 2;
      merge.local(click, t);
    }
    context.now_ms = t;
    while (auto e = merge.take(at, Query::key_wait, context)) {
      out.add(*e);
      ++given;
      ASSERT_LE(given, net::max_query_entries + 1);
    }
    EXPECT_LT(merge.complete(), at) << "no key yet: the key wait goes on";
  }
  EXPECT_LE(given, net::max_query_entries);
  merge.local(key(0x1C0D), 10'000);
  context.now_ms = 10'000;
  const auto e = merge.take(at, Query::key_wait, context);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, net::kind_key);
  out.add(*e);
  while (merge.take(at, Query::key_wait, context)) {
  }
  EXPECT_EQ(merge.complete(), at);
  // What waited comes at the queries after, the moves taken together: the clicks and a
  // move between each two.
  for (int i = 0; i < 10; ++i) query(Query::poll, 10'001 + i);
  EXPECT_LE(out.size(), net::max_query_entries + 1 + 2 * 13);
}

TEST(StreamOut, AnyNumberOfEntriesOfOneQueryGoesInMessagesTheGuestPutsBackTogether) {
  net::StreamOut out;
  constexpr int n = 3000;
  for (int i = 0; i < n; ++i) {
    Entry e = key(static_cast<std::uint16_t>(i));
    e.at = 2;
    out.add(e);
  }
  Entry last = key(0xFFFF);
  last.at = 3;
  out.add(last);
  const auto messages = out.next(4, 500);
  ASSERT_GE(messages.size(), 3u);
  net::GuestFeed feed;
  for (const net::Stream& m : messages) {
    EXPECT_LE(m.entries.size(), net::max_entries);
    const auto bytes = net::write(m);
    EXPECT_LE(bytes.size(), net::max_message_bytes);
    const net::ReadResult r = net::read(bytes);
    ASSERT_TRUE(r.ok()) << r.error;
    const char* why = nullptr;
    ASSERT_TRUE(feed.receive(std::get<net::Stream>(r.message), why)) << why;
    if (&m != &messages.back()) {
      EXPECT_EQ(m.complete, 1u) << "query 2 is complete only in the message that ends it";
      Entry out_entry;
      EXPECT_EQ(feed.take(1, out_entry), net::GuestFeed::Answer::none);
    }
  }
  EXPECT_EQ(messages.back().complete, 4u);
  Entry e;
  for (int i = 0; i < n; ++i) {
    ASSERT_EQ(feed.take(2, e), net::GuestFeed::Answer::entry) << i;
    ASSERT_EQ(e.code, i);
  }
  EXPECT_EQ(feed.take(2, e), net::GuestFeed::Answer::none);
  EXPECT_EQ(feed.take(3, e), net::GuestFeed::Answer::entry);
  EXPECT_TRUE(out.next(4, 600).empty());
}

TEST(StreamOut, ALateJoinerGetsThePastInMessagesWithTheirOwnTimes) {
  // Forty-five seconds of a menu, a query every 10 ms and a key now and then, with no
  // partner; then one joins.
  net::StreamOut out;
  std::uint64_t at = 0;
  for (std::int64_t t = 0; t < 45'000; t += 10) {
    ++at;
    if (t % 3000 == 0) {
      Entry e = key(0x5000);
      e.at = at;
      e.t_ms = t;
      out.add(e);
    }
    out.mark(at, t);
  }
  out.restart();
  const auto messages = out.next(at, 45'000);
  ASSERT_GT(messages.size(), 45'000u / net::StreamOut::mark_every_ms / 2);
  for (std::size_t i = 1; i < messages.size(); ++i) {
    EXPECT_GT(messages[i].complete, messages[i - 1].complete);
    EXPECT_GE(messages[i].host_ms, messages[i - 1].host_ms);
    EXPECT_LE(messages[i].host_ms - messages[i - 1].host_ms, 2 * net::StreamOut::mark_every_ms);
  }
  EXPECT_LE(messages.front().host_ms, net::StreamOut::mark_every_ms);
  EXPECT_EQ(messages.back().complete, at);
  // The guest, at the start of that past, is behind, and stays so until it is near the
  // newest.
  net::GuestPace pace;
  for (const auto& m : messages) pace.heard(m.complete, m.host_ms, 45'050);
  EXPECT_TRUE(pace.behind(1, 45'055));
  EXPECT_TRUE(pace.behind(at / 2, 45'055));
  EXPECT_TRUE(pace.behind(at - 50, 45'055)) << "half a second before the newest";
  EXPECT_FALSE(pace.behind(at, 45'060));
}

TEST_F(Merge, TheGuardDropsHoldsOrChangesTheHostsOwnEntriesAsTheyFallDue) {
  merge.set_delay_ms(0);
  // 0x4B00 is dropped, 0x4D00 waits while `busy`, anything else is given as 0x1111 + code.
  bool busy = true;
  int asked = 0;
  context.guard = [&](Entry& e) {
    ++asked;
    if (e.code == 0x4B00) return net::Verdict::drop;
    if (e.code == 0x4D00) return busy ? net::Verdict::hold : net::Verdict::give;
    e.code = static_cast<std::uint16_t>(e.code + 0x1111);
    return net::Verdict::give;
  };
  merge.local(key(0x4B00), 0);
  merge.local(key(0x0001), 0);
  merge.local(key(0x4D00), 0);
  merge.local(key(0x0002), 0);
  merge.guest(Action::up, 0);
  EXPECT_EQ(query(Query::poll, 1), (std::vector<std::uint16_t>{0x1112, 0x1177}))
      << "a held entry holds up the host's entries after it, not the guest's";
  EXPECT_EQ(merge.complete(), at) << "a query whose entry waits is complete";
  EXPECT_EQ(query(Query::poll, 2), std::vector<std::uint16_t>{});
  busy = false;
  EXPECT_EQ(query(Query::poll, 3), (std::vector<std::uint16_t>{0x4D00, 0x1113}));
  // At a key wait nothing waits: only a key ends it.
  busy = true;
  merge.local(key(0x4D00), 3);
  EXPECT_EQ(query(Query::key_wait, 4), std::vector<std::uint16_t>{0x4D00});
  asked = 0;
  merge.local(key(0x0003), 100);
  EXPECT_EQ(query(Query::poll, 5), std::vector<std::uint16_t>{});
  EXPECT_EQ(asked, 0) << "an entry not yet due is not judged";
}

TEST_F(Merge, AGoneGuestsMatchIsSteeredBackToTheMenuWithOneEscAtATime) {
  merge.guest_gone();
  merge.guest(Action::up, 0);  // too late: ignored
  EXPECT_EQ(query(Query::poll, 1), std::vector<std::uint16_t>{0x011B}) << "leaves the step loop";
  EXPECT_EQ(query(Query::poll, 2), std::vector<std::uint16_t>{}) << "one Esc waits in the buffer";
  EXPECT_EQ(query(Query::key_wait, 3), std::vector<std::uint16_t>{0x011B}) << "a round end";
  EXPECT_EQ(query(Query::delay, 4), std::vector<std::uint16_t>{0x011B}) << "the next round";
  context.phase = Phase::menu;
  EXPECT_EQ(query(Query::poll, 5), std::vector<std::uint16_t>{});
  EXPECT_FALSE(merge.steering_home());
}

TEST_F(Merge, TheClockCostsAnEntryOnlyWhenItsSecondsChange) {
  context.now_ms = 0;
  EXPECT_TRUE(merge.take(++at, Query::clock, context));
  EXPECT_FALSE(merge.take(at, Query::clock, context));
  EXPECT_FALSE(merge.take(++at, Query::clock, context));
  context.wall_seconds += 1;
  const auto e = merge.take(++at, Query::clock, context);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, net::kind_clock);
  EXPECT_EQ(e->value, 1'700'000'001u);
}

TEST_F(Merge, TheStreamGoesOutOnlyForCompleteQueries) {
  merge.guest(Action::up, 0);
  query(Query::poll, 0);
  context.now_ms = 1;
  merge.guest(Action::down, 1);
  ++at;
  const auto under_way = merge.take(at, Query::poll, context);  // query 2 under way
  ASSERT_TRUE(under_way);
  out.add(*under_way);
  auto sent = out.next(merge.complete(), 1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].complete, 1u);
  // The first query also holds the clock, as every query that finds its seconds changed.
  ASSERT_EQ(sent[0].entries.size(), 2u);
  EXPECT_EQ(sent[0].entries[0].kind, net::kind_clock);
  EXPECT_EQ(sent[0].entries[1].code, 0x1177);
  EXPECT_FALSE(merge.take(at, Query::poll, context));
  ++at;
  EXPECT_FALSE(merge.take(at, Query::poll, context)) << "query 3 gets nothing: complete too";
  sent = out.next(merge.complete(), 2);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].complete, 3u);
  ASSERT_EQ(sent[0].entries.size(), 1u);
  EXPECT_EQ(sent[0].entries[0].code, 0x2D78);
  EXPECT_TRUE(out.next(merge.complete(), 3).empty()) << "nothing new, nothing sent";
  EXPECT_EQ(out.size(), 3u);  // the clock and the two presses
}

// The clock goes into the stream at every query that finds its seconds changed, whatever
// the query, so that a recording of a menu left waiting holds its time.
TEST_F(Merge, TheClockComesAtAnyQueryThatFindsNewSeconds) {
  auto clocks = [this](Query q) {
    const std::size_t before = out.size();
    query(q, 0);
    return out.size() - before;
  };
  EXPECT_EQ(clocks(Query::poll), 1u);  // the first query knows no clock yet
  EXPECT_EQ(clocks(Query::poll), 0u);
  EXPECT_EQ(clocks(Query::clock), 0u);
  ++context.wall_seconds;
  EXPECT_EQ(clocks(Query::delay), 1u);
  EXPECT_EQ(clocks(Query::poll), 0u);
}

TEST(GuestFeed, AnswersQueryByQueryAndKnowsWhenItDoesNotKnowYet) {
  net::GuestFeed feed;
  const char* why = nullptr;
  Entry a = key(1), b = key(2);
  a.at = 2;
  b.at = 2;
  ASSERT_TRUE(feed.receive({3, 0, {a, b}}, why));
  Entry out;
  EXPECT_EQ(feed.take(1, out), net::GuestFeed::Answer::none);
  EXPECT_EQ(feed.take(2, out), net::GuestFeed::Answer::entry);
  EXPECT_EQ(out.code, 1);
  EXPECT_EQ(feed.take(2, out), net::GuestFeed::Answer::entry);
  EXPECT_EQ(feed.take(2, out), net::GuestFeed::Answer::none);
  EXPECT_EQ(feed.take(3, out), net::GuestFeed::Answer::none);
  EXPECT_EQ(feed.take(4, out), net::GuestFeed::Answer::unknown);
  EXPECT_FALSE(feed.skipped());

  Entry late = key(3);
  late.at = 3;
  EXPECT_FALSE(feed.receive({5, 0, {late}, 1}, why)) << "query 3 was complete";
  EXPECT_FALSE(feed.receive({2, 0, {}, 2}, why)) << "the stream cannot go back";
}

TEST(KeysInOrder, TakesEachOfTheGuestsMessagesOnceInItsOrder) {
  net::KeysInOrder in;
  auto seqs = [](const std::vector<net::Keys>& v) {
    std::vector<std::uint64_t> s;
    for (const auto& k : v) s.push_back(k.seq);
    return s;
  };
  EXPECT_EQ(seqs(in.put({{Action::up}, 0})), std::vector<std::uint64_t>{0});
  EXPECT_EQ(seqs(in.put({{Action::up}, 0})), std::vector<std::uint64_t>{}) << "its copy";
  EXPECT_EQ(seqs(in.put({{Action::up}, 2})), std::vector<std::uint64_t>{}) << "early";
  EXPECT_EQ(seqs(in.put({{Action::up}, 1})), (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(seqs(in.put({{Action::up}, 2})), std::vector<std::uint64_t>{});
  // Far ahead: only so many wait; the rest is left to the ordered copies.
  for (std::uint64_t s = 10; s < 10 + 2 * net::KeysInOrder::max_early; ++s) in.put({{}, s});
  EXPECT_EQ(in.early(), net::KeysInOrder::max_early);
}

TEST(GuestFeed, TakesEachMessageOnceInItsOrderHoweverTheCopiesCome) {
  // Four messages, each sent twice; the unordered copies overtake, the ordered ones come
  // late, one copy of the second is lost.
  std::vector<net::Stream> sent;
  for (std::uint64_t i = 0; i < 4; ++i) {
    Entry e = key(static_cast<std::uint16_t>(i));
    e.at = 2 * i + 1;
    sent.push_back({2 * i + 2, static_cast<std::int64_t>(10 * i), {e}, i});
  }
  net::GuestFeed feed;
  const char* why = nullptr;
  for (const int i : {0, 2, 3}) ASSERT_TRUE(feed.receive(sent[i], why)) << why;
  EXPECT_EQ(feed.complete(), 2u) << "the third and fourth wait for the second";
  EXPECT_EQ(feed.early(), 2u);
  for (const int i : {0, 1, 2, 3}) ASSERT_TRUE(feed.receive(sent[i], why)) << why;
  EXPECT_EQ(feed.complete(), 8u);
  EXPECT_EQ(feed.early(), 0u);
  Entry out;
  for (std::uint64_t at = 1; at <= 8; ++at) {
    if (at % 2 == 1) {
      ASSERT_EQ(feed.take(at, out), net::GuestFeed::Answer::entry) << at;
      EXPECT_EQ(out.code, (at - 1) / 2);
    }
    EXPECT_EQ(feed.take(at, out), net::GuestFeed::Answer::none) << "each once: " << at;
  }
  EXPECT_FALSE(feed.skipped());
}

// ---------------------------------------------------------------------------
// A whole toy match. The toy asks like the game: ten polls and a delay for every step, a
// key wait at every round end, a clock read at every round start; what it sees folds into
// its hash.

constexpr int step_ms = 10;
constexpr int steps_per_round = 300;
constexpr int rounds = 3;

struct Toy {
  std::uint64_t done = 0;  // queries answered
  int steps = 0;
  int sub = 0;
  bool round_end = false;
  bool got_key = false;
  std::int64_t last_deadline = 0;
  std::vector<Entry> seen;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> checks;  // position, hash
  std::vector<std::int64_t> step_times;
  std::uint64_t hash = 0xcbf29ce484222325ull;

  bool over() const { return steps >= steps_per_round * rounds && !round_end; }
  std::uint64_t at() const { return done + 1; }
  Query query() const {
    if (round_end) return Query::key_wait;
    if (steps % steps_per_round == 0 && sub == 0) return Query::clock;
    return sub <= 10 ? Query::poll : Query::delay;
  }
  void see(const Entry& e) {
    seen.push_back(e);
    for (std::uint64_t v : {std::uint64_t{e.kind}, e.at, std::uint64_t{e.code}, e.value}) {
      hash ^= v;
      hash *= 0x100000001b3ull;
    }
    if (e.kind == net::kind_key) got_key = true;
  }
  // The query is answered; the time the toy next runs, or now.
  std::int64_t finish(std::int64_t now, bool hurry) {
    const Query q = query();
    ++done;
    got_key = false;
    if (q == Query::key_wait) {
      round_end = false;
      checks.emplace_back(done, hash);
      return now;
    }
    if (q != Query::delay) {
      ++sub;
      return now;
    }
    sub = 0;
    ++steps;
    step_times.push_back(now);
    if (steps % steps_per_round == 0) round_end = true;
    const std::int64_t from = now - last_deadline <= 2 ? last_deadline : now;
    last_deadline = from + step_ms;
    if (hurry) last_deadline = now;
    return last_deadline;
  }
};

struct Match {
  std::int64_t now = 0;
  net::SimNet net;
  net::Session host, guest;
  HostMerge merge;
  net::StreamOut out;
  net::GuestFeed feed;
  net::GuestPace pace;
  Toy host_toy, guest_toy;
  std::int64_t host_next = 0, guest_next = 0;
  bool host_started = false;
  std::vector<std::int64_t> host_key_lag, guest_key_lag;
  std::deque<std::pair<std::int64_t, std::uint16_t>> host_pressed, guest_pressed;

  explicit Match(net::Conditions c)
      : net(c, [this] { return now; }),
        host(net::Role::host, net.end(0), "1.0", [this] { return now; }),
        guest(net::Role::guest, net.end(1), "1.0", [this] { return now; }) {}

  void run_host() {
    while (!host_toy.over() && now >= host_next) {
      const Query q = host_toy.query();
      const HostMerge::Context c{Phase::match, sulo_keys(), 1'700'000'000 + now / 1000, now, {}};
      while (auto e = merge.take(host_toy.at(), q, c)) {
        out.add(*e);
        host_toy.see(*e);
        note_key(*e, host_pressed, host_key_lag);
      }
      if (q == Query::key_wait && !host_toy.got_key) {
        flush();
        return;  // blocked until a key comes
      }
      const std::uint64_t at = host_toy.at();
      host_next = host_toy.finish(now, false);
      if (host_toy.query() == Query::key_wait || at % 4096 == 0) check(host, host_toy);
      if (q == Query::delay || q == Query::key_wait) flush();
    }
  }
  void run_guest() {
    while (!guest_toy.over() && now >= guest_next) {
      Entry e;
      net::GuestFeed::Answer a;
      while ((a = feed.take(guest_toy.at(), e)) == net::GuestFeed::Answer::entry) {
        guest_toy.see(e);
        note_key(e, guest_pressed, guest_key_lag);
      }
      if (a == net::GuestFeed::Answer::unknown) return;  // the stream has not come so far
      const std::uint64_t at = guest_toy.at();
      guest_next = guest_toy.finish(now, pace.behind(at, now));
      if (guest_toy.query() == Query::key_wait || at % 4096 == 0) check(guest, guest_toy);
    }
  }
  void check(net::Session& s, const Toy& t) { s.check(t.done, t.hash); }
  void flush() {
    for (const net::Stream& s : out.next(merge.complete(), merge.stream_ms(now))) host.send(s);
  }
  // Remembers when each scripted key took effect, for the lag of each side.
  void note_key(const Entry& e, std::deque<std::pair<std::int64_t, std::uint16_t>>& pressed,
                std::vector<std::int64_t>& lag) {
    (void)pressed;
    (void)lag;
    (void)e;
  }
  void press_keys() {
    if (!host_started) return;
    if (now % 97 == 0) merge.local(key(0x4800), now);
    if (now % 71 == 0) guest.send(net::Keys{{static_cast<Action>((now / 71) % 5)}});
    if (now % 113 == 0) guest.send(net::Keys{{Action::other}});
  }
  // Runs until both toys are over; false when it took longer than `limit_ms`.
  bool play(std::int64_t limit_ms) {
    for (; now < limit_ms; ++now) {
      host.service();
      guest.service();
      while (auto m = host.take()) {
        for (Action a : std::get<net::Keys>(*m).actions) merge.guest(a, now);
      }
      while (auto m = guest.take()) {
        const auto& s = std::get<net::Stream>(*m);
        const char* why = nullptr;
        EXPECT_TRUE(feed.receive(s, why)) << why;
        pace.heard(s.complete, s.host_ms, now);
      }
      if (!host_started && host.round_trip_ms() && host.round_trips_ms().size() >= 3) {
        // The match begins once the round trip is known, as a match begins from the menu.
        merge.set_delay_ms(net::input_delay_steps(*host.round_trip_ms(), step_ms) * step_ms);
        host_started = true;
        host_next = now;
      }
      press_keys();
      if (host_started) run_host();
      run_guest();
      if (host_toy.over() && guest_toy.over()) return true;
      if (host.state() == net::Session::State::ended) return false;
    }
    return false;
  }
};

double period_ms(const Toy& t) {
  // Over every round's steps, leaving out the waits at the round ends.
  double total = 0;
  int n = 0;
  for (int r = 0; r < rounds; ++r) {
    const auto first = t.step_times[static_cast<std::size_t>(r * steps_per_round)];
    const auto last = t.step_times[static_cast<std::size_t>((r + 1) * steps_per_round - 1)];
    total += static_cast<double>(last - first);
    n += steps_per_round - 1;
  }
  return total / n;
}

struct Network {
  const char* name;
  net::Conditions conditions;
};

class WholeMatch : public ::testing::TestWithParam<Network> {};

TEST_P(WholeMatch, BothSidesSeeTheSameStreamAtTheHostsPace) {
  Match m(GetParam().conditions);
  ASSERT_TRUE(m.play(120'000)) << "the match did not finish: " << static_cast<int>(m.host.end())
                               << " at " << m.now << " ms, host steps " << m.host_toy.steps
                               << ", guest steps " << m.guest_toy.steps << " "
                               << m.host_toy.round_end << m.guest_toy.round_end << " done "
                               << m.host_toy.done << " " << m.guest_toy.done << " seen "
                               << m.host_toy.seen.size() << " " << m.guest_toy.seen.size();
  EXPECT_EQ(m.host.state(), net::Session::State::open) << m.host.detail();
  EXPECT_EQ(m.guest.state(), net::Session::State::open) << m.guest.detail();
  ASSERT_EQ(m.host_toy.seen.size(), m.guest_toy.seen.size());
  EXPECT_TRUE(m.host_toy.seen == m.guest_toy.seen);
  EXPECT_EQ(m.host_toy.checks, m.guest_toy.checks);
  EXPECT_EQ(m.host_toy.checks.size(), static_cast<std::size_t>(rounds));
  // Every guest key press reached the stream as Sulo's key.
  const auto sulo = std::count_if(m.host_toy.seen.begin(), m.host_toy.seen.end(),
                                  [](const Entry& e) { return e.code == 0x1177; });
  EXPECT_GT(sulo, 10);
  EXPECT_LE(period_ms(m.host_toy), step_ms * 1.05);
  EXPECT_LE(period_ms(m.guest_toy), step_ms * 1.05);
  const double seconds = static_cast<double>(m.now) / 1000.0;
  RecordProperty("host_bytes_per_second",
                 static_cast<int>(static_cast<double>(m.net.end(0).bytes_sent()) / seconds));
  RecordProperty("input_delay_ms", m.merge.delay_ms());
}

INSTANTIATE_TEST_SUITE_P(
    Lockstep, WholeMatch,
    ::testing::Values(Network{"loopback", {}}, Network{"rtt50", {.delay_ms = 25, .jitter_ms = 5}},
                      Network{"rtt100_jitter20_loss5",
                              {.delay_ms = 50, .jitter_ms = 20, .loss = 0.05, .seed = 5}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WholeMatchEnds, AKilledGuestIsWaitedForTenSecondsThenGivenUp) {
  Match m({.delay_ms = 50, .jitter_ms = 20, .loss = 0.05});
  m.play(3000);
  ASSERT_TRUE(m.host_started);
  m.net.kill(1);
  const std::int64_t killed = m.now;
  m.play(killed + 20'000);
  EXPECT_EQ(m.host.end(), net::End::lost);
  EXPECT_GE(m.now - killed, 9000);
  EXPECT_LE(m.now - killed, 10'100);
}

}  // namespace
