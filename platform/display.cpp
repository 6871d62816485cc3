// platform: what a host reads of the video: the screen as it stands, and the rows that
// changed since the host last looked (the cursor and the mouse pointer count, since they
// are drawn over the cells).
#include <utility>

#include "platform/machine_state.h"

namespace dos {

ScreenView screen() {
  const detail::Machine& m = detail::machine();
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
  v.mouse_x = m.mouse.x;
  v.mouse_y = m.mouse.y;
  return v;
}

DirtyRows take_dirty_rows() {
  detail::Machine& m = detail::machine();
  switch (m.mode) {
    case VideoMode::text: {
      // The cursor and the pointer are drawn over the cells: where they were and where
      // they are now must both be redrawn.
      const int cursor_cell = m.cursor_shown() ? m.cur_y * text_cols + m.cur_x : -1;
      const int mouse_cell =
          m.mouse_pointer_shown() ? (m.mouse.y / 8) * text_cols + m.mouse.x / 8 : -1;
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
  detail::Machine& m = detail::machine();
  m.text_dirty.all();
  m.vga_dirty.all();
  detail::surface.dirty_first = 0;
  detail::surface.dirty_last = detail::Surface::height;
}

}  // namespace dos
