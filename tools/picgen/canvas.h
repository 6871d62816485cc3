// picgen: a 320x200 canvas of palette indices with its palette, and the few drawing
// operations the game's pictures are made of: gradients, bars, discs, rings, worms and
// large lettering from the PC's own fonts.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace picgen {

constexpr int width = 320;
constexpr int height = 200;

struct Rgb {
  int r, g, b;  // 6-bit intensities, 0-63
};

// A run of palette entries that shade from one colour to another.
struct Ramp {
  int first;
  int count;
  int at(int i) const { return first + (i < 0 ? 0 : i >= count ? count - 1 : i); }
  // The entry for a fraction 0-1 along the ramp.
  int at(double t) const;
};

class Canvas {
 public:
  Canvas();

  const std::vector<std::uint8_t>& pixels() const { return pixels_; }
  const std::array<std::array<std::uint8_t, 3>, 256>& palette() const { return palette_; }

  // Palette.
  void set_entry(int entry, Rgb colour);
  Ramp ramp(int first, int count, Rgb from, Rgb to);
  // A ramp through three colours: from, to the middle, to the end.
  Ramp ramp3(int first, int count, Rgb from, Rgb middle, Rgb to);

  // Pixels; everything is clipped to the canvas.
  void put(int x, int y, int colour);
  int get(int x, int y) const;
  void bar(int left, int top, int right, int bottom, int colour);  // inclusive corners
  // Rows top..bottom shade down the ramp.
  void vertical_gradient(int top, int bottom, Ramp ramp);
  // A sky: rows 0..horizon shade down the ramp, and every row below keeps its last entry,
  // so that hills drawn afterwards leave no gap under their lowest tops.
  void sky(int horizon, Ramp ramp);
  void disc(int cx, int cy, int radius, int colour);
  void ellipse(int cx, int cy, int rx, int ry, int colour);
  // A ball lit from the upper left, for a ramp that runs from dark to light: the dark end
  // at the far rim, the light end near the upper left.
  void shaded_disc(int cx, int cy, int radius, Ramp ramp);
  // A glowing disc, for a ramp that runs from dark to light: the light end in the centre,
  // fading to the dark end at the rim.
  void glowing_disc(int cx, int cy, int radius, Ramp ramp);
  void ring(int cx, int cy, int inner, int outer, int colour);
  void thick_line(int x1, int y1, int x2, int y2, int radius, int colour);
  // Rows from the wavy horizon down to the bottom of the canvas, shading down the ramp.
  // The horizon lies within 1.4 x amplitude of `base`.
  void hills(int base, int amplitude, double wavelength, double phase, Ramp ramp);
  // The top row of those hills in column x.
  static int hill_top(int x, int base, int amplitude, double wavelength, double phase);

  // Code page 437 text, each font pixel an sx x sy block. The lettering shades down the
  // ramp from its top to its bottom row; an outline and a drop shadow are drawn first
  // when their colours are not negative. Returns the width in pixels.
  int text(int x, int y, std::string_view cp437, int sx, int sy, Ramp fill, int outline = -1,
           int shadow = -1, bool tall = false);
  static int text_width(std::string_view cp437, int sx) {
    return static_cast<int>(cp437.size()) * 8 * sx;
  }
  // Centred across the canvas.
  int centred_text(int y, std::string_view cp437, int sx, int sy, Ramp fill, int outline = -1,
                   int shadow = -1, bool tall = false);

 private:
  void glyphs(int x, int y, std::string_view cp437, int sx, int sy, bool tall,
              const auto& plot) const;

  std::vector<std::uint8_t> pixels_;
  std::array<std::array<std::uint8_t, 3>, 256> palette_{};
};

// A worm: a chain of body discs along the points, tail first, the head at the last point,
// with eyes looking along its way. Dizzy eyes for the loser.
struct WormPose {
  std::vector<std::array<int, 2>> points;
  int radius = 6;
  bool dizzy = false;
};
void draw_worm(Canvas& canvas, const WormPose& worm, Ramp body, int eye_white, int pupil);

// Points along a wave from (x1, y) to (x2, y), one every `step` pixels.
std::vector<std::array<int, 2>> wave(int x1, int x2, int y, int amplitude, double wavelength,
                                     double phase, int step = 3);

}  // namespace picgen
