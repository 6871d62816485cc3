// net: one input stream from two players.
//
// The host's program runs at its own pace and never waits for the network. Its source
// merges its own input, held back by the input delay, with the guest's key presses as
// they arrive, and answers the program's queries with them; what it answered goes to the
// guest in Stream messages. The guest's program consumes exactly that stream, so the two
// cannot drift apart. The input delay makes the host's own keys as late on its screen as
// the guest's are on the guest's: about one round trip.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "net/message.h"

namespace net {

// What kind of query the program makes (the stream's own distinction).
enum class Query : std::uint8_t { delay, key_wait, poll, clock };

// Where the host's program is, as far as the guest's keys care: in the menu (and the
// start-up screens) the guest only watches; in a match its keys steer Sulo, and at a key
// wait of the match (a round end, the winner's picture) any of its keys goes on.
enum class Phase : std::uint8_t { menu, match };

// The stream's kinds that the merging makes itself.
inline constexpr std::uint8_t kind_key = 0;
inline constexpr std::uint8_t kind_mouse_move = 2;
inline constexpr std::uint8_t kind_clock = 5;

// The host's codes for the guest's key presses: Sulo's keys from the host's settings,
// Esc, and a harmless key for "any key".
struct SuloKeys {
  std::uint16_t up = 0, right = 0, left = 0, down = 0, jump = 0;
  std::uint16_t leave = 0x011B;
  std::uint16_t other = 0x3920;  // space
  std::uint16_t code(Action a) const;
};

// The input delay in steps for a round trip: the smallest whole number of steps that
// covers it, at least one (the host sends the stream once a step at most).
int input_delay_steps(int round_trip_ms, int step_ms);
inline constexpr int max_input_delay_steps = 50;

// What one query of the program can take at most. The rest waits for the queries after
// it (a stream of presses never holds the program at one query), and at a key wait only
// a key still comes. Well below what one Stream message holds.
inline constexpr std::size_t max_query_entries = 64;
// The guest's presses that may wait for the program at once; more are dropped, as a full
// keyboard buffer drops them.
inline constexpr std::size_t max_waiting_presses = 64;
// The host's own entries that may wait for their time at once.
inline constexpr std::size_t max_waiting_local = 4096;

// What becomes of an entry of the host's own input that is due: the program gets it (the
// guard may have changed it), it is dropped, or it waits for a later query (never at a
// key wait, which only a key ends).
enum class Verdict : std::uint8_t { give, drop, hold };

class HostMerge {
 public:
  explicit HostMerge(int delay_ms = 0) : delay_ms_(delay_ms) {}
  void set_delay_ms(int ms) { delay_ms_ = ms < 0 ? 0 : ms; }
  int delay_ms() const { return delay_ms_; }

  // The host's own input (a key, a mouse change, the shift state) at now_ms: the program
  // gets it delay_ms later.
  void local(const Entry& entry, std::int64_t now_ms);
  // A key press of the guest that arrived at now_ms.
  void guest(Action action, std::int64_t now_ms);
  // The guest is gone: steer the program back to its menu (an Esc in play, an Esc for a
  // key wait) and keep its keys out from then on.
  void guest_gone();
  bool steering_home() const { return going_home_; }

  struct Context {
    Phase phase = Phase::menu;
    SuloKeys keys;
    std::int64_t wall_seconds = 0;  // what time() would answer now
    std::int64_t now_ms = 0;
    // Looks at the host's own entries as they fall due; none: every one is given.
    std::function<Verdict(Entry&)> guard;
    // The program is where Sulo's keys steer (the play field, a round end, the winner's
    // picture): the only place a guest's press reaches it.
    bool guest_steers = true;
    // Keys in the program's keyboard buffer: a guest's press goes in only when it is
    // empty, so that none is left behind for a screen after the match.
    int keys_waiting = 0;
  };
  // The next entry for query `at`, or nothing when the query has all it gets now. A key
  // wait that gets nothing must come back later: it can only end with a key.
  std::optional<Entry> take(std::uint64_t at, Query query, const Context& context);
  std::uint64_t complete() const { return complete_; }
  // The program ended: the query under way has all it will ever get.
  void finish() { complete_ = std::max(complete_, current_); }
  // The host's time of the stream (since the first query) at now_ms.
  std::int64_t stream_ms(std::int64_t now_ms) const {
    return start_ms_ < 0 ? 0 : now_ms - start_ms_;
  }

 private:
  struct Pending {
    std::int64_t due_ms;
    bool from_guest;
    Entry entry;    // local
    Action action;  // guest
  };
  std::optional<Entry> give(std::uint64_t at, Entry e, std::int64_t now_ms);

  int delay_ms_;
  std::deque<Pending> local_, guest_;
  bool going_home_ = false;
  bool leave_given_ = false;   // the guest's leave of this match reached the step loop
  std::size_t given_now_ = 0;  // entries the query under way got
  bool home_key_given_ = false;
  std::uint64_t home_key_at_ = 0;
  std::uint64_t key_at_ = 0;  // the last query that got a key
  bool clock_known_ = false;
  std::int64_t clock_s_ = 0;
  std::uint64_t current_ = 0;   // the query under way
  std::uint64_t complete_ = 0;  // every query up to here has all its answers
  std::int64_t start_ms_ = -1;
};

// What the host answered, kept for its partner (a guest that joins late runs the host's
// program from its start) and its watchers, and the Stream messages that take each of them
// there. Any number of entries goes, a message holding at most max_entries: a query cut in
// two is complete only in the message that ends it. Each message carries the host's time
// at its complete position, so that a receiver can tell the host's past from its present:
// the marks of that past are kept a quarter of a second apart.
class StreamOut {
 public:
  // How far one receiver has the stream, and its next message's number.
  struct Cursor {
    std::size_t sent = 0;       // of the history, the receiver has this many
    std::size_t next_mark = 0;  // the first mark the receiver has not had
    std::uint64_t sent_complete = 0;
    std::uint64_t seq = 0;
  };

  void add(const Entry& entry) { history_.push_back(entry); }
  // The program is complete up to `complete` at the stream's time host_ms.
  void mark(std::uint64_t complete, std::int64_t host_ms);
  // A new partner, who has nothing yet.
  void restart() { partner_ = {}; }
  // True when entries the partner does not have belong to queries up to `complete`.
  bool unsent(std::uint64_t complete) const { return unsent(partner_, complete); }
  bool unsent(const Cursor& cursor, std::uint64_t complete) const;
  // What the partner has, complete.
  std::uint64_t sent_complete() const { return partner_.sent_complete; }
  // The messages that bring the partner (or the receiver at `cursor`) up to `complete` at
  // host_ms (none when it has all of it): the past marks it has not reached first, each
  // with its own time.
  std::vector<Stream> next(std::uint64_t complete, std::int64_t host_ms) {
    return next(partner_, complete, host_ms);
  }
  std::vector<Stream> next(Cursor& cursor, std::uint64_t complete, std::int64_t host_ms);
  std::size_t size() const { return history_.size(); }
  std::int64_t last_t_ms() const { return history_.empty() ? 0 : history_.back().t_ms; }

  static constexpr std::int64_t mark_every_ms = 250;

 private:
  struct Mark {
    std::uint64_t complete;
    std::int64_t host_ms;
  };
  void emit(Cursor& cursor, std::uint64_t upto, std::int64_t host_ms, std::vector<Stream>& out);

  std::vector<Entry> history_;
  std::vector<Mark> marks_;
  Cursor partner_;
};

// The guest's Keys messages as the host takes them: each comes several times and in any order,
// and is taken once, in the order of its number. At most max_early wait for one before
// them; more are left to their ordered copy.
class KeysInOrder {
 public:
  static constexpr std::size_t max_early = 64;
  // The messages that are due now, in order (none when this one was seen or is early).
  std::vector<Keys> put(const Keys& keys);
  std::size_t early() const { return early_.size(); }

 private:
  std::uint64_t next_ = 0;
  std::map<std::uint64_t, Keys> early_;
};

// The guest's side: the host's stream as it arrives, answered query by query.
class GuestFeed {
 public:
  // A Stream message; false, with `why`, when it does not follow on from the ones before.
  // Each message comes several times and in any order: one seen before is nothing, one ahead of
  // the next waits for the ones before it.
  bool receive(const Stream& stream, const char*& why);
  // Messages that came ahead of their turn and wait (at most max_early_streams).
  std::size_t early() const { return early_.size(); }
  static constexpr std::size_t max_early_streams = 512;
  enum class Answer { entry, none, unknown };
  // The next entry for query `at`; `none` when the query has all its answers, `unknown`
  // when the stream has not come that far yet (ask again after more arrived).
  Answer take(std::uint64_t at, Entry& out);
  std::uint64_t complete() const { return complete_; }
  // Entries that the program went past without taking: the two runs differ.
  bool skipped() const { return skipped_; }

 private:
  bool follow_on(const Stream& stream, const char*& why);

  std::deque<Entry> entries_;
  std::uint64_t complete_ = 0;
  std::uint64_t last_at_ = 0;
  bool skipped_ = false;
  std::uint64_t next_seq_ = 0;
  std::map<std::uint64_t, Stream> early_;
};

// The guest's pace: how far its program is behind the host's, by the host's times in the
// Stream messages. A guest that fell behind (it joined late, or the stream was held up)
// skips its waits until it is back within `allowance_ms` (two steps) of the host.
class GuestPace {
 public:
  explicit GuestPace(int allowance_ms = 20) : allowance_ms_(allowance_ms) {}
  // A Stream message complete up to `complete` at host time host_ms arrived at now_ms.
  void heard(std::uint64_t complete, std::int64_t host_ms, std::int64_t now_ms);
  // The program is at `position` at now_ms: true when it should not wait.
  bool behind(std::uint64_t position, std::int64_t now_ms);
  // How far the program at `position` is behind the host at now_ms, beyond the stream's
  // own delay; nothing before the stream has told.
  std::optional<std::int64_t> lag_ms(std::uint64_t position, std::int64_t now_ms);
  // A watcher that chose to be behind (it paused its view) is behind only by more than
  // this on top of the allowance.
  void set_chosen_lag_ms(std::int64_t ms) { chosen_lag_ms_ = std::max<std::int64_t>(0, ms); }
  std::int64_t chosen_lag_ms() const { return chosen_lag_ms_; }
  int allowance_ms() const { return allowance_ms_; }

 private:
  struct Mark {
    std::uint64_t complete;
    std::int64_t host_ms;
  };
  int allowance_ms_;
  std::deque<Mark> marks_;
  bool have_base_ = false;
  std::int64_t base_ms_ = 0;  // the quickest arrival seen: guest time minus host time
  std::int64_t chosen_lag_ms_ = 0;
};

}  // namespace net
