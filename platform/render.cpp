// platform: turns the visible screen into pixels for a window or a picture file. The
// cursor and the mouse pointer are drawn here, on top of the screen, never into it.
#include <algorithm>

#include "platform/machine_state.h"

namespace dos {

namespace {

// Turns the machine's current video memory into ARGB pixels, with one drawing routine for each
// video mode. A full or row-limited request sizes the frame to the mode first and redraws
// everything when the size changed. A request for a pixel rectangle needs a frame that already
// fits, and otherwise falls back to the full one. Both end in the same routines, which build a
// colour table on each call and then write opaque pixels for the half-open ranges they are given,
// so those ranges must be clamped beforehand.
constexpr std::uint32_t argb(const std::array<std::uint8_t, 3>& c) {
  return 0xFF000000u | static_cast<std::uint32_t>(c[0]) << 16 |
         static_cast<std::uint32_t>(c[1]) << 8 | c[2];
}

// Text rows [first, last), cell columns [c0, c1).
void render_text(const detail::Machine& m, Frame& f, int first, int last, int c0, int c1,
                 bool pointer = true) {
  std::uint32_t colours[16];
  for (int i = 0; i < 16; ++i) colours[i] = argb(standard_colours[static_cast<std::size_t>(i)]);
  // The mouse position is divided by 8 in both directions, even though a cell is drawn 16 rows
  // high: x 100, y 50 gives row 6, column 12. A hidden pointer gives -1, which matches no cell.
  const int mouse_cell =
      pointer && m.mouse_pointer_shown() ? (m.mouse.y / 8) * text_cols + m.mouse.x / 8 : -1;
  const bool cursor = m.cursor_shown();
  for (int row = first; row < last; ++row) {
    for (int col = c0; col < c1; ++col) {
      const int i = row * text_cols + col;
      const Cell cell = m.cells[static_cast<std::size_t>(i)];
      // The text-mode pointer inverts the cell's colours.
      const std::uint8_t attr = i == mouse_cell ? cell.attr ^ 0x77 : cell.attr;
      // The inversion flips the three colour bits of each half and leaves bits 3 and 7: 0x1F
      // becomes 0x68, foreground 8 on background 6.
      const std::uint32_t fg = colours[attr & 0x0F];
      // Bit 7 of the attribute is masked off, so backgrounds come from the first eight colours.
      const std::uint32_t bg = colours[(attr >> 4) & 0x07];
      const std::uint8_t* glyph = detail::font_8x16[cell.ch];
      const bool here = cursor && row == m.cur_y && col == m.cur_x;
      for (int gy = 0; gy < 16; ++gy) {
        std::uint8_t bits = glyph[gy];
        // The normal cursor is an underline in the last two rows, the solid one the cell.
        if (here && (m.cursor_type == 1 || gy >= 14)) bits = 0xFF;
        std::uint32_t* out = f.argb.data() + (row * 16 + gy) * f.width + col * 8;
        // The highest bit of a glyph row is its leftmost pixel.
        for (int gx = 0; gx < 8; ++gx) out[gx] = (bits & (0x80 >> gx)) ? fg : bg;
      }
    }
  }
}

void render_graphics(Frame& f, int first, int last, int x0, int x1) {
  std::uint32_t colours[16];
  for (int i = 0; i < 16; ++i) colours[i] = argb(standard_colours[static_cast<std::size_t>(i)]);
  const std::uint8_t* px = detail::surface.pixels;
  for (int y = first; y < last; ++y)
    for (int x = x0; x < x1; ++x)
      f.argb[static_cast<std::size_t>(y * gfx_width + x)] = colours[px[y * gfx_width + x] & 0x0F];
}

void render_vga(const detail::Machine& m, Frame& f, int first, int last, int x0, int x1) {
  std::uint32_t colours[256];
  for (int i = 0; i < 256; ++i) {
    std::array<std::uint8_t, 3> c{};
    // A DAC component has 6 bits and is stretched to 8, so that 63 gives 255 and 32 gives 129;
    // scaling by 4 would leave white at 252.
    for (int k = 0; k < 3; ++k)
      c[static_cast<std::size_t>(k)] =
          static_cast<std::uint8_t>((m.dac[static_cast<std::size_t>(3 * i + k)] & 0x3F) * 255 / 63);
    colours[i] = argb(c);
  }
  for (int y = first; y < last; ++y)
    for (int x = x0; x < x1; ++x)
      f.argb[static_cast<std::size_t>(y * vga_width + x)] =
          colours[m.vga[static_cast<std::size_t>(y * vga_width + x)]];
}

}  // namespace

void render(Frame& frame, DirtyRows rows, bool mouse_pointer) {
  const detail::Machine& m = detail::machine();
  // unit_rows is the unit in which the caller's dirty rows count: cells in text mode, pixels in
  // the others.
  int w = 0, h = 0, unit_rows = 0;
  switch (m.mode) {
    case VideoMode::text:
      w = 640, h = 400, unit_rows = text_rows;
      break;
    case VideoMode::graphics:
      w = gfx_width, h = gfx_height, unit_rows = gfx_height;
      break;
    case VideoMode::mode13h:
      w = vga_width, h = vga_height, unit_rows = vga_height;
      break;
  }
  const auto size = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  if (frame.width != w || frame.height != h || frame.argb.size() != size) {
    // A new size: everything must be drawn.
    frame.width = w;
    frame.height = h;
    frame.argb.assign(size, 0xFF000000u);
    // Empty rows stand for the whole screen below, so a partial request cannot leave the new frame
    // partly black.
    rows = {};
  }
  int first = 0, last = unit_rows;
  if (!rows.empty()) {
    // Rows outside the screen are cut off, since the drawing routines index without checks.
    first = std::clamp(rows.first, 0, unit_rows);
    last = std::clamp(rows.last, 0, unit_rows);
  }
  switch (m.mode) {
    case VideoMode::text:
      render_text(m, frame, first, last, 0, text_cols, mouse_pointer);
      break;
    case VideoMode::graphics:
      render_graphics(frame, first, last, 0, gfx_width);
      break;
    case VideoMode::mode13h:
      render_vga(m, frame, first, last, 0, vga_width);
      break;
  }
}

void render_part(Frame& frame, int x, int y, int w, int h) {
  const detail::Machine& m = detail::machine();
  // Text mode uses gfx_width here while render sets 640; the two must agree, or text would be
  // drawn in full on each call.
  const int fw = m.mode == VideoMode::mode13h ? vga_width : gfx_width;
  const int fh = m.mode == VideoMode::text       ? 400
                 : m.mode == VideoMode::graphics ? gfx_height
                                                 : vga_height;
  if (frame.width != fw || frame.height != fh) {
    render(frame);
    return;
  }
  // Both edges are clamped separately, so x -5 with w 20 keeps pixels 0 to 14.
  const int x0 = std::clamp(x, 0, fw), x1 = std::clamp(x + w, 0, fw);
  const int y0 = std::clamp(y, 0, fh), y1 = std::clamp(y + h, 0, fh);
  if (x1 <= x0 || y1 <= y0) return;
  // In text mode the start is rounded down and the end up: pixels 5 to 14 across touch columns 0
  // and 1, and 20 to 39 down touch rows 1 and 2.
  switch (m.mode) {
    case VideoMode::text:
      // Whole cells: 8 pixels across, 16 down.
      render_text(m, frame, y0 / 16, (y1 + 15) / 16, x0 / 8, (x1 + 7) / 8);
      break;
    case VideoMode::graphics:
      render_graphics(frame, y0, y1, x0, x1);
      break;
    case VideoMode::mode13h:
      render_vga(m, frame, y0, y1, x0, x1);
      break;
  }
}

}  // namespace dos
