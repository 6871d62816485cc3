// platform: the outside world as the emulated PC sees it.
//
// A host presents the machine's screen, delivers input into the machine, waits, tells
// time and makes tones. The SDL window (platform/sdl) and the headless test host
// (platform/headless) are the two hosts. The machine calls the host only from its
// waits and polls, so a host never runs on its own thread.
#pragma once

#include <cstdint>
#include <functional>

namespace dos {

class Host {
 public:
  virtual ~Host() = default;

  // Monotonic time in nanoseconds (virtual time in the headless host).
  virtual std::int64_t now_ns() = 0;
  // Wall clock in whole seconds, for time() and randomize().
  virtual std::int64_t wall_seconds() = 0;

  // Block until now_ns() >= deadline_ns. While waiting, deliver input into the machine
  // and present the screen when a frame is due. With wake_on_input, return early as
  // soon as input has been delivered (a key, a mouse change, a quit request).
  virtual void wait_until(std::int64_t deadline_ns, bool wake_on_input) = 0;

  // Deliver pending input without blocking; present when a frame is due.
  virtual void pump() = 0;

  // The program polls without pause and finds nothing new. It set no deadline, so a host
  // may rest until input comes; deadline_ns is the latest a host that keeps virtual time
  // lets it rest when it knows of no input to come (the test host's clock then moves
  // there; with input scripted it moves to that input, as a window rests until it comes).
  virtual void rest(std::int64_t deadline_ns) { wait_until(deadline_ns, true); }

  // Start a square-wave tone (hz > 0) or silence the speaker (hz == 0).
  virtual void tone(int hz) = 0;
};

}  // namespace dos
