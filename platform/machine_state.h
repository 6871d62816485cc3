// platform: the inside of the emulated PC, shared by the files that implement its
// services: the machine whole, made of its video, its devices (each device's own state
// is in its header) and the input stream. Not for the game: the game sees only pc.h,
// hosts only machine.h.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "platform/bios_keyboard.h"
#include "platform/clib.h"
#include "platform/font.h"
#include "platform/host.h"
#include "platform/input_stream.h"
#include "platform/machine.h"
#include "platform/mouse_driver.h"
#include "platform/pc.h"
#include "platform/speaker.h"
#include "platform/timer.h"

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

// A wait this far ahead stands for "until input comes".
constexpr std::int64_t far_future_ns = std::numeric_limits<std::int64_t>::max() / 4;
constexpr std::int64_t ns_per_ms = 1'000'000;

// The PC: its video (the text console, the graphics drawing state, mode 13h; the graphics
// surface's pixels live in detail::surface), its devices, each with its own state, the
// input stream through which the outside reaches them, and the hand-offs to the host.
struct Machine {
  Host* host = nullptr;
  VideoMode mode = VideoMode::text;

  // Text console (console.cpp). Coordinates are 0-based screen cells; the window is
  // inclusive.
  std::array<Cell, text_cols * text_rows> cells{};
  int win_left = 0, win_top = 0, win_right = text_cols - 1, win_bottom = text_rows - 1;
  int cur_x = 0, cur_y = 0;
  std::uint8_t attr = 0x07;
  int cursor_type = 2;
  RowSpan text_dirty{text_rows};
  // What the last frame showed on top of the cells, so that a move redraws both rows.
  int shown_cursor_cell = -1;  // row * 80 + column, -1 when not shown
  int shown_mouse_cell = -1;

  // Graphics drawing state (graphics.cpp).
  int draw_colour = 15;
  int fill_colour = 15;
  int fill_pattern = 1;
  int justify_h = 0;  // 0 left, 1 centre, 2 right
  int justify_v = 2;  // 0 bottom, 1 centre, 2 top

  // Mode 13h video memory and the DAC (vga.cpp).
  std::vector<std::uint8_t> vga = std::vector<std::uint8_t>(vga_bytes, 0);
  std::array<std::uint8_t, 256 * 3> dac{};
  RowSpan vga_dirty{vga_height};

  // The devices.
  Keyboard keyboard;  // bios_keyboard.cpp
  Mouse mouse;        // mouse_driver.cpp
  Timer timer;        // timer.cpp
  Speaker speaker;    // speaker.cpp
  CLibrary clib;      // clib.cpp

  // The input stream (input_stream.cpp).
  StreamPort stream;

  // The hand-offs to the host (machine.cpp): the poll-without-pause count, input seen,
  // and the way out.
  int polls_in_a_row = 0;
  bool input_flag = false;
  std::uint64_t input_serial = 0;
  bool quit_requested = false;
  bool quitting = false;
  std::function<void()> quit_hook;

  bool mouse_pointer_shown() const {
    return mouse.present && mouse.counter >= 0 && mode == VideoMode::text;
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
void check_quit();
// Marks that input reached the machine (wakes a waiting host, restarts the poll count).
void note_input();
// The host asked to quit: the next wait or poll ends the program.
void request_quit();

// Screen switches used by several services.
void set_text_mode();  // mode 3: cells blank, cursor home, standard colours
void clear_surface();  // all 640x480 pixels 0

}  // namespace dos::detail
