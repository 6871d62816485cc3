// net: merging two players' input into one stream, and consuming it on the guest.
#include "net/lockstep.h"

#include <algorithm>

namespace net {

std::uint16_t SuloKeys::code(Action a) const {
  switch (a) {
    case Action::up:
      return up;
    case Action::right:
      return right;
    case Action::left:
      return left;
    case Action::down:
      return down;
    case Action::jump:
      return jump;
    case Action::leave:
      return leave;
    case Action::other:
      return other;
  }
  return other;
}

int input_delay_steps(int round_trip_ms, int step_ms) {
  if (step_ms < 1) step_ms = 1;
  if (round_trip_ms < 0) round_trip_ms = 0;
  const int steps = (round_trip_ms + step_ms - 1) / step_ms;
  return std::clamp(steps, 1, max_input_delay_steps);
}

// ---------------------------------------------------------------------------
// The host.

void HostMerge::local(const Entry& entry, std::int64_t now_ms) {
  if (entry.kind == kind_mouse_move && !local_.empty() &&
      local_.back().entry.kind == kind_mouse_move) {
    // The program sees only where the pointer is at its query: a move that has not reached
    // it yet is overtaken by the next.
    local_.back().entry.x = entry.x;
    local_.back().entry.y = entry.y;
    return;
  }
  if (local_.size() >= max_waiting_local) return;
  local_.push_back(Pending{now_ms + delay_ms_, false, entry, Action::other});
}

void HostMerge::guest(Action action, std::int64_t now_ms) {
  if (going_home_ || guest_.size() >= max_waiting_presses) return;
  guest_.push_back(Pending{now_ms, true, Entry{}, action});
}

void HostMerge::guest_gone() {
  going_home_ = true;
  home_key_given_ = false;
  guest_.clear();
}

std::optional<Entry> HostMerge::give(std::uint64_t at, Entry e, std::int64_t now_ms) {
  e.at = at;
  e.t_ms = now_ms - start_ms_;
  if (e.kind == kind_key) key_at_ = at;
  ++given_now_;
  return e;
}

std::optional<Entry> HostMerge::take(std::uint64_t at, Query query, const Context& c) {
  if (start_ms_ < 0) start_ms_ = c.now_ms;
  if (at > current_) {
    // A new query: every one before it has had all its answers.
    if (current_ > 0) complete_ = std::max(complete_, current_);
    complete_ = std::max(complete_, at - 1);
    current_ = at;
    given_now_ = 0;
  }

  // The clock at any query that finds its seconds changed, as a recording from the host's
  // own input holds it: the run's time passes only through entries of the stream.
  if (!clock_known_ || c.wall_seconds != clock_s_) {
    clock_known_ = true;
    clock_s_ = c.wall_seconds;
    Entry e;
    e.kind = kind_clock;
    e.value = static_cast<std::uint64_t>(c.wall_seconds);
    return give(at, e, c.now_ms);
  }
  if (query == Query::clock) {
    complete_ = std::max(complete_, at);
    return std::nullopt;
  }

  if (c.phase == Phase::menu) {
    // The guest only watches the menu; a guest that left is home, and the next match
    // takes its leave again.
    guest_.clear();
    going_home_ = false;
    leave_given_ = false;
  }

  // Guest presses that mean nothing here are dropped before they could hold up others:
  // "any key" away from a key wait, a leave after the match's one.
  while (!guest_.empty()) {
    const Action a = guest_.front().action;
    if (!((a == Action::other && query != Query::key_wait) || (a == Action::leave && leave_given_)))
      break;
    guest_.pop_front();
  }

  // A query that had its fill gets nothing more; a key wait still gets its key.
  const bool full = given_now_ >= max_query_entries;
  const bool key_only = full && query == Query::key_wait && key_at_ != at;
  if (full && !key_only) {
    complete_ = std::max(complete_, at);
    return std::nullopt;
  }

  bool local_held = false;
  while (c.guard && !local_.empty() && local_.front().due_ms <= c.now_ms) {
    const Verdict v = c.guard(local_.front().entry);
    if (v == Verdict::drop) {
      local_.pop_front();
      continue;
    }
    local_held = v == Verdict::hold && query != Query::key_wait;
    break;
  }
  bool local_due = !local_held && !local_.empty() && local_.front().due_ms <= c.now_ms;
  if (key_only && local_due && local_.front().entry.kind != kind_key) {
    // The first key that is due comes before the other entries ahead of it.
    const auto key = std::find_if(local_.begin(), local_.end(), [&c](const Pending& p) {
      return p.due_ms <= c.now_ms && p.entry.kind == kind_key;
    });
    if (key != local_.end()) {
      const Entry e = key->entry;
      local_.erase(key);
      return give(at, e, c.now_ms);
    }
    local_due = false;
  }
  // The guest's presses reach only the play, one at a time into an empty keyboard buffer.
  const bool guest_due =
      !guest_.empty() && guest_.front().due_ms <= c.now_ms && c.guest_steers && c.keys_waiting == 0;
  if (local_due && (!guest_due || local_.front().due_ms <= guest_.front().due_ms)) {
    const Entry e = local_.front().entry;
    local_.pop_front();
    return give(at, e, c.now_ms);
  }
  if (guest_due) {
    Entry e;
    e.kind = kind_key;
    e.code = c.keys.code(guest_.front().action);
    // A key wait takes Esc as any key (a round end, the winner's picture): only a leave
    // given where the step loop reads it leaves the match, and the guest's next one
    // still can.
    if (guest_.front().action == Action::leave && query != Query::key_wait) leave_given_ = true;
    guest_.pop_front();
    return give(at, e, c.now_ms);
  }

  if (going_home_ && c.phase == Phase::match) {
    // One Esc for every key wait, and one in play to leave the match; the play Esc waits
    // in the keyboard buffer until the step loop reads it.
    const bool give_one = query == Query::key_wait ? home_key_at_ != at : !home_key_given_;
    if (give_one) {
      home_key_given_ = query != Query::key_wait;
      home_key_at_ = at;
      Entry e;
      e.kind = kind_key;
      e.code = c.keys.leave;
      return give(at, e, c.now_ms);
    }
  }
  // Nothing more for this query: it is complete, unless it is a key wait still without
  // its key.
  if (query != Query::key_wait || key_at_ == at) complete_ = std::max(complete_, at);
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// What the host sends.

void StreamOut::mark(std::uint64_t complete, std::int64_t host_ms) {
  if (!marks_.empty() &&
      (complete <= marks_.back().complete || host_ms - marks_.back().host_ms < mark_every_ms))
    return;
  marks_.push_back({complete, host_ms});
}

bool StreamOut::unsent(const Cursor& cursor, std::uint64_t complete) const {
  return cursor.sent < history_.size() && history_[cursor.sent].at <= complete;
}

void StreamOut::emit(Cursor& cursor, std::uint64_t upto, std::int64_t host_ms,
                     std::vector<Stream>& out) {
  for (;;) {
    Stream s;
    s.host_ms = host_ms;
    s.seq = cursor.seq++;
    const std::size_t from = cursor.sent;
    std::size_t end = from;
    while (end < history_.size() && history_[end].at <= upto && end - from < max_entries) ++end;
    // A full message: complete up to before the query of the entry that did not fit, which
    // may have begun in this one.
    const bool more = end < history_.size() && history_[end].at <= upto;
    s.complete = more ? history_[end].at - 1 : upto;
    s.entries.assign(history_.begin() + static_cast<std::ptrdiff_t>(from),
                     history_.begin() + static_cast<std::ptrdiff_t>(end));
    cursor.sent = end;
    cursor.sent_complete = std::max(cursor.sent_complete, s.complete);
    out.push_back(std::move(s));
    if (!more) return;
  }
}

std::vector<Stream> StreamOut::next(Cursor& cursor, std::uint64_t complete, std::int64_t host_ms) {
  std::vector<Stream> out;
  for (; cursor.next_mark < marks_.size() && marks_[cursor.next_mark].complete < complete;
       ++cursor.next_mark) {
    const Mark& m = marks_[cursor.next_mark];
    if (m.complete > cursor.sent_complete) emit(cursor, m.complete, m.host_ms, out);
  }
  if (complete > cursor.sent_complete || unsent(cursor, complete))
    emit(cursor, complete, host_ms, out);
  mark(complete, host_ms);
  cursor.next_mark = marks_.size();
  return out;
}

// ---------------------------------------------------------------------------
// The guest.

std::vector<Keys> KeysInOrder::put(const Keys& keys) {
  std::vector<Keys> due;
  if (keys.seq < next_ || early_.contains(keys.seq)) return due;
  if (keys.seq > next_) {
    if (early_.size() < max_early) early_.emplace(keys.seq, keys);
    return due;
  }
  due.push_back(keys);
  ++next_;
  for (auto it = early_.begin(); it != early_.end() && it->first == next_; it = early_.erase(it)) {
    due.push_back(it->second);
    ++next_;
  }
  return due;
}

bool GuestFeed::receive(const Stream& stream, const char*& why) {
  if (stream.seq < next_seq_ || early_.contains(stream.seq)) return true;  // seen before
  if (stream.seq > next_seq_) {
    if (early_.size() >= max_early_streams) {
      why = "the host's stream is too far ahead";
      return false;
    }
    early_.emplace(stream.seq, stream);
    return true;
  }
  if (!follow_on(stream, why)) return false;
  // The ones that came early and follow on now.
  for (auto it = early_.begin(); it != early_.end() && it->first == next_seq_;
       it = early_.erase(it)) {
    if (!follow_on(it->second, why)) return false;
  }
  return true;
}

bool GuestFeed::follow_on(const Stream& stream, const char*& why) {
  ++next_seq_;
  if (stream.complete < complete_) {
    why = "the host's stream went back";
    return false;
  }
  for (const Entry& e : stream.entries) {
    if (e.at <= complete_ || e.at < last_at_) {
      why = "the host's stream repeats a query";
      return false;
    }
    last_at_ = e.at;
    entries_.push_back(e);
  }
  complete_ = stream.complete;
  return true;
}

GuestFeed::Answer GuestFeed::take(std::uint64_t at, Entry& out) {
  while (!entries_.empty() && entries_.front().at < at) {
    entries_.pop_front();
    skipped_ = true;
  }
  if (!entries_.empty() && entries_.front().at == at) {
    out = entries_.front();
    entries_.pop_front();
    return Answer::entry;
  }
  return at <= complete_ ? Answer::none : Answer::unknown;
}

void GuestPace::heard(std::uint64_t complete, std::int64_t host_ms, std::int64_t now_ms) {
  const std::int64_t offset = now_ms - host_ms;
  if (!have_base_ || offset < base_ms_) base_ms_ = offset;
  have_base_ = true;
  if (marks_.empty() || complete > marks_.back().complete) marks_.push_back({complete, host_ms});
}

std::optional<std::int64_t> GuestPace::lag_ms(std::uint64_t position, std::int64_t now_ms) {
  while (marks_.size() > 1 && marks_[1].complete <= position) marks_.pop_front();
  if (marks_.empty() || marks_.front().complete > position) return std::nullopt;
  return now_ms - marks_.front().host_ms - base_ms_;
}

bool GuestPace::behind(std::uint64_t position, std::int64_t now_ms) {
  const std::optional<std::int64_t> lag = lag_ms(position, now_ms);
  return lag && *lag > allowance_ms_ + chosen_lag_ms_;
}

}  // namespace net
