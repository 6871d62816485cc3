// picgen: the game's icon. Drawn in the unit square and sampled 4 x 4 times per
// pixel, so the small sizes keep their shapes smooth.
#include "icon.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <system_error>

#include "platform/png.h"

namespace picgen {

namespace {

// Channels and opacity run from 0 to 1. `sample` returns an opacity of either 0 or 1; partial
// values arise later, from averaging.
struct Colour {
  double r, g, b, a;
};

// Positions are fractions of the icon's side, with y growing downwards.
struct Point {
  double x, y;
};

// A worm's spine: a wave from tail to head.
std::vector<Point> spine(Point from, Point to, double amplitude, double waves) {
  std::vector<Point> points;
  const double dx = to.x - from.x, dy = to.y - from.y;
  const double length = std::hypot(dx, dy);
  // The unit normal of the straight line, along which the wave swings. The two ends must differ,
  // or this divides by zero.
  const double nx = -dy / length, ny = dx / length;
  constexpr int steps = 48;
  for (int i = 0; i <= steps; ++i) {
    const double t = static_cast<double>(i) / steps;
    // The wave starts at zero, so the tail sits exactly on `from`. The head sits on `to` only for
    // whole or half waves: at 0.8 waves and amplitude 0.05 it ends about 0.048 to the side.
    const double w = amplitude * std::sin(t * waves * 2 * std::numbers::pi);
    points.push_back({from.x + dx * t + nx * w, from.y + dy * t + ny * w});
  }
  return points;
}

// Projects p onto the segment and clamps the result to its ends, which gives a worm its round
// tips. A segment of no length is measured as the point a.
double distance_to_segment(Point p, Point a, Point b) {
  const double vx = b.x - a.x, vy = b.y - a.y;
  const double len2 = vx * vx + vy * vy;
  double t = len2 > 0 ? ((p.x - a.x) * vx + (p.y - a.y) * vy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + vx * t), p.y - (a.y + vy * t));
}

// The nearest segment decides, so bends join without seams. A line of fewer than two points
// returns the huge starting value and so counts as far away.
double distance_to(Point p, const std::vector<Point>& line) {
  double d = 1e9;
  for (std::size_t i = 1; i < line.size(); ++i) {
    d = std::min(d, distance_to_segment(p, line[i - 1], line[i]));
  }
  return d;
}

// The body runs from tail to head and needs at least four points, because `sample` takes the neck
// three points before the end.
struct Worm {
  std::vector<Point> body;
  Colour light, dark;
};

// Half the thickness of a body as a share of the icon's side: about 19 pixels at size 256, but
// only 1.2 at size 16.
constexpr double worm_radius = 0.075;

// The colour of the icon at a point of the unit square.
Colour sample(Point p, const std::array<Worm, 2>& worms) {
  // A rounded square: the dark field with the game's red border.
  const double corner = 0.16;
  // Measures how far p lies beyond an inner square that reaches 0.34 from the centre. Rounding
  // that square by `corner` gives the outline: the middle of a side has q = 0.16 and an edge of 0,
  // while the very corner has 0.226 - 0.16 = 0.066 and falls outside.
  const double qx = std::max(std::abs(p.x - 0.5) - (0.5 - corner), 0.0);
  const double qy = std::max(std::abs(p.y - 0.5) - (0.5 - corner), 0.0);
  const double edge = std::hypot(qx, qy) - corner;  // < 0 inside
  // A thin margin stays transparent, and the border takes depths from 0.005 to 0.06. Both return
  // early, so nothing drawn later can cover the border.
  if (edge > -0.005) return {0, 0, 0, 0};
  if (edge > -0.06) return {0.78, 0.08, 0.06, 1};

  // The bonus target, white with a ring of the worm's ground round it.
  const Point target{0.66, 0.34};
  const double to_target = std::hypot(p.x - target.x, p.y - target.y);
  Colour c{0.04, 0.05, 0.12, 1};
  // The larger disc comes first and the white one replaces its middle, leaving a ring from 0.11 to
  // 0.17.
  if (to_target < 0.17) c = {0.10, 0.32, 0.08, 1};
  if (to_target < 0.11) c = {1, 1, 1, 1};

  // Later layers replace earlier ones, so worms cover the target and the second worm covers the
  // first, eye included, wherever they meet.
  for (const Worm& w : worms) {
    const double d = distance_to(p, w.body);
    if (d < worm_radius) {
      const double shade = d / worm_radius;  // lit along the spine, dark at the rim
      c = {w.light.r + (w.dark.r - w.light.r) * shade, w.light.g + (w.dark.g - w.light.g) * shade,
           w.light.b + (w.dark.b - w.light.b) * shade, 1};
    }
    // An eye on the head, a little towards the way it goes.
    const Point head = w.body.back(), neck = w.body[w.body.size() - 4];
    // The heading is taken across the last three segments of the spine.
    const double hx = head.x - neck.x, hy = head.y - neck.y, hl = std::hypot(hx, hy);
    // Moves 0.025 along the heading and 0.03 along its normal, so the single eye sits off the
    // spine: below it for a worm heading right.
    const Point eye{head.x + hx / hl * 0.025 - hy / hl * 0.03,
                    head.y + hy / hl * 0.025 + hx / hl * 0.03};
    const double to_eye = std::hypot(p.x - eye.x, p.y - eye.y);
    if (to_eye < 0.032) c = {1, 1, 1, 1};
    if (to_eye < 0.016) c = {0, 0, 0, 1};
  }
  return c;
}

}  // namespace

std::vector<std::uint32_t> draw_icon(int size) {
  // The spines do not depend on the pixel, so they are built once, before the sampling loops.
  const std::array<Worm, 2> worms{
      Worm{spine({0.17, 0.86}, {0.50, 0.48}, 0.07, 1.0),
           {0.55, 1.0, 0.40, 1},
           {0.05, 0.40, 0.04, 1}},
      Worm{spine({0.86, 0.84}, {0.60, 0.62}, 0.05, 0.8),
           {1.0, 0.62, 0.50, 1},
           {0.45, 0.03, 0.03, 1}},
  };
  constexpr int sub = 4;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size) *
                                    static_cast<std::size_t>(size));
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      double r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < sub; ++sy) {
        for (int sx = 0; sx < sub; ++sx) {
          // Samples sit at the centres of a 4 x 4 grid inside the pixel. At size 16 the first lies
          // at 0.5 / 4 / 16, about 0.008.
          const Point p{(x + (sx + 0.5) / sub) / size, (y + (sy + 0.5) / sub) / size};
          const Colour c = sample(p, worms);
          r += c.r * c.a;
          g += c.g * c.a;
          b += c.b * c.a;
          a += c.a;
        }
      }
      const auto channel = [](double v) {
        return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
      };
      // Colours are summed weighted by coverage and divided back: the edge pixels keep
      // their colour and only lose opacity.
      const double n = sub * sub;
      // Opacity is the share of covered samples: 4 of 16 give 0.25, stored as 64.
      const std::uint32_t alpha = channel(a / n);
      // Dividing by `a` gives the colour of the covered samples alone, not multiplied by opacity.
      // A pixel with no coverage is written as 0, which also avoids dividing by zero.
      const std::uint32_t rgb =
          a > 0 ? (channel(r / a) << 16) | (channel(g / a) << 8) | channel(b / a) : 0;
      pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(size) +
             static_cast<std::size_t>(x)] = (alpha << 24) | rgb;
    }
  }
  return pixels;
}

// Stops at the first failure and leaves the icons already written in place.
bool write_icons(const std::filesystem::path& folder) {
  for (const int size : icon_sizes) {
    const std::string name = std::to_string(size) + "x" + std::to_string(size);
    const std::filesystem::path dir = folder / name / "apps";
    std::error_code ec;
    // The error code keeps this call from throwing. Its value is not read, since a missing folder
    // shows up when the file is written.
    std::filesystem::create_directories(dir, ec);
    const std::filesystem::path path = dir / "vilppu.png";
    const auto bytes = dos::png::encode_argb(size, size, draw_icon(size));
    if (!dos::png::write_file(path.string(), bytes)) {
      std::fprintf(stderr, "picgen: cannot write %s\n", path.c_str());
      return false;
    }
  }
  return true;
}

bool write_icon_table(const std::filesystem::path& file, int size) {
  const std::vector<std::uint32_t> pixels = draw_icon(size);
  std::ofstream out(file, std::ios::binary);
  // The generated assertion stops the build if the table's size and `window_icon_size` disagree.
  // The extern declaration is needed because a const at namespace scope is otherwise private to
  // its source file.
  out << "// Made by picgen --icon-table: the game's icon for the window, " << size << " x " << size
      << "\n// pixels as 0xAARRGGBB, rows top first.\n"
      << "#include \"platform/sdl/sdl_host.h\"\n\nnamespace dos {\n\n"
      << "static_assert(window_icon_size == " << size << ");\n"
      << "extern const std::uint32_t window_icon_pixels[window_icon_size * window_icon_size];\n"
      << "const std::uint32_t window_icon_pixels[window_icon_size * window_icon_size] = {\n";
  // A word takes 11 characters and its terminator, so 16 bytes are enough.
  char word[16];
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    std::snprintf(word, sizeof word, "0x%08X,", static_cast<unsigned>(pixels[i]));
    out << word << ((i + 1) % 8 == 0 ? "\n" : " ");
  }
  out << "};\n\n}  // namespace dos\n";
  // Closing first flushes the buffer, so the test below also catches a write that fails at the
  // end, as well as a file that never opened.
  out.close();
  if (!out) {
    std::fprintf(stderr, "picgen: cannot write %s\n", file.c_str());
    return false;
  }
  return true;
}

}  // namespace picgen
