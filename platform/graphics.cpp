// platform: the 640x480 16-colour graphics surface and its drawing operations.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/machine_state.h"

namespace dos {

using detail::machine;
using detail::Machine;
using detail::surface;

namespace {

constexpr int W = detail::Surface::width;
constexpr int H = detail::Surface::height;

// A horizontal run x0..x1 of row y in colour c, clipped.
void span(int x0, int x1, int y, int c) {
  if (y < 0 || y >= H) return;
  if (x0 > x1) std::swap(x0, x1);
  x0 = std::max(x0, 0);
  x1 = std::min(x1, W - 1);
  if (x0 > x1) return;
  std::memset(surface.pixels + y * W + x0, c & 0x0F, static_cast<std::size_t>(x1 - x0 + 1));
  surface.touch_row(y);
}

// The outline points of a circle or an ellipse round (0, 0): one call per octant point
// (fn(dx, dy) for the first quadrant; the caller mirrors). The midpoint algorithm gives a
// closed 8-connected outline.
template <typename Fn>
void ellipse_quadrant(int rx, int ry, Fn fn) {
  if (rx == ry) {
    int x = rx, y = 0, d = 1 - rx;
    while (y <= x) {
      fn(x, y);
      fn(y, x);
      ++y;
      if (d < 0) {
        d += 2 * y + 1;
      } else {
        --x;
        d += 2 * (y - x) + 1;
      }
    }
    return;
  }
  const std::int64_t a2 = static_cast<std::int64_t>(rx) * rx;
  const std::int64_t b2 = static_cast<std::int64_t>(ry) * ry;
  std::int64_t x = 0, y = ry;
  // Region 1: the slope is shallower than -1.
  std::int64_t d1 = b2 - a2 * ry + a2 / 4;
  std::int64_t dx = 2 * b2 * x, dy = 2 * a2 * y;
  while (dx < dy) {
    fn(static_cast<int>(x), static_cast<int>(y));
    ++x;
    dx += 2 * b2;
    if (d1 < 0) {
      d1 += dx + b2;
    } else {
      --y;
      dy -= 2 * a2;
      d1 += dx - dy + b2;
    }
  }
  // Region 2: steeper.
  std::int64_t d2 = b2 * (2 * x + 1) * (2 * x + 1) / 4 + a2 * (y - 1) * (y - 1) - a2 * b2;
  while (y >= 0) {
    fn(static_cast<int>(x), static_cast<int>(y));
    --y;
    dy -= 2 * a2;
    if (d2 > 0) {
      d2 += a2 - dy;
    } else {
      ++x;
      dx += 2 * b2;
      d2 += dx - dy + a2;
    }
  }
}

// Every outline point of the ellipse round (cx, cy), mirrored into all quadrants.
template <typename Fn>
void ellipse_points(int cx, int cy, int rx, int ry, Fn fn) {
  ellipse_quadrant(rx, ry, [&](int dx, int dy) {
    fn(cx + dx, cy + dy);
    fn(cx - dx, cy + dy);
    fn(cx + dx, cy - dy);
    fn(cx - dx, cy - dy);
  });
}

}  // namespace

namespace detail {

void clear_surface() {
  std::memset(surface.pixels, 0, sizeof surface.pixels);
  surface.dirty_first = 0;
  surface.dirty_last = H;
  ++machine().stream.setups;  // what a replay's checker bounds
}

}  // namespace detail

int initgraph(int* graphdriver, int* graphmode, const char* /*pathtodriver*/) {
  Machine& m = machine();
  if (graphdriver) *graphdriver = 9;  // VGA
  if (graphmode) *graphmode = 2;      // 640x480, 16 colours
  m.mode = VideoMode::graphics;
  detail::set_standard_dac(m.dac);
  detail::clear_surface();
  m.draw_colour = 15;
  m.fill_colour = 15;
  m.fill_pattern = 1;
  m.justify_h = 0;
  m.justify_v = 2;
  mark_all_dirty();
  return 0;
}

void closegraph() {
  if (machine().mode != VideoMode::graphics) return;
  detail::set_text_mode();
}

void cleardevice() {
  detail::clear_surface();
}

void setcolor(int c) {
  machine().draw_colour = c & 0x0F;
}

int getcolor() {
  return machine().draw_colour;
}

void setfillstyle(int pattern, int c) {
  Machine& m = machine();
  m.fill_pattern = pattern;
  m.fill_colour = c & 0x0F;
}

void bar(int left, int top, int right, int bottom) {
  const int c = machine().fill_colour;
  if (top > bottom) std::swap(top, bottom);
  top = std::max(top, 0);
  bottom = std::min(bottom, H - 1);
  for (int y = top; y <= bottom; ++y) span(left, right, y, c);
}

void line(int x1, int y1, int x2, int y2) {
  const int c = machine().draw_colour;
  if (y1 == y2) {
    span(x1, x2, y1, c);
    return;
  }
  // Bresenham, both ends included.
  const int dx = std::abs(x2 - x1), sx = x1 < x2 ? 1 : -1;
  const int dy = -std::abs(y2 - y1), sy = y1 < y2 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    putpixel(x1, y1, c);
    if (x1 == x2 && y1 == y2) break;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x1 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y1 += sy;
    }
  }
}

void circle(int x, int y, int radius) {
  if (radius < 0) return;
  const int c = machine().draw_colour;
  ellipse_points(x, y, radius, radius, [c](int px, int py) { putpixel(px, py, c); });
}

void fillellipse(int x, int y, int xradius, int yradius) {
  if (xradius < 0 || yradius < 0) return;
  const Machine& m = machine();
  // The outline's leftmost and rightmost point on every row; the fill spans them.
  std::vector<int> left(static_cast<std::size_t>(2 * yradius + 1), x);
  std::vector<int> right(static_cast<std::size_t>(2 * yradius + 1), x);
  ellipse_points(x, y, xradius, yradius, [&](int px, int py) {
    const auto i = static_cast<std::size_t>(py - (y - yradius));
    left[i] = std::min(left[i], px);
    right[i] = std::max(right[i], px);
  });
  for (int i = 0; i <= 2 * yradius; ++i)
    span(left[static_cast<std::size_t>(i)], right[static_cast<std::size_t>(i)], y - yradius + i,
         m.fill_colour);
  const int c = m.draw_colour;
  ellipse_points(x, y, xradius, yradius, [c](int px, int py) { putpixel(px, py, c); });
}

void floodfill(int x, int y, int border) {
  ++machine().stream.fills;  // what a replay's checker bounds
  if (static_cast<unsigned>(x) >= static_cast<unsigned>(W) ||
      static_cast<unsigned>(y) >= static_cast<unsigned>(H))
    return;
  border &= 0x0F;
  std::uint8_t* px = surface.pixels;
  // A filled pixel is marked visited in its byte's top bit (colours use only the low
  // four), so that a region already in the fill colour is still crossed: the fill stops
  // only at the border colour and the surface edge. The marks go when the fill is done.
  constexpr std::uint8_t visited = 0x80;
  const auto fill = static_cast<std::uint8_t>(machine().fill_colour | visited);
  auto open = [px, border](int i) { return px[i] != border && !(px[i] & visited); };
  static std::vector<int> stack;
  stack.clear();
  stack.push_back(y * W + x);
  int top = H, bottom = -1;
  while (!stack.empty()) {
    const int seed = stack.back();
    stack.pop_back();
    if (!open(seed)) continue;
    const int row = seed / W;
    const int base = row * W;
    int l = seed - base, r = l;
    while (l > 0 && open(base + l - 1)) --l;
    while (r < W - 1 && open(base + r + 1)) ++r;
    std::memset(px + base + l, fill, static_cast<std::size_t>(r - l + 1));
    top = std::min(top, row);
    bottom = std::max(bottom, row);
    // One seed for every open run in the rows above and below.
    for (int ny : {row - 1, row + 1}) {
      if (ny < 0 || ny >= H) continue;
      const int nb = ny * W;
      bool in_run = false;
      for (int i = l; i <= r; ++i) {
        const bool o = open(nb + i);
        if (o && !in_run) stack.push_back(nb + i);
        in_run = o;
      }
    }
  }
  if (bottom < top) return;
  for (int i = top * W; i < (bottom + 1) * W; ++i) px[i] &= 0x0F;
  surface.touch_row(top);
  surface.touch_row(bottom);
}

void settextjustify(int horiz, int vert) {
  Machine& m = machine();
  if (horiz >= 0 && horiz <= 2) m.justify_h = horiz;
  if (vert >= 0 && vert <= 2) m.justify_v = vert;
}

void outtextxy(int x, int y, const char* text) {
  if (!text) return;
  const Machine& m = machine();
  const int w = static_cast<int>(std::strlen(text)) * 8;
  if (m.justify_h == 1) x -= w / 2;
  if (m.justify_h == 2) x -= w;
  if (m.justify_v == 0) y -= 7;
  if (m.justify_v == 1) y -= 4;
  const int c = m.draw_colour;
  for (const char* p = text; *p; ++p, x += 8) {
    const std::uint8_t* glyph = detail::font_8x8[static_cast<std::uint8_t>(*p)];
    for (int gy = 0; gy < 8; ++gy)
      for (int gx = 0; gx < 8; ++gx)
        if (glyph[gy] & (0x80 >> gx)) putpixel(x + gx, y + gy, c);
  }
}

}  // namespace dos
