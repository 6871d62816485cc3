// picgen: the drawing operations.
#include "canvas.h"

#include <algorithm>
#include <cmath>

#include "platform/font.h"

namespace picgen {

namespace {

// Both `mix` and `set_entry` pass channels through here, so a palette component stays within 0-63
// whatever the caller gives.
int clamp6(int v) {
  return std::clamp(v, 0, 63);
}

// Blends each channel from `a` at t = 0 to `b` at t = 1 and rounds to the nearest step: 0 to 63 at
// t = 0.5 is 31.5, which becomes 32.
Rgb mix(Rgb a, Rgb b, double t) {
  auto m = [t](int x, int y) { return clamp6(static_cast<int>(std::lround(x + (y - x) * t))); };
  return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b)};
}

}  // namespace

// Returns a palette index, not a colour. With 16 entries, t = 0.5 gives 7.5, rounded to entry 8 of
// the run. The cast to int is needed: lround returns long, which would be ambiguous between the
// two overloads of `at`.
int Ramp::at(double t) const {
  return at(static_cast<int>(std::lround(std::clamp(t, 0.0, 1.0) * (count - 1))));
}

Canvas::Canvas() : pixels_(static_cast<std::size_t>(width) * height, 0) {}

// Entries outside 0-255 are ignored, so a ramp that runs past the palette loses its tail without
// an error.
void Canvas::set_entry(int entry, Rgb colour) {
  if (entry < 0 || entry > 255) return;
  palette_[static_cast<std::size_t>(entry)] = {static_cast<std::uint8_t>(clamp6(colour.r)),
                                               static_cast<std::uint8_t>(clamp6(colour.g)),
                                               static_cast<std::uint8_t>(clamp6(colour.b))};
}

// Dividing by count - 1 puts both end colours exactly on the first and last entries: five entries
// take t = 0, 0.25, 0.5, 0.75 and 1. A single entry takes `from`.
Ramp Canvas::ramp(int first, int count, Rgb from, Rgb to) {
  for (int i = 0; i < count; ++i)
    set_entry(first + i, mix(from, to, count > 1 ? static_cast<double>(i) / (count - 1) : 0.0));
  return {first, count};
}

// The two halves share one entry, which both set to the middle colour. For 16 entries the first
// call fills 0-8 and the second 8-15. Three entries are the fewest that hold all three colours.
Ramp Canvas::ramp3(int first, int count, Rgb from, Rgb middle, Rgb to) {
  const int half = count / 2;
  ramp(first, half + 1, from, middle);
  ramp(first + half, count - half, middle, to);
  return {first, count};
}

// The drawing operations all end here, so this test is what lets shapes hang over the edges. The
// colour is cut to its low 8 bits.
void Canvas::put(int x, int y, int colour) {
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  pixels_[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)] =
      static_cast<std::uint8_t>(colour);
}

// A position off the canvas reads as 0, the same as a pixel that was never drawn.
int Canvas::get(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  return pixels_[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)];
}

// The limits are clipped before the loops, so a huge or distant rectangle costs no wasted steps.
// Swapped corners draw nothing.
void Canvas::bar(int left, int top, int right, int bottom, int colour) {
  for (int y = std::max(top, 0); y <= std::min(bottom, height - 1); ++y)
    for (int x = std::max(left, 0); x <= std::min(right, width - 1); ++x) put(x, y, colour);
}

// The fraction is measured from the unclipped `top`, so a gradient that starts above the canvas
// keeps its shading in the visible rows. A single row takes the ramp's first entry.
void Canvas::vertical_gradient(int top, int bottom, Ramp ramp) {
  for (int y = top; y <= bottom; ++y)
    bar(0, y, width - 1, y,
        ramp.at(bottom > top ? static_cast<double>(y - top) / (bottom - top) : 0.0));
}

void Canvas::sky(int horizon, Ramp ramp) {
  vertical_gradient(0, horizon, ramp);
  bar(0, horizon + 1, width - 1, height - 1, ramp.at(ramp.count - 1));
}

void Canvas::disc(int cx, int cy, int radius, int colour) {
  ellipse(cx, cy, radius, radius, colour);
}

// A radius of zero or less leaves one pixel, which also keeps the divisions below from dividing by
// zero.
void Canvas::ellipse(int cx, int cy, int rx, int ry, int colour) {
  if (rx <= 0 || ry <= 0) {
    put(cx, cy, colour);
    return;
  }
  for (int dy = -ry; dy <= ry; ++dy)
    for (int dx = -rx; dx <= rx; ++dx) {
      // Scaling by the radii turns the test into one against the unit circle. The small tolerance
      // keeps rim pixels whose sum may round just above 1, such as (3, 4) at radius 5: 0.36 +
      // 0.64.
      const double u = static_cast<double>(dx) / rx, v = static_cast<double>(dy) / ry;
      if (u * u + v * v <= 1.0 + 1e-9) put(cx + dx, cy + dy, colour);
    }
}

void Canvas::shaded_disc(int cx, int cy, int radius, Ramp ramp) {
  // The light stands up and to the left of the centre.
  const double lx = cx - radius * 0.35, ly = cy - radius * 0.4;
  for (int dy = -radius; dy <= radius; ++dy)
    for (int dx = -radius; dx <= radius; ++dx) {
      if (dx * dx + dy * dy > radius * radius) continue;
      // The far rim lies about 1.53 radii from the light, so d passes 1 there and `at` clamps to
      // the darkest entry. The centre is about 0.53 radii away, giving d = 0.38 and a fraction of
      // 0.62.
      const double d = std::hypot(cx + dx - lx, cy + dy - ly) / (radius * 1.4);
      put(cx + dx, cy + dy, ramp.at(1.0 - d));
    }
}

void Canvas::glowing_disc(int cx, int cy, int radius, Ramp ramp) {
  // An ordered 2x2 dither between neighbouring entries softens the bands of a short ramp.
  constexpr double dither[2][2] = {{0.125, 0.625}, {0.875, 0.375}};
  for (int dy = -radius; dy <= radius; ++dy)
    for (int dx = -radius; dx <= radius; ++dx) {
      if (dx * dx + dy * dy > radius * radius) continue;
      const double d = std::hypot(dx, dy) / std::max(1, radius);
      // The level falls with the square of the distance, and the dither decides which way a
      // fraction goes: 3.5 becomes 3 on two pixels of each 2x2 block and 4 on the other two. The
      // pattern follows canvas coordinates, so overlapping discs share one grid.
      const double level = (1.0 - d * d) * (ramp.count - 1) + dither[(cy + dy) & 1][(cx + dx) & 1];
      // The int cast selects the overload that takes an entry number; a double would be read as a
      // fraction of the ramp.
      put(cx + dx, cy + dy, ramp.at(static_cast<int>(std::floor(level))));
    }
}

// Both radii are inclusive and compared as squares, so no root is needed. An inner radius of 0
// gives a full disc.
void Canvas::ring(int cx, int cy, int inner, int outer, int colour) {
  for (int dy = -outer; dy <= outer; ++dy)
    for (int dx = -outer; dx <= outer; ++dx) {
      const int d2 = dx * dx + dy * dy;
      if (d2 <= outer * outer && d2 >= inner * inner) put(cx + dx, cy + dy, colour);
    }
}

void Canvas::thick_line(int x1, int y1, int x2, int y2, int radius, int colour) {
  // Stepping along the longer axis moves the disc at most one pixel per axis, so no gaps appear.
  // The minimum of 1 keeps a line of no length from dividing by zero.
  const int steps = std::max({std::abs(x2 - x1), std::abs(y2 - y1), 1});
  for (int i = 0; i <= steps; ++i) {
    const int x = x1 + (x2 - x1) * i / steps;
    const int y = y1 + (y2 - y1) * i / steps;
    disc(x, y, radius, colour);
  }
}

// The second sine runs 2.65 times as fast as the first, so the ridge does not simply repeat each
// wavelength. Subtracting makes positive values rise, since rows count downwards. Called with the
// same arguments as `hills`, it finds the ridge on which to stand something.
int Canvas::hill_top(int x, int base, int amplitude, double wavelength, double phase) {
  const double s = std::sin(x * 2.0 * M_PI / wavelength + phase) +
                   0.4 * std::sin(x * 5.3 * M_PI / wavelength + 2 * phase);
  return base - static_cast<int>(std::lround(amplitude * s));
}

void Canvas::hills(int base, int amplitude, double wavelength, double phase, Ramp ramp) {
  for (int x = 0; x < width; ++x) {
    const int top = hill_top(x, base, amplitude, wavelength, phase);
    for (int y = std::max(top, 0); y < height; ++y) {
      // Each column shades over its own height, so the bands follow the ridge: with the top at row
      // 100, row 150 is at 0.5.
      const double depth = static_cast<double>(y - top) / std::max(1, height - top);
      put(x, y, ramp.at(depth));
    }
  }
}

// Walks the set pixels of the string and hands `plot` each block's top left corner, its offset
// from the top of the lettering and the total height. `text` runs it once per layer.
void Canvas::glyphs(int x, int y, std::string_view cp437, int sx, int sy, bool tall,
                    const auto& plot) const {
  const int rows = tall ? 16 : 8;
  for (std::size_t i = 0; i < cp437.size(); ++i) {
    // Without the unsigned cast, codes from 0x80 up would be negative table indices where char is
    // signed.
    const auto ch = static_cast<unsigned char>(cp437[i]);
    for (int row = 0; row < rows; ++row) {
      const std::uint8_t bits =
          tall ? dos::detail::font_8x16[ch][row] : dos::detail::font_8x8[ch][row];
      for (int col = 0; col < 8; ++col) {
        if (!(bits & (0x80 >> col))) continue;
        const int px = x + (static_cast<int>(i) * 8 + col) * sx;
        const int py = y + row * sy;
        plot(px, py, row * sy, rows * sy);
      }
    }
  }
}

// Each layer covers the whole string before the next begins; drawn letter by letter, an outline
// would spill over the fill of the letter before it.
int Canvas::text(int x, int y, std::string_view cp437, int sx, int sy, Ramp fill, int outline,
                 int shadow, bool tall) {
  auto block = [&](int px, int py, int grow, int colour) {
    bar(px - grow, py - grow, px + sx - 1 + grow, py + sy - 1 + grow, colour);
  };
  // A third of the smaller block side, but at least 1: blocks of 6 x 9 give an edge of 2.
  const int edge = std::max(1, std::min(sx, sy) / 3);
  // With an outline, the shadow grows by the same edge, so it still shows beyond the outline.
  if (shadow >= 0)
    glyphs(x + edge + 1, y + edge + 1, cp437, sx, sy, tall,
           [&](int px, int py, int, int) { block(px, py, outline >= 0 ? edge : 0, shadow); });
  if (outline >= 0)
    glyphs(x, y, cp437, sx, sy, tall,
           [&](int px, int py, int, int) { block(px, py, edge, outline); });
  glyphs(x, y, cp437, sx, sy, tall, [&](int px, int py, int top, int total) {
    for (int dy = 0; dy < sy; ++dy)
      bar(px, py + dy, px + sx - 1, py + dy,
          fill.at(static_cast<double>(top + dy) / std::max(1, total - 1)));
  });
  // The outline and shadow are not counted.
  return text_width(cp437, sx);
}

// Text wider than the canvas gets a negative x and is clipped on both sides.
int Canvas::centred_text(int y, std::string_view cp437, int sx, int sy, Ramp fill, int outline,
                         int shadow, bool tall) {
  return text((width - text_width(cp437, sx)) / 2, y, cp437, sx, sy, fill, outline, shadow, tall);
}

void draw_worm(Canvas& canvas, const WormPose& worm, Ramp body, int eye_white, int pupil) {
  if (worm.points.empty()) return;
  // A dark rim under the whole body first, so that the segments read as one worm.
  for (const auto& p : worm.points) canvas.disc(p[0], p[1], worm.radius + 1, body.at(0));
  const std::size_t n = worm.points.size();
  for (std::size_t i = 0; i < n; ++i) {
    // The body thins a little towards the tail.
    const double t = static_cast<double>(i) / static_cast<double>(std::max<std::size_t>(n - 1, 1));
    // The radius runs from 65% at the tail to full size at the head: a radius of 6 starts at 4.
    const int r = std::max(2, static_cast<int>(std::lround(worm.radius * (0.65 + 0.35 * t))));
    canvas.shaded_disc(worm.points[i][0], worm.points[i][1], r, body);
  }
  // Rings across the body now and then, as a worm has.
  for (std::size_t i = 4; i + 3 < n; i += 5) {
    const auto& p = worm.points[i];
    canvas.put(p[0], p[1] - 1, body.at(1));
    canvas.put(p[0], p[1], body.at(1));
    canvas.put(p[0], p[1] + 1, body.at(1));
  }
  // The head, a little bigger, with two eyes looking along its way.
  const auto head = worm.points.back();
  // Looking two points back smooths the heading. A lone point is its own neck, so the direction is
  // zero and the minimum length below prevents a division by zero.
  const auto neck = worm.points[n >= 3 ? n - 3 : 0];
  double dx = head[0] - neck[0], dy = head[1] - neck[1];
  const double len = std::max(1.0, std::hypot(dx, dy));
  dx /= len;
  dy /= len;
  const int hr = worm.radius + 2;
  canvas.shaded_disc(head[0], head[1], hr, body);
  const int er = std::max(2, hr / 3);
  for (int side : {-1, 1}) {
    // (-dy, dx) is the heading turned a quarter, so `side` puts one eye on each flank. Heading
    // right with hr = 8, the eyes sit 3 pixels ahead and 4 to either side, then both move up by 1.
    const int ex = head[0] + static_cast<int>(std::lround(dx * hr * 0.35 - dy * side * hr * 0.45));
    const int ey =
        head[1] + static_cast<int>(std::lround(dy * hr * 0.35 + dx * side * hr * 0.45)) - 1;
    canvas.disc(ex, ey, er, eye_white);
    if (worm.dizzy) {
      // Crossed eyes: a small x in each.
      for (int k = -er + 1; k <= er - 1; ++k) {
        canvas.put(ex + k, ey + k, pupil);
        canvas.put(ex + k, ey - k, pupil);
      }
    } else {
      canvas.disc(ex + static_cast<int>(std::lround(dx * er * 0.5)),
                  ey + static_cast<int>(std::lround(dy * er * 0.5)), std::max(1, er / 2), pupil);
    }
  }
}

// Points run from x1 to x2 in either direction, so x1 is the tail for `draw_worm`. The end is
// reached only when the distance is a multiple of `step`: 0 to 10 by 3 stops at 9. `step` must be
// positive, or x never passes x2.
std::vector<std::array<int, 2>> wave(int x1, int x2, int y, int amplitude, double wavelength,
                                     double phase, int step) {
  std::vector<std::array<int, 2>> points;
  const int dir = x2 >= x1 ? 1 : -1;
  for (int x = x1; dir > 0 ? x <= x2 : x >= x2; x += dir * step)
    points.push_back({x, y + static_cast<int>(std::lround(
                                 amplitude * std::sin(x * 2.0 * M_PI / wavelength + phase)))});
  return points;
}

}  // namespace picgen
