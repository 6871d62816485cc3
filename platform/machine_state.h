// platform: the inside of the emulated PC, shared by the files that implement its
// services. Not for the game: the game sees only pc.h, hosts only machine.h.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/font.h"
#include "platform/host.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace dos::detail {

// Rows [first, last) that changed; empty when first >= last.
struct RowSpan {
  int height = 0;
  int first = 0;
  int last = 0;
  explicit RowSpan(int rows) : height(rows), first(rows), last(0) {}
  void touch(int row) {
    if (row < first) first = row;
    if (row >= last) last = row + 1;
  }
  void touch(int from, int to) {  // rows from .. to - 1
    if (from < first) first = from;
    if (to > last) last = to;
  }
  void all() { touch(0, height); }
  DirtyRows take() {
    DirtyRows r{first, last};
    if (r.empty()) r = {};
    first = height;
    last = 0;
    return r;
  }
};

constexpr int vga_bytes = vga_width * vga_height;  // 64,000
constexpr int keyboard_buffer_keys = 15;           // the BIOS ring holds 16 words, 15 keys

struct Machine {
  Host* host = nullptr;
  VideoMode mode = VideoMode::text;

  // Text console. Coordinates are 0-based screen cells; the window is inclusive.
  std::array<Cell, text_cols * text_rows> cells{};
  int win_left = 0, win_top = 0, win_right = text_cols - 1, win_bottom = text_rows - 1;
  int cur_x = 0, cur_y = 0;
  std::uint8_t attr = 0x07;
  int cursor_type = 2;
  RowSpan text_dirty{text_rows};
  // What the last frame showed on top of the cells, so that a move redraws both rows.
  int shown_cursor_cell = -1;  // row * 80 + column, -1 when not shown
  int shown_mouse_cell = -1;

  // Graphics drawing state (the pixels live in detail::surface).
  int draw_colour = 15;
  int fill_colour = 15;
  int fill_pattern = 1;
  int justify_h = 0;  // 0 left, 1 centre, 2 right
  int justify_v = 2;  // 0 bottom, 1 centre, 2 top

  // Mode 13h video memory and the DAC.
  std::vector<std::uint8_t> vga = std::vector<std::uint8_t>(vga_bytes, 0);
  std::array<std::uint8_t, 256 * 3> dac{};
  RowSpan vga_dirty{vga_height};

  // BIOS keyboard ring.
  std::array<std::uint16_t, keyboard_buffer_keys> keys{};
  int key_head = 0;
  int key_count = 0;
  Modifiers mods;

  // Mouse driver.
  bool mouse_present = true;
  int mouse_counter = -1;  // the pointer shows when this is 0
  int mouse_x = 320, mouse_y = 100;
  int mouse_buttons = 0;
  int mouse_pressed = 0;  // buttons pressed since the last status query, held or not

  // Time, input and exit.
  std::int64_t last_deadline_ns = 0;
  int polls_in_a_row = 0;
  bool input_flag = false;
  std::uint64_t input_serial = 0;
  bool quit_requested = false;
  bool quitting = false;
  std::function<void()> quit_hook;
  std::function<std::uint64_t()> state_hash;  // the program's own part of a check

  // The input stream: queries counted since it was attached, the one under way.
  stream::Source* source = nullptr;
  stream::Sink* sink = nullptr;
  std::uint64_t query = 0;
  bool in_query = false;
  std::int64_t stream_start_ns = 0;
  std::int64_t last_entry_ms = 0;
  std::uint64_t last_entry_at = 0;
  bool clock_known = false;  // a clock entry gave (or the host told) `clock_s`
  std::int64_t clock_s = 0;
  bool live_quit = false;  // the host asked to quit while a source answers

  std::uint32_t rand_state = 1;
  int speaker_hz = 0;

  bool mouse_pointer_shown() const {
    return mouse_present && mouse_counter >= 0 && mode == VideoMode::text;
  }
  bool cursor_shown() const { return cursor_type != 0 && mode == VideoMode::text; }
};

// The current machine; a default one on a built-in host when nothing was booted.
Machine& machine();

// The BIOS default palette of mode 13h, as 6-bit entries.
const std::array<std::uint8_t, 256 * 3>& vga_default_dac();
// The standard 16 colours as 6-bit DAC entries.
void set_standard_dac(std::array<std::uint8_t, 256 * 3>& dac);

// Hands control to the host for a wait that ends at deadline_ns (quit checked on both
// sides); polls count towards the poll-without-pause throttle.
void wait(std::int64_t deadline_ns, bool wake_on_input, stream::Query query);
void poll();
// One query of the program to the outside, for the input stream's count.
struct QueryScope {
  QueryScope();
  ~QueryScope();
  QueryScope(const QueryScope&) = delete;
  QueryScope& operator=(const QueryScope&) = delete;
};
// With a source attached: applies the entries it places at the current query.
void feed(stream::Query query);
// An entry of the host's live input, for the sink.
void record(stream::Entry e);
// Without a source: the host's clock in seconds, recorded when it changed.
std::int64_t note_clock();
// Applies one input entry as the host's input would have been.
void apply(const stream::Entry& e);
// Pace time of the stream in ms.
std::int64_t stream_ms();
void check_quit();
// Marks that input reached the machine (wakes a waiting host, restarts the poll count).
void note_input();

// Screen switches used by several services.
void set_text_mode();  // mode 3: cells blank, cursor home, standard colours
void clear_surface();  // all 640x480 pixels 0

}  // namespace dos::detail
