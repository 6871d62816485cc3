// platform: the current machine, its boot, the waits and polls that hand control to the
// host, input from the host, exit, the speaker, the clock and the random numbers.
#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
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
stream::Files* files_hook = nullptr;

// A wait this far ahead stands for "until input comes".
constexpr std::int64_t far_future_ns = std::numeric_limits<std::int64_t>::max() / 4;
constexpr std::int64_t ns_per_ms = 1'000'000;
// A delay that starts within this of the previous deadline continues from that deadline,
// so that "work, delay(D)" loops keep a period of D without drift. This is the only place
// that makes up for lost time: the hosts' clocks run straight, and a wait that ended
// late (a frame shown, a slow wake-up) is paid back by the next delay of the chain.
// A wait may end late by the host's work (a frame shown, a slow wake-up on a busy
// machine); the program's own work between two delays takes microseconds.
constexpr std::int64_t chain_slack_ns = 20 * ns_per_ms;
// Polls in a row that run at full speed before each further one rests.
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
  // The window closed during a replay or a network match: nothing of the run to keep.
  if (m.live_quit) throw ProgramExit{0};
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

QueryScope::QueryScope() {
  Machine& m = machine();
  ++m.query;
  m.in_query = true;
  // A recording holds the clock at least once a second, whether the program reads it or
  // not: time passes in a recorded run only through entries the file holds, and a file's
  // run is bounded by its size.
  if (m.sink && !m.source) note_clock();
}

std::int64_t note_clock() {
  Machine& m = machine();
  const std::int64_t s = m.host->wall_seconds();
  if (!m.clock_known || s != m.clock_s) {
    m.clock_known = true;
    m.clock_s = s;
    stream::Entry e{stream::Kind::clock};
    e.value = static_cast<std::uint64_t>(s);
    record(e);
  }
  return s;
}

QueryScope::~QueryScope() {
  machine().in_query = false;
}

std::int64_t stream_ms() {
  Machine& m = machine();
  return (m.host->now_ns() - m.stream_start_ns) / ns_per_ms;
}

void record(stream::Entry e) {
  Machine& m = machine();
  if (!m.sink) return;
  // Input that arrives between queries belongs to the next one, the first that can see it.
  e.at = std::max(m.in_query ? m.query : m.query + 1, m.last_entry_at);
  m.last_entry_at = e.at;
  e.t_ms = std::max(stream_ms(), m.last_entry_ms);
  m.last_entry_ms = e.t_ms;
  m.sink->put(e);
}

void feed(stream::Query query) {
  Machine& m = machine();
  if (!m.source) return;
  while (std::optional<stream::Entry> e = m.source->take(m.query, query)) {
    // A wait that only input could end lasts as long as it did when the run was recorded.
    if (query == stream::Query::key_wait || query == stream::Query::poll) {
      const std::int64_t due = m.stream_start_ns + e->t_ms * ns_per_ms;
      if (due > m.host->now_ns()) m.host->wait_until(due, false);
    }
    apply(*e);
  }
  take_input_flag();
}

void wait(std::int64_t deadline_ns, bool wake_on_input, stream::Query query) {
  Machine& m = machine();
  check_quit();
  m.polls_in_a_row = 0;
  m.host->wait_until(deadline_ns, wake_on_input);
  feed(query);
  check_quit();
}

void poll() {
  Machine& m = machine();
  QueryScope scope;
  check_quit();
  m.host->pump();
  feed(stream::Query::poll);
  check_quit();
  if (++m.polls_in_a_row > free_polls) {
    // A loop that polls without pause: let the core rest (input wakes it). Whatever the
    // buffer holds, so that a loop that never takes its key still lets time pass.
    m.host->rest(m.host->now_ns() + poll_pause_ns);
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

namespace {

std::uint16_t modifier_bits(Modifiers mods) {
  return static_cast<std::uint16_t>((mods.shift ? stream::shift : 0) |
                                    (mods.ctrl ? stream::ctrl : 0) | (mods.alt ? stream::alt : 0) |
                                    (mods.caps_lock ? stream::caps_lock : 0) |
                                    (mods.num_lock ? stream::num_lock : 0));
}

// Each change of state that input makes, whether the host or a stream source brings it;
// false when it changed nothing.
bool apply_mods(Modifiers mods) {
  detail::Machine& m = machine();
  if (modifier_bits(mods) == modifier_bits(m.mods)) return false;
  m.mods = mods;
  return true;
}

void apply_code(std::uint16_t code) {
  detail::Machine& m = machine();
  detail::note_input();
  if (code == 0 || m.key_count >= detail::keyboard_buffer_keys) return;  // full: dropped
  m.keys[static_cast<std::size_t>((m.key_head + m.key_count) % detail::keyboard_buffer_keys)] =
      code;
  ++m.key_count;
}

bool apply_mouse_move(int x, int y) {
  detail::Machine& m = machine();
  const int max_y = m.mode == VideoMode::graphics ? gfx_height - 1 : 199;
  x = std::clamp(x, 0, 639);
  y = std::clamp(y, 0, max_y);
  if (x == m.mouse_x && y == m.mouse_y) return false;
  m.mouse_x = x;
  m.mouse_y = y;
  detail::note_input();
  return true;
}

bool apply_mouse_buttons(int mask) {
  detail::Machine& m = machine();
  mask &= 7;
  if (mask == m.mouse_buttons) return false;
  // A press is kept for the next status query, so that a click released before the
  // program looks is still seen once.
  m.mouse_pressed |= mask & ~m.mouse_buttons;
  m.mouse_buttons = mask;
  detail::note_input();
  return true;
}

void apply_quit() {
  machine().quit_requested = true;
  detail::note_input();
}

// With a source attached the host's input goes to the source, not to the program.
bool offered(const stream::Entry& e) {
  detail::Machine& m = machine();
  if (!m.source) return false;
  if (e.kind == stream::Kind::quit) {
    m.live_quit = true;
    detail::note_input();
  }
  m.source->offer(e);
  return true;
}

}  // namespace

void detail::apply(const stream::Entry& e) {
  Machine& m = machine();
  switch (e.kind) {
    case stream::Kind::key:
      apply_code(e.code);
      break;
    case stream::Kind::modifiers: {
      Modifiers mods;
      mods.shift = (e.code & stream::shift) != 0;
      mods.ctrl = (e.code & stream::ctrl) != 0;
      mods.alt = (e.code & stream::alt) != 0;
      mods.caps_lock = (e.code & stream::caps_lock) != 0;
      mods.num_lock = (e.code & stream::num_lock) != 0;
      apply_mods(mods);
      break;
    }
    case stream::Kind::mouse_move:
      apply_mouse_move(e.x, e.y);
      break;
    case stream::Kind::mouse_buttons:
      apply_mouse_buttons(e.code);
      break;
    case stream::Kind::quit:
      apply_quit();
      break;
    case stream::Kind::clock:
      m.clock_known = true;
      m.clock_s = static_cast<std::int64_t>(e.value);
      break;
    case stream::Kind::check:
    case stream::Kind::end:
      break;  // the program's own entries, never input
  }
}

void input_key(Key key, Modifiers mods) {
  const std::uint16_t code = bios_code(key, mods);
  stream::Entry e{stream::Kind::modifiers};
  e.code = modifier_bits(mods);
  if (offered(e)) {
    if (code != 0) offered(stream::Entry{stream::Kind::key, 0, 0, code});
    return;
  }
  if (apply_mods(mods)) detail::record(e);
  if (code != 0) input_code(code);
}

void input_code(std::uint16_t code) {
  const stream::Entry e{stream::Kind::key, 0, 0, code};
  if (offered(e)) return;
  apply_code(code);
  detail::record(e);
}

void input_mouse_move(int x, int y) {
  stream::Entry e{stream::Kind::mouse_move};
  e.x = x;
  e.y = y;
  if (offered(e)) return;
  if (apply_mouse_move(x, y)) detail::record(e);
}

void input_mouse_buttons(int mask) {
  stream::Entry e{stream::Kind::mouse_buttons};
  e.code = static_cast<std::uint16_t>(mask & 7);
  if (offered(e)) return;
  if (apply_mouse_buttons(mask)) detail::record(e);
}

void input_quit() {
  const stream::Entry e{stream::Kind::quit};
  if (offered(e)) return;
  apply_quit();
  detail::record(e);
}

void set_stream(stream::Source* source, stream::Sink* sink) {
  detail::Machine& m = machine();
  m.source = source;
  m.sink = sink;
  m.query = 0;
  m.in_query = false;
  m.stream_start_ns = m.host->now_ns();
  m.last_entry_ms = 0;
  m.last_entry_at = 0;
  m.clock_known = false;
  m.live_quit = false;
}

std::uint64_t stream_position() {
  return machine().query;
}

void stream_end(int status) {
  detail::Machine& m = machine();
  if (!m.sink) return;
  stream::Entry e{stream::Kind::end};
  e.at = std::max(m.query, m.last_entry_at);
  e.t_ms = std::max(detail::stream_ms(), m.last_entry_ms);
  e.x = status;
  m.sink->put(e);
}

void set_file_hook(stream::Files* files) {
  files_hook = files;
}

stream::Files* file_hook() {
  return files_hook;
}

namespace {

// A check entry at the current query: the program's own part and what a player could see
// (the screen's contents, never the pointer or the cursor, and the palette).
// `rows` of a text screen count (the run's end leaves out the bottom row, where a
// network host shows its own notice over the menu's bar).
stream::Entry check_entry(int result, int vilppu, int sulo, std::uint64_t state_hash,
                          int rows = text_rows) {
  detail::Machine& m = machine();
  stream::Hash h;
  h.add_int(static_cast<std::int64_t>(state_hash));
  h.add_int(static_cast<int>(m.mode));
  if (m.mode == VideoMode::text) {
    for (std::size_t i = 0; i < static_cast<std::size_t>(rows * text_cols); ++i) {
      const std::uint8_t b[2] = {m.cells[i].ch, m.cells[i].attr};
      h.add(b, 2);
    }
  } else if (m.mode == VideoMode::graphics) {
    h.add(detail::surface.pixels, sizeof detail::surface.pixels);
  } else {
    h.add(m.vga.data(), m.vga.size());
  }
  h.add(m.dac.data(), m.dac.size());
  stream::Entry e{stream::Kind::check};
  e.at = std::max(m.query, m.last_entry_at);
  e.t_ms = std::max(detail::stream_ms(), m.last_entry_ms);
  e.code = static_cast<std::uint16_t>(result);
  e.x = vilppu;
  e.y = sulo;
  e.value = h.value;
  return e;
}

}  // namespace

void checkpoint(int result, int vilppu, int sulo, std::uint64_t state_hash) {
  detail::Machine& m = machine();
  if (!m.sink) return;
  const stream::Entry e = check_entry(result, vilppu, sulo, state_hash);
  m.last_entry_at = e.at;
  m.sink->put(e);
}

void set_state_hash(std::function<std::uint64_t()> hash) {
  machine().state_hash = std::move(hash);
}

stream::Entry end_check() {
  detail::Machine& m = machine();
  return check_entry(stream::run_end, 0, 0, m.state_hash ? m.state_hash() : 0, text_rows - 1);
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
  detail::QueryScope scope;
  detail::wait(deadline, false, stream::Query::delay);
}

void sleep(int seconds) {
  if (seconds < 0) seconds = 0;
  delay(seconds * 1000);
}

std::int64_t time(std::int64_t* t) {
  detail::Machine& m = machine();
  detail::QueryScope scope;
  std::int64_t s = 0;
  if (m.source) {
    detail::feed(stream::Query::clock);
    s = m.clock_s;
  } else {
    s = detail::note_clock();
  }
  if (t) *t = s;
  return s;
}

// ---------------------------------------------------------------------------
// Keyboard services.

namespace {

std::uint16_t take_key() {
  detail::Machine& m = machine();
  if (m.key_count == 0) {
    detail::QueryScope scope;
    if (m.source) {
      detail::feed(stream::Query::key_wait);
      detail::check_quit();
      if (m.key_count == 0) throw stream::Ended("the stream gave no key for a key wait");
    }
    while (m.key_count == 0) detail::wait(far_future_ns, true, stream::Query::key_wait);
  }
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
