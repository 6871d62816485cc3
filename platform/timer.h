// platform: the timer, inside the machine. `delay` and `sleep` (pc.h) wait on a chain of
// deadlines that keeps a loop's period; `time` reads the clock in whole seconds, which
// the input stream carries as clock entries, so that a recorded run reads the clock it
// read then.
#pragma once

#include <cstdint>

namespace dos::detail {

struct Timer {
  std::int64_t last_deadline_ns = 0;  // where the chain of delays stands
  bool clock_known = false;           // a clock entry gave (or the host told) `clock_s`
  std::int64_t clock_s = 0;
};

// The chain starts afresh at the host's time `now_ns` (a machine booted).
void timer_start(std::int64_t now_ns);
// A clock entry: time() answers `seconds` from now on.
void timer_set_clock(std::int64_t seconds);
// A stream attached: no reading of the clock is known to it yet.
void timer_forget_clock();
// Without a source: the host's clock in seconds, recorded as a clock entry when it changed.
std::int64_t timer_note_clock();

}  // namespace dos::detail
