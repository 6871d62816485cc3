// platform: the input stream's plumbing. What the host hands in becomes entries; entries
// are applied to the devices; a recording (the sink) and a replay or a network match (the
// source) sit on this one boundary. Also the program's own entries: its checks and its end.
#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/machine_state.h"

namespace dos {

namespace {

stream::Files* files_hook = nullptr;

// With a source attached the host's input goes to the source, not to the program.
bool offered(const stream::Entry& e) {
  detail::Machine& m = detail::machine();
  if (!m.stream.source) return false;
  if (e.kind == stream::Kind::quit) {
    m.stream.live_quit = true;
    detail::note_input();
  }
  m.stream.source->offer(e);
  return true;
}

// How often the screen is sampled for the next check, in the program's own time: a
// difference on the screen that lasts longer than this is seen even where it is gone
// again before the check.
constexpr std::int64_t sample_every_ms = 1000;

// A quick hash of a screen's bytes in eight lanes, a word at a time: a sample costs some
// microseconds, where the check's byte-wise hash of the whole field costs a third of a
// millisecond. With `nibbles` every byte is a colour below 16 and two words go into one.
std::uint64_t quick_hash(const std::uint8_t* p, std::size_t n, std::uint64_t seed,
                         bool nibbles = false) {
  constexpr std::uint64_t k = 0x9E3779B97F4A7C15ull;
  constexpr std::size_t lanes = 8;
  std::uint64_t h[lanes];
  for (std::size_t j = 0; j < lanes; ++j) h[j] = seed + k * (j + 1);
  const std::size_t step = (nibbles ? 16 : 8) * lanes;
  std::size_t i = 0;
  for (; i + step <= n; i += step) {
    std::uint64_t w[lanes], high[lanes] = {};
    std::memcpy(w, p + i, sizeof w);
    if (nibbles) std::memcpy(high, p + i + sizeof w, sizeof high);
    for (std::size_t j = 0; j < lanes; ++j) h[j] = (h[j] + (w[j] ^ (high[j] << 4))) * k;
  }
  std::uint64_t out = n;
  for (; i < n; ++i) out = (out + p[i]) * k;
  for (const std::uint64_t lane : h) out = (out ^ lane ^ (lane >> 31)) * k;
  return out ^ (out >> 29);
}

// What a player sees now, as a quick hash: the screen's contents (a text screen without
// its bottom row, where a network host shows its own notice) and the palette.
std::uint64_t screen_sample(const detail::Machine& m) {
  std::uint64_t h = static_cast<std::uint64_t>(m.mode);
  if (m.mode == VideoMode::text) {
    h = quick_hash(reinterpret_cast<const std::uint8_t*>(m.cells.data()),
                   sizeof(Cell) * (text_rows - 1) * text_cols, h);
  } else if (m.mode == VideoMode::graphics) {
    h = quick_hash(detail::surface.pixels, sizeof detail::surface.pixels, h, true);
  } else {
    h = quick_hash(m.vga.data(), m.vga.size(), h);
  }
  return quick_hash(m.dac.data(), m.dac.size(), h);
}

}  // namespace

namespace detail {

void stream_delay(std::int64_t ms) {
  Machine& m = machine();
  StreamPort& s = m.stream;
  s.game_ms += ms;
  if (!s.sink || s.game_ms < s.next_sample_ms) return;
  s.next_sample_ms = (s.game_ms / sample_every_ms + 1) * sample_every_ms;
  // Each sample folded into what every later check carries.
  s.seen = quick_hash(nullptr, 0, s.seen ^ screen_sample(m));
}

std::uint16_t modifier_bits(Modifiers mods) {
  return static_cast<std::uint16_t>((mods.shift ? stream::shift : 0) |
                                    (mods.ctrl ? stream::ctrl : 0) | (mods.alt ? stream::alt : 0) |
                                    (mods.caps_lock ? stream::caps_lock : 0) |
                                    (mods.num_lock ? stream::num_lock : 0));
}

QueryScope::QueryScope() {
  StreamPort& s = machine().stream;
  ++s.query;
  s.in_query = true;
  // A recording holds the clock at least once a second, whether the program reads it or
  // not: time passes in a recorded run only through entries the file holds, so that what
  // a file can make the checker do is bounded by its size.
  if (s.sink && !s.source) timer_note_clock();
}

QueryScope::~QueryScope() {
  machine().stream.in_query = false;
}

std::int64_t stream_ms() {
  Machine& m = machine();
  return (m.host->now_ns() - m.stream.start_ns) / ns_per_ms;
}

void record(stream::Entry e) {
  StreamPort& s = machine().stream;
  if (!s.sink) return;
  // Input that arrives between queries belongs to the next one, the first that can see it.
  e.at = std::max(s.in_query ? s.query : s.query + 1, s.last_entry_at);
  s.last_entry_at = e.at;
  e.t_ms = std::max(stream_ms(), s.last_entry_ms);
  s.last_entry_ms = e.t_ms;
  s.sink->put(e);
}

void feed(stream::Query query) {
  Machine& m = machine();
  StreamPort& s = m.stream;
  if (!s.source) return;
  while (std::optional<stream::Entry> e = s.source->take(s.query, query)) {
    // A wait that only input could end lasts as long as it did when the run was recorded.
    if (query == stream::Query::key_wait || query == stream::Query::poll) {
      const std::int64_t due = s.start_ns + e->t_ms * ns_per_ms;
      if (due > m.host->now_ns()) m.host->wait_until(due, false);
    }
    apply(*e);
  }
  take_input_flag();
}

// Each change of state that input makes, whether the host or a stream source brings it.
void apply(const stream::Entry& e) {
  switch (e.kind) {
    case stream::Kind::key:
      keyboard_put(e.code);
      break;
    case stream::Kind::modifiers: {
      Modifiers mods;
      mods.shift = (e.code & stream::shift) != 0;
      mods.ctrl = (e.code & stream::ctrl) != 0;
      mods.alt = (e.code & stream::alt) != 0;
      mods.caps_lock = (e.code & stream::caps_lock) != 0;
      mods.num_lock = (e.code & stream::num_lock) != 0;
      keyboard_set_mods(mods);
      break;
    }
    case stream::Kind::mouse_move:
      mouse_move(e.x, e.y);
      break;
    case stream::Kind::mouse_buttons:
      mouse_set_buttons(e.code);
      break;
    case stream::Kind::quit:
      request_quit();
      break;
    case stream::Kind::clock:
      timer_set_clock(static_cast<std::int64_t>(e.value));
      break;
    case stream::Kind::check:
    case stream::Kind::end:
      break;  // the program's own entries, never input
  }
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Input from the host: applied and recorded, or offered to the source. An entry that
// changed nothing (a move to where the pointer is) is not recorded.

void input_key(Key key, Modifiers mods) {
  const std::uint16_t code = bios_code(key, mods);
  stream::Entry e{stream::Kind::modifiers};
  e.code = detail::modifier_bits(mods);
  if (offered(e)) {
    if (code != 0) offered(stream::Entry{stream::Kind::key, 0, 0, code});
    return;
  }
  if (detail::keyboard_set_mods(mods)) detail::record(e);
  if (code != 0) input_code(code);
}

void input_code(std::uint16_t code) {
  const stream::Entry e{stream::Kind::key, 0, 0, code};
  if (offered(e)) return;
  detail::keyboard_put(code);
  detail::record(e);
}

void input_mouse_move(int x, int y) {
  stream::Entry e{stream::Kind::mouse_move};
  e.x = x;
  e.y = y;
  if (offered(e)) return;
  if (detail::mouse_move(x, y)) detail::record(e);
}

void input_mouse_buttons(int mask) {
  stream::Entry e{stream::Kind::mouse_buttons};
  e.code = static_cast<std::uint16_t>(mask & 7);
  if (offered(e)) return;
  if (detail::mouse_set_buttons(mask)) detail::record(e);
}

void input_quit() {
  const stream::Entry e{stream::Kind::quit};
  if (offered(e)) return;
  detail::request_quit();
  detail::record(e);
}

// ---------------------------------------------------------------------------
// The stream attached, its position and its end; the program's files and checks.

void set_stream(stream::Source* source, stream::Sink* sink) {
  detail::Machine& m = detail::machine();
  detail::StreamPort& s = m.stream;
  s.source = source;
  s.sink = sink;
  s.query = 0;
  s.in_query = false;
  s.start_ns = m.host->now_ns();
  s.last_entry_ms = 0;
  s.last_entry_at = 0;
  detail::timer_forget_clock();
  s.live_quit = false;
  s.game_ms = 0;
  s.next_sample_ms = sample_every_ms;
  s.seen = 0;
  s.setups = 0;
  s.fills = 0;
}

std::uint64_t stream_position() {
  return detail::machine().stream.query;
}

StreamWork stream_work() {
  const detail::StreamPort& s = detail::machine().stream;
  return StreamWork{s.game_ms, s.setups, s.fills};
}

void stream_end(int status) {
  detail::StreamPort& s = detail::machine().stream;
  if (!s.sink) return;
  stream::Entry e{stream::Kind::end};
  e.at = std::max(s.query, s.last_entry_at);
  e.t_ms = std::max(detail::stream_ms(), s.last_entry_ms);
  e.x = status;
  s.sink->put(e);
}

void set_file_hook(stream::Files* files) {
  files_hook = files;
}

stream::Files* file_hook() {
  return files_hook;
}

namespace {

// A check entry at the current query: the program's own part and what a player could see
// (the screen's contents, never the pointer or the cursor, and the palette). `rows` of a
// text screen count: the run's end leaves out the bottom row, where a network host shows
// its own notice over the menu's bar.
stream::Entry check_entry(int result, int vilppu, int sulo, std::uint64_t state_hash,
                          int rows = text_rows) {
  detail::Machine& m = detail::machine();
  detail::StreamPort& s = m.stream;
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
  e.at = std::max(s.query, s.last_entry_at);
  e.t_ms = std::max(detail::stream_ms(), s.last_entry_ms);
  e.code = static_cast<std::uint16_t>(result);
  e.x = vilppu;
  e.y = sulo;
  e.value = h.value;
  e.game_ms = s.game_ms;
  e.seen = s.seen;
  return e;
}

}  // namespace

void checkpoint(int result, int vilppu, int sulo, std::uint64_t state_hash) {
  detail::StreamPort& s = detail::machine().stream;
  if (!s.sink) return;
  const stream::Entry e = check_entry(result, vilppu, sulo, state_hash);
  s.last_entry_at = e.at;
  s.sink->put(e);
}

void set_state_hash(std::function<std::uint64_t()> hash) {
  detail::machine().stream.state_hash = std::move(hash);
}

stream::Entry end_check() {
  detail::StreamPort& s = detail::machine().stream;
  return check_entry(stream::run_end, 0, 0, s.state_hash ? s.state_hash() : 0, text_rows - 1);
}

}  // namespace dos
