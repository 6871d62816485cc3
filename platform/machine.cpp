// platform: the current machine, its boot, the waits and polls that hand control to the
// host, input from the host, exit, the speaker, the clock and the random numbers.
#include <algorithm>
#include <chrono>
#include <limits>
#include <stdexcept>
#include <utility>

#include "platform/machine_state.h"

namespace dos {

namespace {

// The host of a machine that nobody booted: time stands still until a wait moves it,
// and a wait for input that can never come is an error instead of a hang.
class NoHost final : public Host {
 public:
  std::int64_t now_ns() override { return now_; }
  std::int64_t wall_seconds() override { return 1'700'000'000 + now_ / 1'000'000'000; }
  void wait_until(std::int64_t deadline_ns, bool wake_on_input) override {
    if (wake_on_input && take_input_flag()) return;
    if (deadline_ns - now_ > 24LL * 3600 * 1'000'000'000) {
      throw std::runtime_error("dos: waiting for input on a machine without a host");
    }
    now_ = std::max(now_, deadline_ns);
  }
  void pump() override {}
  void tone(int) override {}

 private:
  std::int64_t now_ = 0;
};

NoHost no_host;
std::unique_ptr<detail::Machine> current;

// A wait this far ahead stands for "until input comes".
constexpr std::int64_t far_future_ns = std::numeric_limits<std::int64_t>::max() / 4;
constexpr std::int64_t ns_per_ms = 1'000'000;
// A delay that starts within this of the previous deadline continues from that deadline,
// so that "work, delay(D)" loops keep a period of D without drift.
constexpr std::int64_t chain_slack_ns = 2 * ns_per_ms;
// Polls in a row that run at full speed before each empty one waits a little.
constexpr int free_polls = 16;
constexpr std::int64_t poll_pause_ns = 4 * ns_per_ms;

void fresh(detail::Machine& m, Host& h, bool mouse_present) {
  m.host = &h;
  m.mouse_present = mouse_present;
  m.last_deadline_ns = h.now_ns();
  detail::set_text_mode();
  detail::clear_surface();
  detail::set_standard_dac(m.dac);
  std::fill(m.vga.begin(), m.vga.end(), std::uint8_t{0});
}

}  // namespace

namespace detail {

Surface surface;

Machine& machine() {
  if (!current) {
    current = std::make_unique<Machine>();
    fresh(*current, no_host, true);
  }
  return *current;
}

void check_quit() {
  Machine& m = machine();
  if (!m.quit_requested || m.quitting) return;
  m.quitting = true;
  if (m.quit_hook) m.quit_hook();
  throw ProgramExit{0};
}

void note_input() {
  Machine& m = machine();
  m.input_flag = true;
  ++m.input_serial;
  m.polls_in_a_row = 0;
}

void wait(std::int64_t deadline_ns, bool wake_on_input) {
  Machine& m = machine();
  check_quit();
  m.polls_in_a_row = 0;
  m.host->wait_until(deadline_ns, wake_on_input);
  check_quit();
}

void poll() {
  Machine& m = machine();
  check_quit();
  m.host->pump();
  check_quit();
  if (++m.polls_in_a_row > free_polls && m.key_count == 0) {
    // A loop that polls without pause: let the core rest a moment (input wakes it).
    m.host->wait_until(m.host->now_ns() + poll_pause_ns, true);
    m.polls_in_a_row = free_polls;
    check_quit();
  }
}

}  // namespace detail

using detail::machine;

void boot(Host& h, bool mouse_present) {
  current = std::make_unique<detail::Machine>();
  fresh(*current, h, mouse_present);
}

Host& host() {
  return *machine().host;
}

void exit(int status) {
  throw ProgramExit{status};
}

// ---------------------------------------------------------------------------
// Input from the host.

void input_key(Key key, Modifiers mods) {
  detail::Machine& m = machine();
  m.mods = mods;
  const std::uint16_t code = bios_code(key, mods);
  if (code != 0) input_code(code);
}

void input_code(std::uint16_t code) {
  detail::Machine& m = machine();
  detail::note_input();
  if (code == 0 || m.key_count >= detail::keyboard_buffer_keys) return;  // full: dropped
  m.keys[static_cast<std::size_t>((m.key_head + m.key_count) % detail::keyboard_buffer_keys)] =
      code;
  ++m.key_count;
}

void input_mouse_move(int x, int y) {
  detail::Machine& m = machine();
  const int max_y = m.mode == VideoMode::graphics ? gfx_height - 1 : 199;
  x = std::clamp(x, 0, 639);
  y = std::clamp(y, 0, max_y);
  if (x == m.mouse_x && y == m.mouse_y) return;
  m.mouse_x = x;
  m.mouse_y = y;
  detail::note_input();
}

void input_mouse_buttons(int mask) {
  detail::Machine& m = machine();
  mask &= 7;
  if (mask == m.mouse_buttons) return;
  // A press is kept for the next status query, so that a click released before the
  // program looks is still seen once.
  m.mouse_pressed |= mask & ~m.mouse_buttons;
  m.mouse_buttons = mask;
  detail::note_input();
}

void input_quit() {
  machine().quit_requested = true;
  detail::note_input();
}

void set_quit_hook(std::function<void()> hook) {
  machine().quit_hook = std::move(hook);
}

bool take_input_flag() {
  detail::Machine& m = machine();
  const bool f = m.input_flag;
  m.input_flag = false;
  return f;
}

std::uint64_t input_serial() {
  return machine().input_serial;
}

// ---------------------------------------------------------------------------
// Screen read-back.

ScreenView screen() {
  const detail::Machine& m = machine();
  ScreenView v{};
  v.mode = m.mode;
  v.cells = m.cells;
  v.cursor_col = m.cur_x;
  v.cursor_row = m.cur_y;
  v.cursor_visible = m.cursor_shown();
  if (m.mode == VideoMode::mode13h) {
    v.pixels = m.vga;
  } else {
    v.pixels = std::span<const std::uint8_t>(detail::surface.pixels, sizeof detail::surface.pixels);
  }
  v.dac = m.dac;
  v.mouse_pointer_visible = m.mouse_pointer_shown();
  v.mouse_x = m.mouse_x;
  v.mouse_y = m.mouse_y;
  return v;
}

DirtyRows take_dirty_rows() {
  detail::Machine& m = machine();
  switch (m.mode) {
    case VideoMode::text: {
      // The cursor and the pointer are drawn over the cells: where they were and where
      // they are now must both be redrawn.
      const int cursor_cell = m.cursor_shown() ? m.cur_y * text_cols + m.cur_x : -1;
      const int mouse_cell =
          m.mouse_pointer_shown() ? (m.mouse_y / 8) * text_cols + m.mouse_x / 8 : -1;
      for (auto [now, shown] : {std::pair{cursor_cell, &m.shown_cursor_cell},
                                std::pair{mouse_cell, &m.shown_mouse_cell}}) {
        if (now == *shown) continue;
        if (now >= 0) m.text_dirty.touch(now / text_cols);
        if (*shown >= 0) m.text_dirty.touch(*shown / text_cols);
        *shown = now;
      }
      return m.text_dirty.take();
    }
    case VideoMode::graphics: {
      detail::Surface& s = detail::surface;
      DirtyRows r{s.dirty_first, s.dirty_last};
      s.dirty_first = detail::Surface::height;
      s.dirty_last = 0;
      return r.empty() ? DirtyRows{} : r;
    }
    case VideoMode::mode13h:
      return m.vga_dirty.take();
  }
  return {};
}

void mark_all_dirty() {
  detail::Machine& m = machine();
  m.text_dirty.all();
  m.vga_dirty.all();
  detail::surface.dirty_first = 0;
  detail::surface.dirty_last = detail::Surface::height;
}

// ---------------------------------------------------------------------------
// Speaker and time.

void sound(int hz) {
  detail::Machine& m = machine();
  if (hz < 0) hz = 0;
  m.speaker_hz = hz;
  m.host->tone(hz);
}

void nosound() {
  sound(0);
}

int speaker_hz() {
  return machine().speaker_hz;
}

void delay(int ms) {
  detail::Machine& m = machine();
  if (ms < 0) ms = 0;
  const std::int64_t now = m.host->now_ns();
  const std::int64_t from = now - m.last_deadline_ns <= chain_slack_ns ? m.last_deadline_ns : now;
  const std::int64_t deadline = from + ms * ns_per_ms;
  m.last_deadline_ns = deadline;
  detail::wait(deadline, false);
}

void sleep(int seconds) {
  if (seconds < 0) seconds = 0;
  delay(seconds * 1000);
}

std::int64_t time(std::int64_t* t) {
  const std::int64_t s = machine().host->wall_seconds();
  if (t) *t = s;
  return s;
}

// ---------------------------------------------------------------------------
// Keyboard services.

namespace {

std::uint16_t take_key() {
  detail::Machine& m = machine();
  while (m.key_count == 0) detail::wait(far_future_ns, true);
  const std::uint16_t code = m.keys[static_cast<std::size_t>(m.key_head)];
  m.key_head = (m.key_head + 1) % detail::keyboard_buffer_keys;
  --m.key_count;
  return code;
}

}  // namespace

int bioskey(int cmd) {
  detail::Machine& m = machine();
  switch (cmd) {
    case 0:
      return take_key();
    case 1:
      detail::poll();
      return m.key_count == 0 ? 0 : m.keys[static_cast<std::size_t>(m.key_head)];
    case 2: {
      int flags = 0;
      if (m.mods.shift) flags |= 0x02;
      if (m.mods.ctrl) flags |= 0x04;
      if (m.mods.alt) flags |= 0x08;
      if (m.mods.num_lock) flags |= 0x20;
      if (m.mods.caps_lock) flags |= 0x40;
      return flags;
    }
    default:
      return 0;
  }
}

int getch() {
  // One call takes one whole key from the buffer. An extended key (an arrow, a function
  // key) gives its character byte 0, and nothing of it is left for the next call.
  return take_key() & 0xFF;
}

int kbhit() {
  detail::Machine& m = machine();
  detail::poll();
  return m.key_count != 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Mouse driver.

MouseRegs mouse_int33(MouseRegs regs) {
  detail::Machine& m = machine();
  if (!m.mouse_present) {
    if (regs.ax == 0) regs.ax = 0;
    return regs;
  }
  switch (regs.ax) {
    case 0:
      m.mouse_counter = -1;
      m.mouse_pressed = 0;
      m.mouse_x = 320;
      m.mouse_y = m.mode == VideoMode::graphics ? 240 : 100;
      regs.ax = 0xFFFF;
      regs.bx = 3;
      break;
    case 1:
      if (m.mouse_counter < 0) ++m.mouse_counter;
      break;
    case 2:
      --m.mouse_counter;
      break;
    case 3:
      detail::poll();
      regs.bx = m.mouse_buttons | m.mouse_pressed;
      m.mouse_pressed = 0;
      regs.cx = m.mouse_x;
      regs.dx = m.mouse_y;
      break;
    case 4: {
      const int max_y = m.mode == VideoMode::graphics ? gfx_height - 1 : 199;
      m.mouse_x = std::clamp(regs.cx, 0, 639);
      m.mouse_y = std::clamp(regs.dx, 0, max_y);
      break;
    }
    default:
      break;
  }
  return regs;
}

// ---------------------------------------------------------------------------
// Random numbers: a 32-bit linear congruential generator, 15 bits out.

int rand() {
  detail::Machine& m = machine();
  m.rand_state = m.rand_state * 1103515245u + 12345u;
  return static_cast<int>((m.rand_state >> 16) & 0x7FFF);
}

void srand(unsigned seed) {
  machine().rand_state = seed;
}

int random(int n) {
  // The product in 32-bit signed arithmetic as the PC computes it: it wraps (defined
  // here, through unsigned) instead of overflowing, and the division truncates.
  const auto r =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(rand()) * static_cast<std::uint32_t>(n));
  return r / 32768;
}

void randomize() {
  srand(static_cast<unsigned>(time() & 0xFFFF));
}

}  // namespace dos
