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
  local_.push_back(Pending{now_ms + delay_ms_, false, entry, Action::other});
}

void HostMerge::guest(Action action, std::int64_t now_ms) {
  if (going_home_) return;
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
  unsent_.push_back(e);
  record_.push_back(e);
  return e;
}

std::optional<Entry> HostMerge::take(std::uint64_t at, Query query, const Context& c) {
  if (start_ms_ < 0) start_ms_ = c.now_ms;
  if (at > current_) {
    // A new query: every one before it has had all its answers.
    if (current_ > 0) complete_ = std::max(complete_, current_);
    complete_ = std::max(complete_, at - 1);
    current_ = at;
  }

  if (query == Query::clock) {
    if (!clock_known_ || c.wall_seconds != clock_s_) {
      clock_known_ = true;
      clock_s_ = c.wall_seconds;
      Entry e;
      e.kind = kind_clock;
      e.value = static_cast<std::uint64_t>(c.wall_seconds);
      return give(at, e, c.now_ms);
    }
    complete_ = std::max(complete_, at);
    return std::nullopt;
  }

  if (c.phase == Phase::menu) {
    // The guest only watches the menu; a guest that left is home.
    guest_.clear();
    going_home_ = false;
  }

  // Guest presses that mean nothing here are dropped before they could hold up others.
  while (!guest_.empty() && query != Query::key_wait && guest_.front().action == Action::other)
    guest_.pop_front();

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
  const bool local_due = !local_held && !local_.empty() && local_.front().due_ms <= c.now_ms;
  const bool guest_due = !guest_.empty() && guest_.front().due_ms <= c.now_ms;
  if (local_due && (!guest_due || local_.front().due_ms <= guest_.front().due_ms)) {
    const Entry e = local_.front().entry;
    local_.pop_front();
    return give(at, e, c.now_ms);
  }
  if (guest_due) {
    Entry e;
    e.kind = kind_key;
    e.code = c.keys.code(guest_.front().action);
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

Stream HostMerge::drain(std::int64_t now_ms) {
  Stream s;
  s.complete = complete_;
  s.host_ms = start_ms_ < 0 ? 0 : now_ms - start_ms_;
  // Only entries of complete queries go: the guest must never act on half a query.
  auto end = std::find_if(unsent_.begin(), unsent_.end(),
                          [this](const Entry& e) { return e.at > complete_; });
  if (end - unsent_.begin() > static_cast<std::ptrdiff_t>(max_entries)) {
    // More than one message holds: cut between queries, never inside one.
    end = unsent_.begin() + static_cast<std::ptrdiff_t>(max_entries);
    while (end != unsent_.begin() && (end - 1)->at == end->at) --end;
  }
  s.entries.assign(unsent_.begin(), end);
  unsent_.erase(unsent_.begin(), end);
  if (!unsent_.empty() && unsent_.front().at <= complete_) {
    // More than one message's worth: this one is complete only up to before the next.
    s.complete = unsent_.front().at - 1;
  }
  return s;
}

std::vector<Entry> HostMerge::take_record() {
  std::vector<Entry> r;
  r.swap(record_);
  return r;
}

// ---------------------------------------------------------------------------
// The guest.

bool GuestFeed::receive(const Stream& stream, const char*& why) {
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

bool GuestPace::behind(std::uint64_t position, std::int64_t now_ms) {
  while (marks_.size() > 1 && marks_[1].complete <= position) marks_.pop_front();
  if (marks_.empty() || marks_.front().complete > position) return false;
  const std::int64_t lag = now_ms - marks_.front().host_ms - base_ms_;
  return lag > allowance_ms_;
}

}  // namespace net
