// platform: the timer. `delay` waits on a chain of deadlines, `sleep` is a long delay,
// and `time` reads the clock in whole seconds: from the host, each new reading going
// into the stream as a clock entry, or from the stream's source.
#include "platform/machine_state.h"

namespace dos {

namespace {

using detail::ns_per_ms;

// A delay that starts within this of the previous deadline continues from that deadline,
// so that "work, delay(D)" loops keep a period of D without drift. This is the only place
// that makes up for lost time: the hosts' clocks run straight, and a wait that ended
// late (a frame shown, a slow wake-up) is paid back by the next delay of the chain.
// A wait may end late by the host's work (a frame shown, a slow wake-up on a busy
// machine); the program's own work between two delays takes microseconds.
constexpr std::int64_t chain_slack_ns = 20 * ns_per_ms;

}  // namespace

namespace detail {

void timer_start(std::int64_t now_ns) {
  machine().timer.last_deadline_ns = now_ns;
}

void timer_set_clock(std::int64_t seconds) {
  Timer& t = machine().timer;
  t.clock_known = true;
  t.clock_s = seconds;
}

void timer_forget_clock() {
  machine().timer.clock_known = false;
}

std::int64_t timer_note_clock() {
  Machine& m = machine();
  Timer& timer = m.timer;
  const std::int64_t s = m.host->wall_seconds();
  if (!timer.clock_known || s != timer.clock_s) {
    timer.clock_known = true;
    timer.clock_s = s;
    stream::Entry e{stream::Kind::clock};
    e.value = static_cast<std::uint64_t>(s);
    record(e);
  }
  return s;
}

}  // namespace detail

void delay(int ms) {
  detail::Machine& m = detail::machine();
  detail::Timer& t = m.timer;
  if (ms < 0) ms = 0;
  detail::stream_delay(ms);
  const std::int64_t now = m.host->now_ns();
  const std::int64_t from = now - t.last_deadline_ns <= chain_slack_ns ? t.last_deadline_ns : now;
  const std::int64_t deadline = from + ms * ns_per_ms;
  t.last_deadline_ns = deadline;
  detail::QueryScope scope;
  detail::wait(deadline, false, stream::Query::delay);
}

void sleep(int seconds) {
  if (seconds < 0) seconds = 0;
  delay(seconds * 1000);
}

std::int64_t time(std::int64_t* t) {
  detail::Machine& m = detail::machine();
  detail::Timer& timer = m.timer;
  detail::QueryScope scope;
  std::int64_t s = 0;
  if (m.stream.source) {
    detail::feed(stream::Query::clock);
    s = timer.clock_s;
  } else {
    s = detail::timer_note_clock();
  }
  if (t) *t = s;
  return s;
}

}  // namespace dos
