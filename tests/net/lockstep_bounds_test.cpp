// What the two players' streams keep is bounded, and the guest's pace follows the host's
// by the quickest arrival seen: a host's stream too far ahead is refused with its reason,
// the host's own input beyond its bound is dropped (the first kept), and a guest whose
// stream was held up is behind until it has caught up, and only then.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "net/lockstep.h"

namespace {

using net::Entry;
using net::Query;

TEST(GuestFeed, AStreamTooFarAheadIsRefusedWithItsReason) {
  net::GuestFeed feed;
  const char* why = nullptr;
  // Message 0 never comes; the ones after it wait, up to the bound.
  for (std::uint64_t seq = 1; seq <= net::GuestFeed::max_early_streams; ++seq) {
    net::Stream s;
    s.seq = seq;
    s.complete = seq;
    ASSERT_TRUE(feed.receive(s, why)) << seq;
  }
  net::Stream next;
  next.seq = net::GuestFeed::max_early_streams + 1;
  next.complete = next.seq;
  EXPECT_FALSE(feed.receive(next, why));
  ASSERT_NE(why, nullptr);
  EXPECT_STREQ(why, "the host's stream is too far ahead");
}

// One that came early is held to the same order when its turn comes: a stream that goes
// back, or repeats a query, is refused then.
TEST(GuestFeed, AnEarlyMessageThatDoesNotFollowOnIsRefusedAtItsTurn) {
  struct Case {
    const char* name;
    std::uint64_t complete;  // of the early message (the first is complete up to 10)
    std::uint64_t entry_at;  // its one entry's query (0: none)
    const char* why;
  };
  for (const Case& c : {Case{"went back", 9, 0, "the host's stream went back"},
                        Case{"repeats a query", 12, 10, "the host's stream repeats a query"}}) {
    net::GuestFeed feed;
    const char* why = nullptr;
    net::Stream early;
    early.seq = 1;
    early.complete = c.complete;
    if (c.entry_at) early.entries.push_back(Entry{net::kind_key, c.entry_at, 0, 0x1C0D, 0, 0, 0});
    ASSERT_TRUE(feed.receive(early, why)) << c.name;
    net::Stream first;
    first.complete = 10;
    EXPECT_FALSE(feed.receive(first, why)) << c.name;
    ASSERT_NE(why, nullptr) << c.name;
    EXPECT_STREQ(why, c.why) << c.name;
  }
}

// A program that went past a query the host's stream has an entry for has gone its own
// way: the feed says so (the guest then leaves the match as out of step).
TEST(GuestFeed, AnEntryThatTheProgramWentPastIsKnownAsSkipped) {
  net::GuestFeed feed;
  const char* why = nullptr;
  net::Stream s;
  s.complete = 10;
  s.entries.push_back(Entry{net::kind_key, 5, 0, 0x1C0D, 0, 0, 0});
  ASSERT_TRUE(feed.receive(s, why));
  Entry e;
  EXPECT_EQ(feed.take(4, e), net::GuestFeed::Answer::none);
  EXPECT_FALSE(feed.skipped());
  EXPECT_EQ(feed.take(6, e), net::GuestFeed::Answer::none);
  EXPECT_TRUE(feed.skipped());
}

TEST(HostMergeBound, TheHostsOwnInputBeyondItsBoundIsDroppedAndTheFirstIsKept) {
  net::HostMerge merge{0};
  for (std::size_t i = 0; i < net::max_waiting_local + 10; ++i) {
    Entry e;
    e.kind = net::kind_key;
    e.code = static_cast<std::uint16_t>(i + 1);
    merge.local(e, 0);
  }
  net::HostMerge::Context c{net::Phase::match, {}, 1'700'000'000, 0, {}};
  std::vector<std::uint16_t> codes;
  for (std::uint64_t at = 1; at < 100'000; ++at) {
    const std::size_t before = codes.size();
    while (auto e = merge.take(at, Query::poll, c))
      if (e->kind == net::kind_key) codes.push_back(e->code);
    if (at > 1 && codes.size() == before) break;
  }
  ASSERT_EQ(codes.size(), net::max_waiting_local);
  EXPECT_EQ(codes.front(), 1);
  EXPECT_EQ(codes.back(), net::max_waiting_local);
}

// Moves of the host's mouse that come before the program looks are one move, to where
// the pointer is last, both ways.
TEST(HostMergeBound, MovesBeforeTheProgramLooksAreOneToWhereThePointerIsLast) {
  net::HostMerge merge{0};
  for (const auto& [x, y] : {std::pair{10, 20}, std::pair{30, 25}, std::pair{50, 40}}) {
    Entry e;
    e.kind = net::kind_mouse_move;
    e.x = x;
    e.y = y;
    merge.local(e, 0);
  }
  net::HostMerge::Context c{net::Phase::menu, {}, 1'700'000'000, 0, {}};
  std::vector<Entry> moves;
  for (std::uint64_t at = 1; at <= 3; ++at)
    while (auto e = merge.take(at, Query::poll, c))
      if (e->kind == net::kind_mouse_move) moves.push_back(*e);
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].x, 50);
  EXPECT_EQ(moves[0].y, 40);
}

TEST(GuestPaceLag, BehindAfterAHeldUpStreamUntilCaughtUpAndNeverBeforeItTold) {
  net::GuestPace pace;
  // Nothing heard yet: nothing to be behind.
  EXPECT_FALSE(pace.lag_ms(1, 0));
  EXPECT_FALSE(pace.behind(1, 0));
  // The guest's clock is its own: the host's times arrive 5,000 ms "later" by it, the
  // quickest in 100 ms; a message each 20 ms of the host's, up to position 1000.
  const std::int64_t apart = 5000;
  for (std::int64_t h = 20; h <= 1000; h += 20)
    pace.heard(static_cast<std::uint64_t>(h), h, h + apart + 100);
  EXPECT_FALSE(pace.lag_ms(10, 1000 + apart + 100)) << "before the first message's position";
  EXPECT_EQ(pace.lag_ms(1000, 1000 + apart + 100), 0);
  EXPECT_FALSE(pace.behind(1000, 1000 + apart + 100));
  // Then the stream is held up: the host's next two seconds all come at once, 500 ms
  // after the last was made.
  for (std::int64_t h = 1020; h <= 3000; h += 20)
    pace.heard(static_cast<std::uint64_t>(h), h, 3000 + apart + 500);
  const std::int64_t now = 3000 + apart + 500;
  EXPECT_EQ(pace.lag_ms(1000, now), 2400) << "the held-up time beyond the quickest arrival";
  EXPECT_TRUE(pace.behind(1000, now));
  EXPECT_TRUE(pace.behind(3000, now)) << "still 400 ms behind at the newest";
  EXPECT_FALSE(pace.behind(3000, now - 400 + pace.allowance_ms()));
}

}  // namespace
