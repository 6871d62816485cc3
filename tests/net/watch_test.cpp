// The host's watchers over the in-process connection: each gets the whole stream once,
// in order, from the start whenever it comes; the hall takes sixteen and tells the next
// one why not; a watcher that does not keep up, goes silent, leaves or sends keys goes,
// each with one line, and the others go on.
#include "net/watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/sim_link.h"

namespace {

using net::End;
using net::Entry;
using net::Role;
using net::Session;

// One end of a simulated connection, lent to the hall, which owns what it is given; the
// test sets how much the link says is waiting for the peer.
class Lent final : public net::Link {
 public:
  explicit Lent(net::Link& inner, std::size_t* queued) : inner_(inner), queued_(queued) {}
  void send(std::span<const std::uint8_t> b) override { inner_.send(b); }
  void send_unordered(std::span<const std::uint8_t> b) override { inner_.send_unordered(b); }
  std::optional<std::vector<std::uint8_t>> receive() override { return inner_.receive(); }
  bool open() const override { return inner_.open(); }
  void close() override { inner_.close(); }
  void service(int wait_ms) override { inner_.service(wait_ms); }
  std::uint64_t bytes_sent() const override { return inner_.bytes_sent(); }
  std::string peer_address() const override { return "192.0.2.9"; }
  std::size_t queued_bytes() const override { return *queued_; }

 private:
  net::Link& inner_;
  std::size_t* queued_;
};

// A watcher at the far end: its session and what of the stream it has, in order.
struct Watcher {
  std::unique_ptr<net::SimNet> net;
  std::unique_ptr<Session> session;
  net::GuestFeed feed;
  std::size_t queued = 0;  // what the host's end of its link says is waiting
  bool admitted = false;
  std::vector<Entry> seen;
  const char* broken = nullptr;
  std::unique_ptr<Lent> door;  // the transport's link of one that came through the door

  void service() {
    session->service();
    while (auto m = session->take()) {
      if (!feed.receive(std::get<net::Stream>(*m), broken)) return;
    }
    Entry e;
    for (std::uint64_t at = seen.empty() ? 1 : seen.back().at + 1; at <= feed.complete(); ++at)
      while (feed.take(at, e) == net::GuestFeed::Answer::entry) seen.push_back(e);
  }
};

struct Hall {
  std::int64_t now = 0;
  std::vector<std::unique_ptr<Watcher>> watchers;  // outlive the hall, which has their links
  net::WatchHall hall{"1.0", [this] { return now; }};
  net::StreamOut out;
  std::uint64_t complete = 0;
  std::vector<Entry> history;
  std::vector<std::string> said;

  Watcher& come(int delay_ms = 10) {
    auto w = std::make_unique<Watcher>();
    w->net = std::make_unique<net::SimNet>(net::Conditions{.delay_ms = delay_ms},
                                           [this] { return now; });
    w->admitted =
        hall.admit(std::make_unique<Lent>(w->net->end(0), &w->queued), net::Welcome{true, {7}});
    w->session =
        std::make_unique<Session>(Role::guest, w->net->end(1), "1.0", [this] { return now; });
    watchers.push_back(std::move(w));
    return *watchers.back();
  }
  // A watcher that came through the host's door: its session greeted there, and the hall
  // takes it over with what lets its transport link go.
  Watcher& come_through_door(std::function<void()> gone) {
    auto w = std::make_unique<Watcher>();
    w->net = std::make_unique<net::SimNet>(net::Conditions{.delay_ms = 10}, [this] { return now; });
    w->door = std::make_unique<Lent>(w->net->end(0), &w->queued);
    auto host_side = std::make_unique<Session>(
        Role::host, *w->door, "1.0", [this] { return now; }, net::Welcome{true, {7}});
    w->session =
        std::make_unique<Session>(Role::guest, w->net->end(1), "1.0", [this] { return now; });
    for (int i = 0; i < 500 && w->session->state() != Session::State::open; ++i, ++now) {
      host_side->service();
      w->session->service();
    }
    w->admitted = host_side->state() == Session::State::open;
    hall.adopt(*w->door, nullptr, std::move(host_side), std::move(gone));
    watchers.push_back(std::move(w));
    return *watchers.back();
  }
  // The watcher has the stream as the host made it, in order, all of it up to 100 ms ago.
  bool in_step(const Watcher& w) const {
    std::size_t old = 0;
    while (old < history.size() && history[old].t_ms < now - 100) ++old;
    return w.seen.size() >= old && w.seen.size() <= history.size() &&
           std::equal(w.seen.begin(), w.seen.end(), history.begin());
  }
  // The host's program goes on: an entry every few queries, a mark of its time each ms.
  void play(std::int64_t ms) {
    for (std::int64_t i = 0; i < ms; ++i, ++now) {
      complete += 3;
      if (now % 7 == 0) {
        Entry e{0, complete, now, static_cast<std::uint16_t>(now), 0, 0, 0};
        out.add(e);
        history.push_back(e);
      }
      out.mark(complete, now);
      hall.service(said, false);
      if (now % 10 == 0) hall.flush(out, complete, now);
      for (auto& w : watchers) w->service();
    }
  }
};

TEST(WatchHall, EveryWatcherGetsTheWholeStreamFromTheStartWheneverItCame) {
  Hall h;
  Watcher& first = h.come();
  h.play(3000);
  Watcher& late = h.come(50);
  h.play(200);
  // The late one has the past in messages of its own time, and is in step within a second.
  h.play(800);
  for (Watcher* w : {&first, &late}) {
    ASSERT_EQ(w->session->state(), Session::State::open);
    EXPECT_EQ(w->broken, nullptr);
    EXPECT_TRUE(h.in_step(*w)) << w->seen.size() << " of " << h.history.size();
    EXPECT_GE(w->feed.complete() + 3 * 60, h.complete) << "within a few tens of ms of the host";
  }
  EXPECT_EQ(h.hall.count(), 2u);
  EXPECT_EQ(net::watching_text(h.hall.count(), false), "2 watching");
  EXPECT_EQ(net::watching_text(h.hall.count(), true), "2 katsoo");
  EXPECT_EQ(net::watching_text(0, false), "");
}

TEST(WatchHall, TheStreamGoesOnceToEachWatcher) {
  // Sent once: the bytes for two watchers are twice those for one, not more.
  std::uint64_t bytes[2] = {};
  for (int n : {1, 2}) {
    Hall h;
    for (int i = 0; i < n; ++i) h.come();
    h.play(2000);
    for (auto& w : h.watchers) bytes[n - 1] += w->net->end(0).bytes_sent();
    for (auto& w : h.watchers) ASSERT_TRUE(h.in_step(*w));
  }
  EXPECT_EQ(bytes[1], 2 * bytes[0]);
}

TEST(WatchHall, SixteenWatchersAndTheNextOneIsToldWhyNot) {
  Hall h;
  for (std::size_t i = 0; i < net::max_watchers; ++i) EXPECT_TRUE(h.come().admitted) << i;
  Watcher& seventeenth = h.come();
  EXPECT_FALSE(seventeenth.admitted);
  h.play(500);
  EXPECT_EQ(seventeenth.session->end(), End::refused_busy);
  EXPECT_FALSE(seventeenth.net->end(0).open());
  EXPECT_TRUE(seventeenth.seen.empty());
  EXPECT_EQ(h.hall.count(), net::max_watchers);
  for (std::size_t i = 0; i < net::max_watchers; ++i)
    EXPECT_EQ(h.watchers[i]->session->state(), Session::State::open) << i;
  EXPECT_TRUE(h.said.empty());
  // One gone makes room for one more.
  h.watchers[3]->session->leave();
  h.play(100);
  EXPECT_EQ(h.hall.count(), net::max_watchers - 1);
  ASSERT_EQ(h.said.size(), 1u);
  EXPECT_EQ(h.said[0], "A watcher left (192.0.2.9)");
  Watcher& next = h.come();
  EXPECT_TRUE(next.admitted);
  h.play(500);
  EXPECT_EQ(next.session->state(), Session::State::open);
  EXPECT_TRUE(h.in_step(next));
}

TEST(WatchHall, AWatcherThatDoesNotKeepUpGoesWithOneLineAndTheOthersGoOn) {
  struct Case {
    const char* name;
    void (*fault)(Watcher&);
  };
  const Case cases[] = {
      {"too much waiting in its link",
       [](Watcher& w) { w.queued = net::max_watcher_queued_bytes + 1; }},
      {"silent", [](Watcher& w) { w.net->kill(1); }},
  };
  for (const Case& c : cases) {
    Hall h;
    Watcher& slow = h.come();
    Watcher& other = h.come();
    h.play(1000);
    c.fault(slow);
    h.play(net::watcher_quiet_ms + 500);
    EXPECT_EQ(h.hall.count(), 1u) << c.name;
    EXPECT_EQ(h.hall.dropped(), 1u) << c.name;
    ASSERT_EQ(h.said.size(), 1u) << c.name;
    EXPECT_EQ(h.said[0], "Let a watcher go (192.0.2.9): it did not keep up") << c.name;
    EXPECT_EQ(other.session->state(), Session::State::open) << c.name;
    EXPECT_TRUE(h.in_step(other)) << c.name;
  }
  // Exactly at the bound it stays, and the one let go hears why.
  Hall h;
  Watcher& w = h.come();
  h.play(500);
  w.queued = net::max_watcher_queued_bytes;
  h.play(500);
  EXPECT_EQ(h.hall.count(), 1u);
  w.queued = net::max_watcher_queued_bytes + 1;
  h.play(100);
  EXPECT_EQ(w.session->end(), End::behind);
  EXPECT_EQ(net::end_text(End::behind, Role::guest, false),
            "The host let this watcher go: it did not keep up with the match");
}

TEST(WatchHall, AStallShorterThanTheLimitIsWaitedOut) {
  Hall h;
  Watcher& w = h.come();
  h.play(1000);
  w.net->outage(h.now, h.now + 2000);
  h.play(3000);
  EXPECT_EQ(h.hall.count(), 1u);
  EXPECT_TRUE(h.said.empty());
  EXPECT_TRUE(h.in_step(w));
}

TEST(WatchHall, AWatcherThatSendsKeysIsNoWatcherAndGoes) {
  Hall h;
  Watcher& w = h.come();
  h.play(500);
  w.session->send(net::Keys{{net::Action::up}, 0});
  h.play(200);
  EXPECT_EQ(h.hall.count(), 0u);
  EXPECT_EQ(w.session->end(), End::protocol);
}

TEST(WatchHall, EveryWatcherComparesTheHostsChecks) {
  Hall h;
  Watcher& good = h.come();
  Watcher& bad = h.come();
  h.play(500);
  h.hall.check(100, 0xABCD);
  good.session->check(100, 0xABCD);
  bad.session->check(100, 0x1234);
  h.play(200);
  EXPECT_EQ(good.session->state(), Session::State::open);
  EXPECT_EQ(bad.session->end(), End::desync);
  EXPECT_EQ(h.hall.count(), 1u);
}

// A check that falls while a watcher still greets is not sent to it: its greeting would
// take it for a host that does not answer.
TEST(WatchHall, ACheckWhileAWatcherGreetsLeavesItsGreetingAlone) {
  Hall h;
  Watcher& w = h.come();
  h.hall.check(100, 0xABCD);
  h.play(500);
  EXPECT_EQ(w.session->state(), Session::State::open);
  EXPECT_EQ(h.hall.count(), 1u);
  EXPECT_TRUE(h.in_step(w));
}

TEST(WatchHall, LeavingSaysGoodbyeToEveryWatcher) {
  Hall h;
  Watcher& a = h.come();
  Watcher& b = h.come();
  h.play(500);
  h.hall.leave();
  h.play(200);
  EXPECT_EQ(a.session->end(), End::peer_left);
  EXPECT_EQ(b.session->end(), End::peer_left);
}

// One that came through the door (greeted before it said it watches) is named by its
// address in the host's line when it goes, whether it left or was let go, and its
// transport link is let go then, once; not while it watches.
TEST(WatchHall, AWatcherFromTheDoorIsNamedWhenItGoesAndItsLinkIsLetGo) {
  struct Case {
    const char* name;
    void (*go)(Watcher&);
    const char* line;
  };
  const Case cases[] = {
      {"left", [](Watcher& w) { w.session->leave(); }, "A watcher left (192.0.2.9)"},
      {"did not keep up", [](Watcher& w) { w.queued = net::max_watcher_queued_bytes + 1; },
       "Let a watcher go (192.0.2.9): it did not keep up"},
  };
  for (const Case& c : cases) {
    Hall h;
    int let_go = 0;
    Watcher& w = h.come_through_door([&let_go] { ++let_go; });
    ASSERT_TRUE(w.admitted) << c.name;
    h.play(1000);
    EXPECT_TRUE(h.in_step(w)) << c.name;
    EXPECT_EQ(let_go, 0) << c.name;
    c.go(w);
    h.play(200);
    EXPECT_EQ(h.hall.count(), 0u) << c.name;
    ASSERT_EQ(h.said.size(), 1u) << c.name;
    EXPECT_EQ(h.said[0], c.line) << c.name;
    EXPECT_EQ(let_go, 1) << c.name;
  }
  // One still watching when the hall closes is let go with it.
  int let_go = 0;
  {
    Hall h;
    h.come_through_door([&let_go] { ++let_go; });
    h.play(500);
  }
  EXPECT_EQ(let_go, 1);
}

}  // namespace
