// platform/sdl: the pacing of waits and frames, and the quit signals (Ctrl+C, a kill, a
// logout).
//
// The host's clock is the steady clock itself. Frames are presented at most once per
// display refresh, never with a vsync block: the game's step delay is its speed. A wait
// sleeps to its deadline, in the event queue while there is time (so that input wakes it
// at once) and precisely at the end; time that a frame or a late wake-up took is made up
// by the machine's chain of delays, the one place that does so (platform/timer.cpp).
// A program that polls and finds nothing rests in the event queue until input comes, a
// frame or a key repeat (the keyboard's or a pad's) is due, or a quit signal arrives.
#include <algorithm>
#include <cerrno>
#include <ctime>
#include <limits>

#include "platform/sdl/sdl_host_impl.h"

namespace dos {

namespace {

// The event queue's timeout counts whole milliseconds and may overshoot by about one:
// stop waiting there this long before a deadline and sleep the rest precisely.
constexpr std::int64_t queue_margin_ns = 2 * ns_per_ms;
// Longest single block in the event queue: a quit signal is noticed within it.
constexpr int longest_block_ms = 200;
// Pending window events are looked at no more often than this while the game polls or
// sleeps out the end of a wait: each look costs a few system calls, and a key still
// reaches the game well within a display refresh.
constexpr std::int64_t pump_interval_ns = 4 * ns_per_ms;
constexpr std::int64_t forever_ns = std::numeric_limits<std::int64_t>::max() / 4;

void sleep_until_ns(std::int64_t deadline_ns) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(deadline_ns / 1'000'000'000);
  ts.tv_nsec = static_cast<long>(deadline_ns % 1'000'000'000);
  // steady_clock is CLOCK_MONOTONIC on Linux, so an absolute sleep on it does not drift.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    if (quit_signal_pending()) return;
  }
}

}  // namespace

void SdlHost::Impl::check_quit_signal() {
  if (quit_signals && take_quit_signal()) request_quit();
}

void SdlHost::Impl::drain_events(SdlHost& host) {
  // One pump, then everything queued: SDL_PollEvent would stop at the marker that an
  // earlier SDL_WaitEventTimeout may have left in the queue, before events queued after it.
  SDL_PumpEvents();
  SDL_Event batch[16];
  int n = 0;
  while ((n = SDL_PeepEvents(batch, 16, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT)) > 0) {
    for (int i = 0; i < n; ++i) host.handle_event(&batch[i]);
  }
}

bool SdlHost::Impl::present() {
  if (!drawing->present()) return false;
  ++presents;
  return true;
}

// Shows the pending frame that is due at `now`. Frames keep the display's cadence, so a
// present that came a little late does not push the following ones back.
void SdlHost::Impl::present_due(std::int64_t now) {
  present();
  next_frame_ns = next_frame_ns + period_ns > now ? next_frame_ns + period_ns : now + period_ns;
}

void SdlHost::Impl::block(SdlHost& host, std::int64_t until, bool wake_on_input) {
  // Each look into the window system costs a few system calls: skip the ones that can
  // find nothing new (just looked, or the event queue timed out empty).
  bool look = steady_ns() - last_pump_ns >= pump_interval_ns;
  for (;;) {
    if (look) {
      drain_events(host);
      last_pump_ns = steady_ns();
    }
    std::int64_t now = steady_ns();
    check_quit_signal();
    repeat_keys(now);
    follow_pointer();
    if ((wake_on_input && take_input_flag()) || quit) return;
    bool pending = drawing->changed();
    if (pending && now >= next_frame_ns) {
      present_due(now);
      now = steady_ns();
      pending = false;
    }
    if (now >= until) return;
    // Wake for the end, the frame that waits to be shown, or the held key's repeat.
    std::int64_t wake = next_repeat(until);
    if (pending) wake = std::min(wake, next_frame_ns);
    if (!wake_on_input) {
      // Input during a plain wait waits for its end in the event queue, as it would in
      // the keyboard buffer: one precise sleep, broken only to show a frame or to see a
      // close request in time.
      wake = std::min(wake, now + longest_block_ms * ns_per_ms);
      sleep_until_ns(wake);
      look = steady_ns() - last_pump_ns >= pump_interval_ns;
      continue;
    }
    const std::int64_t left_ns = wake - now;
    if (wake != until || left_ns > queue_margin_ns) {
      // A frame or a repeat may come a millisecond late; the wait's own end may not.
      const std::int64_t margin = wake == until ? queue_margin_ns : 0;
      const std::int64_t ms =
          std::clamp<std::int64_t>((left_ns - margin) / ns_per_ms + 1, 1, longest_block_ms);
      // The event that ends the wait is taken here, the rest at the top of the loop.
      SDL_Event e;
      look = SDL_WaitEventTimeout(&e, static_cast<int>(ms)) != 0;
      if (look) host.handle_event(&e);
    } else {
      sleep_until_ns(wake);
      look = steady_ns() - last_pump_ns >= pump_interval_ns;
    }
  }
}

std::int64_t SdlHost::now_ns() {
  return steady_ns();
}

void SdlHost::pump() {
  Impl& m = *impl_;
  const std::int64_t now = steady_ns();
  if (now - m.last_pump_ns >= pump_interval_ns) {
    m.last_pump_ns = now;
    m.drain_events(*this);
  }
  m.check_quit_signal();
  m.repeat_keys(now);
  m.follow_pointer();
  if (now >= m.next_frame_ns && m.drawing->changed()) m.present_due(now);
}

void SdlHost::wait_until(std::int64_t deadline_ns, bool wake_on_input) {
  impl_->block(*this, deadline_ns, wake_on_input);
}

void SdlHost::rest(std::int64_t) {
  Impl& m = *impl_;
  // Input that came since the last rest began may not have been looked at yet (it ended
  // a rest inside another poll): the program sees it before anything blocks again.
  const std::uint64_t serial = input_serial();
  if (serial != m.rested_serial) {
    m.rested_serial = serial;
    return;
  }
  // Nothing the program waits for has a time: rest until something comes.
  m.block(*this, forever_ns, true);
}

bool SdlHost::present_now() {
  const bool shown = impl_->present();
  impl_->next_frame_ns = steady_ns() + impl_->period_ns;
  return shown;
}

void SdlHost::hold_last_screen() {
  Impl& m = *impl_;
  if (m.quit || screen().mode != VideoMode::text) return;
  m.drawing->lost();
  present_now();
  m.stop_repeats();
  // Until a key, a mouse click or the close button (or a quit signal).
  for (;;) {
    m.check_quit_signal();
    if (m.quit) return;
    m.expire_notice(steady_ns());
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, longest_block_ms) == 0) continue;
    switch (e.type) {
      case SDL_QUIT:
        return;
      case SDL_KEYDOWN:
        if (e.key.repeat) break;
        if (e.key.keysym.scancode != SDL_SCANCODE_F12) return;
        m.key_down(e.key, *this);  // a screenshot of the last screen
        break;
      case SDL_MOUSEBUTTONDOWN:
        return;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
            e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          m.drawing->lost();
          present_now();
        }
        break;
      default:
        break;
    }
  }
}

}  // namespace dos
