// platform: the 80x25 text console: cells, window, cursor, colours and formatted output.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/machine_state.h"

namespace dos {

using detail::machine;
using detail::Machine;

namespace {

Cell& cell_at(Machine& m, int x, int y) {
  return m.cells[static_cast<std::size_t>(y * text_cols + x)];
}

// Scrolls screen rows top..bottom (inclusive) of columns left..right up by one line; the
// new bottom line is blank in `attr`.
void scroll_up(Machine& m, int left, int top, int right, int bottom, std::uint8_t attr) {
  for (int y = top; y < bottom; ++y)
    for (int x = left; x <= right; ++x) cell_at(m, x, y) = cell_at(m, x, y + 1);
  for (int x = left; x <= right; ++x) cell_at(m, x, bottom) = Cell{' ', attr};
  m.text_dirty.touch(top, bottom + 1);
}

// One character through the console: the window's rules.
void console_char(Machine& m, std::uint8_t c) {
  switch (c) {
    case '\a':
      return;
    case '\b':
      if (m.cur_x > m.win_left) --m.cur_x;
      return;
    case '\n':
      ++m.cur_y;
      break;
    case '\r':
      m.cur_x = m.win_left;
      return;
    default:
      cell_at(m, m.cur_x, m.cur_y) = Cell{c, m.attr};
      m.text_dirty.touch(m.cur_y);
      if (++m.cur_x > m.win_right) {
        m.cur_x = m.win_left;
        ++m.cur_y;
      }
      break;
  }
  if (m.cur_y > m.win_bottom) {
    scroll_up(m, m.win_left, m.win_top, m.win_right, m.win_bottom, m.attr);
    m.cur_y = m.win_bottom;
  }
}

// One character through standard output on the screen (the BIOS teletype): the whole
// screen, a line feed also returns to the first column, the cell keeps its colours.
void teletype_char(Machine& m, std::uint8_t c) {
  switch (c) {
    case '\a':
      return;
    case '\b':
      if (m.cur_x > 0) --m.cur_x;
      return;
    case '\n':
      m.cur_x = 0;
      ++m.cur_y;
      break;
    case '\r':
      m.cur_x = 0;
      return;
    default:
      cell_at(m, m.cur_x, m.cur_y).ch = c;
      m.text_dirty.touch(m.cur_y);
      if (++m.cur_x >= text_cols) {
        m.cur_x = 0;
        ++m.cur_y;
      }
      break;
  }
  if (m.cur_y >= text_rows) {
    const std::uint8_t attr = cell_at(m, text_cols - 1, text_rows - 1).attr;
    scroll_up(m, 0, 0, text_cols - 1, text_rows - 1, attr);
    m.cur_y = text_rows - 1;
  }
}

std::vector<char> format(const char* fmt, std::va_list args) {
  std::va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (n <= 0) return {};
  std::vector<char> out(static_cast<std::size_t>(n) + 1);
  std::vsnprintf(out.data(), out.size(), fmt, args);
  out.pop_back();  // the terminating NUL; a "%c" of 0 inside stays
  return out;
}

}  // namespace

namespace detail {

void set_text_mode() {
  Machine& m = machine();
  m.mode = VideoMode::text;
  m.cells.fill(Cell{' ', 0x07});
  m.cur_x = 0;
  m.cur_y = 0;
  set_standard_dac(m.dac);
  mark_all_dirty();
}

}  // namespace detail

void clrscr() {
  Machine& m = machine();
  for (int y = m.win_top; y <= m.win_bottom; ++y)
    for (int x = m.win_left; x <= m.win_right; ++x) cell_at(m, x, y) = Cell{' ', m.attr};
  m.text_dirty.touch(m.win_top, m.win_bottom + 1);
  m.cur_x = m.win_left;
  m.cur_y = m.win_top;
}

void gotoxy(int x, int y) {
  Machine& m = machine();
  const int sx = m.win_left + x - 1;
  const int sy = m.win_top + y - 1;
  // A position outside the window is ignored.
  if (x < 1 || y < 1 || sx > m.win_right || sy > m.win_bottom) return;
  m.cur_x = sx;
  m.cur_y = sy;
}

int wherex() {
  const Machine& m = machine();
  return m.cur_x - m.win_left + 1;
}

int wherey() {
  const Machine& m = machine();
  return m.cur_y - m.win_top + 1;
}

void textcolor(int c) {
  Machine& m = machine();
  m.attr = static_cast<std::uint8_t>((m.attr & 0x70) | (c & 0x0F));
}

void textbackground(int c) {
  Machine& m = machine();
  m.attr = static_cast<std::uint8_t>((m.attr & 0x0F) | ((c & 0x07) << 4));
}

void window(int left, int top, int right, int bottom) {
  Machine& m = machine();
  // A window that does not fit the screen is ignored.
  if (left < 1 || top < 1 || right > text_cols || bottom > text_rows || left > right ||
      top > bottom)
    return;
  m.win_left = left - 1;
  m.win_top = top - 1;
  m.win_right = right - 1;
  m.win_bottom = bottom - 1;
  m.cur_x = m.win_left;
  m.cur_y = m.win_top;
}

void _setcursortype(int t) {
  if (t < 0 || t > 2) return;
  machine().cursor_type = t;
}

void putch(int c) {
  console_char(machine(), static_cast<std::uint8_t>(c));
}

int cprintf(const char* fmt, ...) {
  std::va_list args;
  va_start(args, fmt);
  const std::vector<char> text = format(fmt, args);
  va_end(args);
  Machine& m = machine();
  for (char c : text) console_char(m, static_cast<std::uint8_t>(c));
  return static_cast<int>(text.size());
}

int printf(const char* fmt, ...) {
  std::va_list args;
  va_start(args, fmt);
  const std::vector<char> text = format(fmt, args);
  va_end(args);
  Machine& m = machine();
  for (char c : text) teletype_char(m, static_cast<std::uint8_t>(c));
  // Also to the terminal, at once: a message written just before the program ends
  // must still be readable there.
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return static_cast<int>(text.size());
}

}  // namespace dos
