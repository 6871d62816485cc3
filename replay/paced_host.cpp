// replay: the paced clock over the window's host.
#include "replay/paced_host.h"

#include <algorithm>

#include "platform/machine.h"

namespace replay {

namespace {
// Waits are cut into slices this long, so that a pause or a change of speed takes at once.
constexpr std::int64_t slice_ns = 20'000'000;
}  // namespace

PacedHost::PacedHost(dos::Host& inner) : inner_(inner), base_inner_ns_(inner.now_ns()) {}

std::int64_t PacedHost::now_ns() {
  if (paused_) return base_ns_;
  return base_ns_ + (inner_.now_ns() - base_inner_ns_) * speed_;
}

std::int64_t PacedHost::wall_seconds() {
  return inner_.wall_seconds();
}

void PacedHost::set_paused(bool paused) {
  if (paused == paused_) return;
  base_ns_ = now_ns();
  base_inner_ns_ = inner_.now_ns();
  paused_ = paused;
  inner_.tone(paused ? 0 : tone_hz_);
}

void PacedHost::set_speed(int times) {
  base_ns_ = now_ns();
  base_inner_ns_ = inner_.now_ns();
  speed_ = std::max(times, 1);
}

void PacedHost::wait_until(std::int64_t deadline_ns, bool) {
  // The player's input never ends a wait: only the recorded stream does. A request to
  // end (the close button, Ctrl+C, Esc) ends it at once.
  const std::uint64_t serial = dos::input_serial();
  for (;;) {
    if (dos::input_serial() != serial) return;
    const std::int64_t now = now_ns();
    if (!paused_ && now >= deadline_ns) return;
    const std::int64_t inner_now = inner_.now_ns();
    std::int64_t until = inner_now + slice_ns;
    if (!paused_) until = std::min(until, base_inner_ns_ + (deadline_ns - base_ns_) / speed_);
    inner_.wait_until(std::max(until, inner_now), false);
  }
}

void PacedHost::pump() {
  inner_.pump();
}

void PacedHost::tone(int hz) {
  tone_hz_ = hz;
  if (!paused_) inner_.tone(hz);
}

bool PacedHost::watch_key(dos::Key key, bool repeat) {
  if (repeat) return true;
  switch (key) {
    case dos::Key::space:
      set_paused(!paused());
      break;
    case dos::Key::right:
      set_speed(speed() == 1 ? fast_speed : 1);
      break;
    case dos::Key::escape:
      dos::input_quit();
      break;
    default:
      break;
  }
  return true;
}

}  // namespace replay
