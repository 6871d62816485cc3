// platform/sdl: the changed rectangles of the emulated screen.
#include "platform/sdl/sdl_damage.h"

#include <algorithm>
#include <cstring>

namespace dos {

namespace {

// Finds what must be redrawn by comparing the rows reported as written with a private copy of the
// last screen taken. Dirty rows pile up in rows_ until take uses and clears them. Each changed row
// then yields one span, from its first to its last difference, and spans from successive rows grow
// into rectangles. The copy is updated during the comparison, so a caller that drops the result
// must call forget to get those areas again.
constexpr int cell_w = 8, cell_h = 16;
// Spans of neighbouring rows closer than this across join one rectangle.
constexpr int join_gap = 16;

// Needs at least one rectangle, as it starts from the first.
Rect bounding(const std::vector<Rect>& rects) {
  int x0 = rects.front().x, y0 = rects.front().y;
  int x1 = x0 + rects.front().w, y1 = y0 + rects.front().h;
  for (const Rect& r : rects) {
    x0 = std::min(x0, r.x);
    y0 = std::min(y0, r.y);
    x1 = std::max(x1, r.x + r.w);
    y1 = std::max(y1, r.y + r.h);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

void ScreenDamage::add_span(int y, int x0, int x1, int height) {
  // Join the rectangle that ends just above and overlaps (or nearly) across.
  for (Rect& r : rects_) {
    // Rows must arrive from top to bottom, since only a rectangle ending exactly at y can grow.
    // One covering x 100 to 107 accepts a span starting at 120, because 120 is at most 108 + 16,
    // and widens to reach it.
    if (r.y + r.h == y && x0 <= r.x + r.w + join_gap && x1 + join_gap >= r.x) {
      const int left = std::min(r.x, x0), right = std::max(r.x + r.w, x1);
      r.x = left;
      r.w = right - left;
      r.h += height;
      return;
    }
  }
  rects_.push_back({x0, y, x1 - x0, height});
}

void ScreenDamage::compare_pixels(const ScreenView& v, DirtyRows rows, int width) {
  const int height = static_cast<int>(v.pixels.size()) / width;
  const int first = std::clamp(rows.first, 0, height), last = std::clamp(rows.last, 0, height);
  for (int y = first; y < last; ++y) {
    const std::uint8_t* now = v.pixels.data() + static_cast<std::size_t>(y) * width;
    std::uint8_t* was = pixels_.data() + static_cast<std::size_t>(y) * width;
    // Past this check a difference exists, which is what stops the two scans below from running
    // off the row.
    if (std::memcmp(now, was, static_cast<std::size_t>(width)) == 0) continue;
    int x0 = 0, x1 = width;
    while (now[x0] == was[x0]) ++x0;
    while (now[x1 - 1] == was[x1 - 1]) --x1;
    std::memcpy(was + x0, now + x0, static_cast<std::size_t>(x1 - x0));
    add_span(y, x0, x1, 1);
  }
}

void ScreenDamage::compare_cells(const ScreenView& v, DirtyRows rows) {
  // Cell numbers run row by row, and -1 means hidden.
  const int cursor = v.cursor_visible ? v.cursor_row * text_cols + v.cursor_col : -1;
  const int mouse = v.mouse_pointer_visible ? (v.mouse_y / 8) * text_cols + v.mouse_x / 8 : -1;
  // Cells under the cursor or the pointer, before and after, are drawn again.
  std::array<int, 4> marks{};
  int n = 0;
  // A move marks both the old and the new cell; with the pointer's two that makes four at most,
  // the size of marks.
  if (cursor != cursor_cell_) {
    if (cursor >= 0) marks[n++] = cursor;
    if (cursor_cell_ >= 0) marks[n++] = cursor_cell_;
  }
  if (mouse != mouse_cell_) {
    if (mouse >= 0) marks[n++] = mouse;
    if (mouse_cell_ >= 0) marks[n++] = mouse_cell_;
  }
  cursor_cell_ = cursor;
  mouse_cell_ = mouse;
  const int first = std::clamp(rows.first, 0, text_rows),
            last = std::clamp(rows.last, 0, text_rows);
  // All rows are visited, not just the dirty ones, because a marked cell may lie outside them.
  for (int row = 0; row < text_rows; ++row) {
    // This start is an empty span: c1 stays below c0 unless a cell widens it.
    int c0 = text_cols, c1 = 0;
    if (row >= first && row < last) {
      for (int col = 0; col < text_cols; ++col) {
        const auto i = static_cast<std::size_t>(row * text_cols + col);
        if (v.cells[i] == cells_[i]) continue;
        cells_[i] = v.cells[i];
        c0 = std::min(c0, col);
        c1 = col + 1;
      }
    }
    for (int k = 0; k < n; ++k) {
      if (marks[static_cast<std::size_t>(k)] / text_cols != row) continue;
      const int col = marks[static_cast<std::size_t>(k)] % text_cols;
      c0 = std::min(c0, col);
      // Marks come in no column order, so the right edge needs a maximum here, unlike in the scan
      // above.
      c1 = std::max(c1, col + 1);
    }
    if (c1 > c0) add_span(row * cell_h, c0 * cell_w, c1 * cell_w, cell_h);
  }
}

bool ScreenDamage::collect() {
  const DirtyRows more = take_dirty_rows();
  // The union covers the gap as well: rows 3 to 5 and 10 to 12 become 3 to 12, and the comparison
  // drops the unchanged ones.
  if (!more.empty())
    rows_ = rows_.empty()
                ? more
                : DirtyRows{std::min(rows_.first, more.first), std::max(rows_.last, more.last)};
  return !known_ || !rows_.empty() || screen().mode != mode_;
}

std::vector<Rect> ScreenDamage::take(bool& all) {
  collect();
  const ScreenView v = screen();
  const DirtyRows rows = rows_;
  rows_ = {};
  rects_.clear();
  // A changed palette can recolour pixels whose indices stayed the same, which the comparison
  // would miss.
  all = !known_ || v.mode != mode_ ||
        (v.mode == VideoMode::mode13h && !std::equal(dac_.begin(), dac_.end(), v.dac.begin()));
  if (all) {
    known_ = true;
    mode_ = v.mode;
    pixels_.assign(v.pixels.begin(), v.pixels.end());
    std::copy(v.cells.begin(), v.cells.end(), cells_.begin());
    std::copy(v.dac.begin(), v.dac.end(), dac_.begin());
    cursor_cell_ = v.cursor_visible ? v.cursor_row * text_cols + v.cursor_col : -1;
    mouse_cell_ = v.mouse_pointer_visible ? (v.mouse_y / 8) * text_cols + v.mouse_x / 8 : -1;
    return {};
  }
  switch (v.mode) {
    case VideoMode::text:
      // Called even without dirty rows, since a moved cursor or pointer marks cells by itself.
      compare_cells(v, rows);
      break;
    case VideoMode::graphics:
      if (!rows.empty()) compare_pixels(v, rows, gfx_width);
      break;
    case VideoMode::mode13h:
      if (!rows.empty()) compare_pixels(v, rows, vga_width);
      break;
  }
  // The list is not empty here, as bounding requires.
  if (static_cast<int>(rects_.size()) > most_rects) rects_ = {bounding(rects_)};
  return rects_;
}

}  // namespace dos
