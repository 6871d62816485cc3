// platform/web: the host side of the worker. Input comes from a ring of events in memory
// shared with the page; frames and tones go to the page as messages. Datagrams from the
// page's meeting server wake the waits too (their ring: web_net.h).
//
// The page writes each event (a key going down or up, the pointer, a quit request) into
// the ring, then bumps a signal word and wakes the worker. A wait drains the ring, runs the
// typematic, shows a frame when one is due, and sleeps on the signal word until the next
// thing it must do: its deadline, the next repeat of a held key or the next frame.
//
// The host's clock is the page's monotonic clock itself. Time that a frame or a late
// wake-up took is made up by the machine's chain of delays, the one place that does so
// (platform/timer.cpp), as in the window.
#include "platform/web/web_host.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "platform/machine_state.h"
#include "platform/web/web_damage.h"
#include "platform/web/web_input.h"

// The worker's side of the page's shared memory; see page.js for the layout.
EM_JS(int, web_take_events, (int* out, int max_events),
      { return Module.vilppuTakeEvents(out, max_events); });
EM_JS(void, web_sleep_ms, (double ms), { Module.vilppuSleep(ms); });
EM_JS(void, web_frame_begin, (int width, int height), { Module.vilppuFrameBegin(width, height); });
EM_JS(void, web_frame_rect, (int x, int y, int w, int h, const void* rgba),
      { Module.vilppuFrameRect(x, y, w, h, rgba); });
EM_JS(void, web_frame_end, (), { Module.vilppuFrameEnd(); });
EM_JS(void, web_tone, (int hz), { Module.vilppuTone(hz); });
EM_JS(void, web_tell, (const char* text), { Module.vilppuTell(UTF8ToString(text)); });
EM_JS(void, web_tell_value, (const char* name, int value),
      { Module.vilppuTellValue(UTF8ToString(name), value); });
EM_JS(void, web_finish, (int status), { Module.vilppuFinish(status); });
EM_JS(double, web_wall_ms, (), { return Date.now(); });
EM_JS(void, web_timed_wait_ended, (double now_ms, double late_ms),
      { Module.vilppuTimedWait(now_ms, late_ms); });
EM_JS(int, web_net_waiting, (), { return Module.vilppuNetWaiting(); });

namespace dos {

namespace {

constexpr std::int64_t ns_per_ms = 1'000'000;
// Frames go to the page at most this often; the page shows them at its own refresh.
constexpr std::int64_t frame_period_ns = 1'000'000'000 / 60;
// The ring is looked into no more often than this while the game polls without waiting.
constexpr std::int64_t pump_interval_ns = ns_per_ms / 2;
constexpr int max_events = 64;

enum EventKind : int {
  ev_key_down = 1,
  ev_key_up = 2,
  ev_pointer = 3,
  ev_quit = 4,
  ev_focus_lost = 5,
  ev_hold = 6,    // the page was hidden (1) or shown again (0)
  ev_tap = 7,     // a tap on the picture: a key where the program waits for any key
  ev_control = 8  // an on-screen control: set, action, 1 pressed or 0 released
};

// What a tap stands for where the program waits for a key.
constexpr Key tap_key = Key::space;

std::int64_t real_ns() {
  return static_cast<std::int64_t>(emscripten_get_now() * 1e6);
}

DirtyRows merge(DirtyRows a, DirtyRows b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return {std::min(a.first, b.first), std::max(a.last, b.last)};
}

}  // namespace

struct WebHost::Impl {
  // The machine's clock: the page's clock less the time the page was hidden, during
  // which the machine stood still as a suspended PC does.
  std::int64_t held_total_ns = 0;
  bool held = false;
  std::int64_t clock_ns() const { return real_ns() - held_total_ns; }
  void hold_while_hidden();

  KeyFilter key_filter;
  ControlKeys control_keys;
  std::function<void()> rest_hook;
  bool resting = false;   // inside rest(): a polling loop, not a wait for a key
  bool key_wait = false;  // the program waits for a key and for nothing else
  bool tap_held = false;  // a tap that was a key: its touch is no mouse button
  web::Typematic typematic;
  Modifiers mods;  // as the page last told them
  int buttons = 0;
  bool quit = false;

  Frame frame;
  web::FrameDamage<std::uint32_t> text_damage;  // the rendered text screen
  web::FrameDamage<std::uint8_t> pixel_damage;  // the graphics modes' colour numbers
  std::array<std::uint8_t, 256 * 3> dac{};      // mode 13h's colour table as last sent
  std::vector<std::uint32_t> rgba;              // a rectangle of the frame in the page's byte order
  bool have_frame = false;
  VideoMode mode = VideoMode::text;
  DirtyRows pending;
  std::int64_t next_frame_ns = 0;
  std::int64_t last_pump_ns = 0;
  std::uint64_t rested_serial = 0;  // input_serial() when the last rest began

  void deliver(std::int64_t now);
  void handle(const int* e, std::int64_t now);
  void press(Key key, Modifiers with, std::int64_t now);
  bool frame_pending();
  void present();
  void present_if_due(std::int64_t now) {
    if (now >= next_frame_ns && frame_pending()) {
      present();
      next_frame_ns = now + frame_period_ns;
    }
  }
};

WebHost::WebHost() : impl_(std::make_unique<Impl>()) {}
WebHost::~WebHost() = default;

std::int64_t WebHost::now_ns() {
  return impl_->clock_ns();
}

std::int64_t WebHost::wall_seconds() {
  return static_cast<std::int64_t>(std::floor(web_wall_ms() / 1000.0));
}

void WebHost::tone(int hz) {
  web_tone(hz);
}

void WebHost::Impl::press(Key key, Modifiers with, std::int64_t now) {
  if (key == Key::none || bios_code(key, with) == 0) return;
  typematic.press(key, now);
  if (!key_filter || !key_filter(key, with, false)) input_key(key, with);
}

void WebHost::Impl::handle(const int* e, std::int64_t now) {
  switch (e[0]) {
    case ev_key_down: {
      const Key key = static_cast<Key>(std::clamp(e[1], 0, static_cast<int>(Key::count) - 1));
      mods = web::modifiers_from_bits(e[2]);
      press(key, mods, now);
      break;
    }
    case ev_key_up: {
      const Key key = static_cast<Key>(std::clamp(e[1], 0, static_cast<int>(Key::count) - 1));
      mods = web::modifiers_from_bits(e[2]);
      typematic.release(key);
      break;
    }
    case ev_pointer: {
      // The page sends the position as a fraction of the picture in 1/65536 parts: the
      // driver's range depends on the mode, which the page need not know.
      const bool graphics = screen().mode == VideoMode::graphics;
      const std::int64_t h = graphics ? gfx_height : 200;
      const auto x = static_cast<int>((static_cast<std::int64_t>(e[1]) * 640) >> 16);
      const auto y = static_cast<int>((static_cast<std::int64_t>(e[2]) * h) >> 16);
      input_mouse_move(x, y);
      if (tap_held && (e[3] & 7) == 0) tap_held = false;
      buttons = tap_held ? 0 : e[3] & 7;
      input_mouse_buttons(buttons);
      break;
    }
    case ev_tap:
      // Elsewhere (the menu) the tap is the pointer's click, which the page sends too.
      if (key_wait) {
        input_key(tap_key, {});
        key_wait = false;
        tap_held = true;
      }
      break;
    case ev_control: {
      if (!control_keys) break;
      const auto [key, with] = control_keys(e[1], e[2]);
      if (e[3] != 0) {
        press(key, with, now);
      } else if (key != Key::none) {
        typematic.release(key);
      }
      break;
    }
    case ev_quit:
      quit = true;
      input_quit();
      break;
    case ev_focus_lost:
      // Key-up events do not come to a page that lost the focus.
      typematic.release_all();
      break;
    case ev_hold:
      if (e[1] != 0 && !held) {
        held = true;
        typematic.release_all();
      } else if (e[1] == 0) {
        held = false;
      }
      break;
    default:
      break;
  }
}

void WebHost::Impl::deliver(std::int64_t now) {
  int events[max_events * 4];
  for (;;) {
    const int n = web_take_events(events, max_events);
    for (int i = 0; i < n; ++i) handle(events + 4 * i, now);
    if (n < max_events) break;
  }
  if (held) hold_while_hidden();
  for (int repeats = typematic.take_due(now); repeats > 0; --repeats) {
    if (bios_code(typematic.key(), mods) == 0) continue;
    if (!key_filter || !key_filter(typematic.key(), mods, true)) input_key(typematic.key(), mods);
  }
}

void WebHost::Impl::hold_while_hidden() {
  // Nothing runs until the page is shown again or closed: no steps, no frames, no
  // repeats. The time the page was hidden is taken out of the machine's clock, so that
  // its delays do not make it up afterwards.
  const std::int64_t since = real_ns();
  int events[max_events * 4];
  while (held && !quit) {
    web_sleep_ms(1000);
    for (;;) {
      const int n = web_take_events(events, max_events);
      for (int i = 0; i < n; ++i) handle(events + 4 * i, since - held_total_ns);
      if (n < max_events) break;
    }
  }
  held_total_ns += real_ns() - since;
}

bool WebHost::Impl::frame_pending() {
  pending = merge(pending, take_dirty_rows());
  return !pending.empty() || !have_frame || screen().mode != mode;
}

void WebHost::Impl::present() {
  const ScreenView view = screen();
  const bool full = !have_frame || view.mode != mode;
  DirtyRows rows = merge(pending, take_dirty_rows());
  pending = {};
  if (!full && rows.empty()) return;
  // A new colour table changes every pixel of mode 13h.
  const bool new_dac = view.mode == VideoMode::mode13h &&
                       !std::equal(view.dac.begin(), view.dac.end(), dac.begin(), dac.end());
  if (new_dac) std::copy(view.dac.begin(), view.dac.end(), dac.begin());
  mode = view.mode;
  have_frame = true;
  std::vector<web::Rect> rects;
  if (mode == VideoMode::text) {
    // Text rows are 16 pixel rows high.
    if (full) {
      render(frame);
      text_damage.forget();
    } else {
      render(frame, rows);
    }
    const int unit = frame.height / text_rows;
    const int y0 = full ? 0 : std::clamp(rows.first * unit, 0, frame.height);
    const int y1 = full ? frame.height : std::clamp(rows.last * unit, 0, frame.height);
    rects = text_damage.take(frame.argb, frame.width, frame.height, y0, y1);
  } else {
    const int width = mode == VideoMode::graphics ? gfx_width : vga_width;
    const int height = mode == VideoMode::graphics ? gfx_height : vga_height;
    if (full || new_dac) pixel_damage.forget();
    rects = pixel_damage.take(view.pixels, width, height, full ? 0 : rows.first,
                              full ? height : rows.last);
    if (full || new_dac || frame.width != width || frame.height != height) {
      render(frame);
    } else {
      for (const web::Rect& r : rects) render_part(frame, r.x, r.y, r.w, r.h);
    }
  }
  if (rects.empty()) return;
  web_frame_begin(frame.width, frame.height);
  for (const web::Rect& r : rects) {
    rgba.resize(static_cast<std::size_t>(r.w) * static_cast<std::size_t>(r.h));
    std::size_t i = 0;
    for (int y = r.y; y < r.y + r.h; ++y) {
      const std::uint32_t* row = frame.argb.data() + static_cast<std::size_t>(y) * frame.width;
      for (int x = r.x; x < r.x + r.w; ++x) {
        // 0xAARRGGBB to the bytes R, G, B, A of the page's image data.
        const std::uint32_t p = row[x];
        rgba[i++] = (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
      }
    }
    web_frame_rect(r.x, r.y, r.w, r.h, rgba.data());
  }
  web_frame_end();
}

void WebHost::pump() {
  Impl& m = *impl_;
  const std::int64_t now = m.clock_ns();
  if (now - m.last_pump_ns >= pump_interval_ns) {
    m.last_pump_ns = now;
    m.deliver(now);
  }
  m.present_if_due(now);
}

void WebHost::wait_until(std::int64_t deadline_ns, bool wake_on_input) {
  Impl& m = *impl_;
  // A wait without end that input ends, outside a polling loop's rest: a wait for a key.
  m.key_wait = wake_on_input && !m.resting && deadline_ns >= detail::far_future_ns;
  // A deadline that has passed ends the wait at once.
  const std::int64_t end = std::max(m.clock_ns(), deadline_ns);
  for (;;) {
    std::int64_t now = m.clock_ns();
    m.deliver(now);
    now = m.clock_ns();  // less any time the page was hidden
    m.last_pump_ns = now;
    if ((wake_on_input && take_input_flag()) || m.quit) break;
    // In a network match the partner's input comes as datagrams: a wait that input ends
    // ends when one comes, so that it is taken at once.
    if (wake_on_input && web_net_waiting() != 0) break;
    m.present_if_due(now);
    now = m.clock_ns();
    if (now >= end) {
      // The page counts the delays and when they ended: their period is the game's speed.
      // How late each one woke is counted from when it could have ended at the earliest.
      if (!wake_on_input) {
        web_timed_wait_ended(static_cast<double>(now) / 1e6, static_cast<double>(now - end) / 1e6);
      }
      break;
    }
    std::int64_t wake = std::min(end, m.typematic.next_ns());
    if (m.frame_pending()) wake = std::min(wake, m.next_frame_ns);
    if (wake > now) web_sleep_ms(static_cast<double>(wake - now) / 1e6);
  }
  m.key_wait = false;
}

void WebHost::rest(std::int64_t) {
  Impl& m = *impl_;
  // Input that came since the last rest began may not have been looked at yet (it ended
  // a rest inside another poll): the program sees it before anything blocks again.
  const std::uint64_t serial = input_serial();
  if (serial != m.rested_serial) {
    m.rested_serial = serial;
    return;
  }
  if (m.rest_hook) m.rest_hook();
  // A polling program has nothing with a time to wait for: sleep until the page hands in
  // input, a frame is due or a held key repeats.
  m.resting = true;
  wait_until(detail::far_future_ns, true);
  m.resting = false;
}

void WebHost::tell_page(const std::string& text) {
  web_tell(text.c_str());
}

void WebHost::tell_page_value(const std::string& name, int value) {
  web_tell_value(name.c_str(), value);
}

void WebHost::set_rest_hook(std::function<void()> hook) {
  impl_->rest_hook = std::move(hook);
}

void WebHost::set_control_keys(ControlKeys keys) {
  impl_->control_keys = std::move(keys);
}

void WebHost::set_key_filter(KeyFilter filter) {
  impl_->key_filter = std::move(filter);
}

void WebHost::finish(int status) {
  Impl& m = *impl_;
  if (m.frame_pending()) m.present();
  web_finish(status);
}

}  // namespace dos

// The page's name of every key that the BIOS returns a code for, in Key order, so that the
// page knows which keys are the game's (the rest, F11 and F12, stay the browser's).
extern "C" EMSCRIPTEN_KEEPALIVE const char* vilppu_key_names() {
  static const std::string names = [] {
    std::string all;
    for (int i = 0; i < static_cast<int>(dos::Key::count); ++i) {
      const auto key = static_cast<dos::Key>(i);
      if (i > 0) all.push_back(' ');
      if (dos::bios_code(key, {}) != 0) all.append(dos::web::code_name(key));
    }
    return all;
  }();
  return names.c_str();
}
