// picgen: draws the game's five pictures (the title, Sulo's win, Vilppu's win, the
// information picture with the keys and modes, and the goodbye picture) and writes them
// as 256-colour PNG images, ready for the picture-file tool to pack:
//
//   picgen <output folder>          writes picture1.png ... picture5.png
//   picgen --icons <output folder>  writes the desktop icon at every size (icon.h)
//   picgen --icon-table <file.cpp> <size>  writes the window's icon as a C++ table (icon.h)
//
// Palette entries 250-255 are never used: the title is shown with entries 0-249 loaded
// only, the last six keep the colours of the mode switch.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "canvas.h"
#include "codec.h"
#include "icon.h"
#include "platform/cp437.h"
#include "platform/png.h"

using namespace dos::literals;

namespace picgen {

namespace {

// The palette plan shared by all pictures; the sky and the ground change per picture.
struct Colours {
  Ramp sky{1, 63};
  Ramp ground{64, 32};
  Ramp vilppu{96, 16};  // the green worm, dark to light
  Ramp sulo{112, 16};   // the red worm
  Ramp gold{128, 16};   // lettering, light at the top
  Ramp grey{144, 16};   // dark to white
  Ramp green_text{160, 16};
  Ramp red_text{176, 16};
  Ramp cyan_text{192, 16};
  Ramp bark{208, 8};
  Ramp leaves{216, 16};
  int white = 240;
  int black = 241;
  int apple = 242;
  int outline = 243;  // behind the lettering
  int shadow = 244;
  int key_top = 245;  // key caps of the information picture
  int key_side = 246;
  int key_text = 247;
  int apple_light = 248;  // the shine on an apple
  int apple_dark = 249;   // its shadowed side
  Ramp sun{232, 8};       // the goodbye sun, deep orange to near white
};

Colours common_palette(Canvas& c) {
  Colours k;
  c.set_entry(0, {0, 0, 0});
  c.ramp(k.vilppu.first, k.vilppu.count, {3, 12, 2}, {42, 63, 30});
  c.ramp(k.sulo.first, k.sulo.count, {16, 2, 2}, {63, 42, 34});
  c.ramp3(k.gold.first, k.gold.count, {63, 63, 46}, {63, 50, 10}, {44, 22, 0});
  c.ramp(k.grey.first, k.grey.count, {8, 8, 10}, {63, 63, 63});
  c.ramp3(k.green_text.first, k.green_text.count, {52, 63, 44}, {18, 56, 10}, {4, 28, 4});
  c.ramp3(k.red_text.first, k.red_text.count, {63, 52, 44}, {60, 14, 8}, {34, 2, 2});
  c.ramp3(k.cyan_text.first, k.cyan_text.count, {56, 63, 63}, {20, 52, 60}, {6, 24, 40});
  c.ramp(k.bark.first, k.bark.count, {12, 7, 3}, {30, 20, 10});
  c.ramp(k.leaves.first, k.leaves.count, {4, 18, 4}, {24, 46, 12});
  c.set_entry(k.white, {63, 63, 63});
  c.set_entry(k.black, {0, 0, 0});
  c.set_entry(k.apple, {58, 8, 6});
  c.set_entry(k.outline, {4, 2, 6});
  c.set_entry(k.shadow, {2, 1, 4});
  c.set_entry(k.key_top, {52, 52, 50});
  c.set_entry(k.key_side, {30, 30, 30});
  c.set_entry(k.key_text, {4, 4, 8});
  c.set_entry(k.apple_light, {63, 44, 38});
  c.set_entry(k.apple_dark, {34, 2, 4});
  return k;
}

// One apple: red with a shine at the upper left, a darker lower right and a stem.
void apple(Canvas& c, const Colours& k, int x, int y) {
  c.disc(x, y, 3, k.apple);
  c.put(x + 2, y + 1, k.apple_dark);
  c.put(x + 1, y + 2, k.apple_dark);
  c.put(x + 2, y + 2, k.apple_dark);
  c.put(x - 1, y - 1, k.apple_light);
  c.put(x - 2, y - 1, k.apple_light);
  c.put(x, y - 4, k.bark.at(0));
}

// An apple tree standing on the ground at (x, ground_y): a trunk that widens to its roots,
// two limbs into a round crown of leaf clusters, red apples among the leaves and two
// fallen in the grass.
void apple_tree(Canvas& c, const Colours& k, int x, int ground_y) {
  const int crown_y = ground_y - 60;  // centre of the crown
  const int trunk_top = crown_y + 8;
  // The crown's shadow on the grass, the sun being up at the left.
  c.ellipse(x + 8, ground_y + 4, 26, 4, k.ground.at(22));
  for (int y = trunk_top; y <= ground_y + 3; ++y) {
    const double t = static_cast<double>(y - trunk_top) / (ground_y + 3 - trunk_top);
    const int roots = std::max(0, y - (ground_y - 5));
    const int half = 3 + static_cast<int>(std::lround(1.5 * t)) + roots;
    for (int dx = -half; dx <= half; ++dx) {
      // Lit from the left; a dark furrow in the bark now and then.
      const double u = static_cast<double>(dx + half) / (2 * half);
      const bool furrow = (dx == -1 && (y / 5) % 2 == 0) || (dx == 2 && (y / 7) % 2 == 1);
      c.put(x + dx, y, furrow ? k.bark.at(0) : k.bark.at(1.0 - 0.85 * u));
    }
  }
  c.thick_line(x - 1, crown_y + 16, x - 17, crown_y, 1, k.bark.at(2));
  c.thick_line(x + 1, crown_y + 13, x + 15, crown_y - 3, 1, k.bark.at(2));

  // Leaf clusters, the lower and outer ones first, so that the upper ones stand in front.
  const int clusters[][3] = {{-22, 6, 11}, {22, 6, 11},   {-12, 12, 12}, {12, 12, 12},
                             {0, 8, 14},   {-20, -6, 12}, {20, -6, 12},  {-9, -12, 14},
                             {9, -12, 14}, {0, -20, 12}};
  for (const auto& cl : clusters) c.shaded_disc(x + cl[0], crown_y + cl[1], cl[2], k.leaves);

  const int apples[][2] = {{-22, 4}, {-12, -10}, {4, -2},   {17, 8},   {-3, 14},
                           {24, -6}, {-16, 14},  {11, -18}, {-5, -24}, {9, 16}};
  for (const auto& a : apples) apple(c, k, x + a[0], crown_y + a[1]);
  apple(c, k, x - 13, ground_y + 7);
  apple(c, k, x + 16, ground_y + 10);
}

// 1: the title.
Canvas title() {
  Canvas c;
  Colours k = common_palette(c);
  c.ramp3(k.sky.first, k.sky.count, {2, 4, 22}, {16, 30, 56}, {44, 56, 63});
  c.ramp3(k.ground.first, k.ground.count, {22, 52, 12}, {12, 36, 6}, {4, 14, 2});
  c.sky(150, k.sky);
  c.disc(36, 32, 18, k.gold.at(5));
  c.disc(34, 30, 14, k.gold.at(2));
  c.hills(156, 6, 260.0, 0.7, k.ground);
  apple_tree(c, k, 282, Canvas::hill_top(282, 156, 6, 260.0, 0.7) + 2);

  c.centred_text(12, "VILPPU", 5, 5, k.green_text, k.outline, k.shadow);
  c.centred_text(58, "vs.", 3, 3, k.gold, k.outline, k.shadow);
  c.centred_text(86, "SULO", 5, 5, k.red_text, k.outline, k.shadow);
  c.centred_text(132, "final release", 1, 1, k.gold, k.outline, -1, true);

  draw_worm(c, {wave(14, 130, 176, 6, 70.0, 0.0), 6, false}, k.vilppu, k.white, k.black);
  draw_worm(c, {wave(306, 190, 182, 6, 64.0, 1.3), 6, false}, k.sulo, k.white, k.black);
  return c;
}

// 2 and 3: the winner, big and crowned, and the loser, small and dizzy.
Canvas winner(bool sulo) {
  Canvas c;
  Colours k = common_palette(c);
  if (sulo) {
    c.ramp(k.sky.first, 31, {44, 8, 4}, {12, 0, 4});
    c.ramp(k.sky.first + 31, 32, {63, 34, 8}, {24, 4, 4});
  } else {
    c.ramp(k.sky.first, 31, {8, 40, 20}, {0, 10, 8});
    c.ramp(k.sky.first + 31, 32, {36, 63, 24}, {4, 22, 12});
  }
  c.ramp3(k.ground.first, k.ground.count, {30, 24, 12}, {18, 12, 6}, {6, 4, 2});

  // Rays from behind the winner, darker away from it.
  const double cx = 160, cy = 150, far = std::hypot(160.0, 150.0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double angle = std::atan2(y - cy, x - cx);
      const bool ray = static_cast<int>(std::floor((angle + M_PI) / (M_PI / 9))) % 2 == 0;
      const double t = std::hypot(x - cx, y - cy) / far;
      c.put(x, y, ray ? Ramp{k.sky.first + 31, 32}.at(t) : Ramp{k.sky.first, 31}.at(t));
    }
  c.hills(178, 3, 200.0, 0.2, k.ground);

  const Ramp body = sulo ? k.sulo : k.vilppu;
  const Ramp loser = sulo ? k.vilppu : k.sulo;
  const auto text_ramp = sulo ? k.red_text : k.green_text;
  const auto big = wave(70, 236, 150, 10, 110.0, 0.4, 3);
  draw_worm(c, {big, 11, false}, body, k.white, k.black);

  // The crown on the head.
  const auto head = big.back();
  const int top = head[1] - 30, left = head[0] - 14;
  c.bar(left, top + 10, left + 28, top + 16, k.gold.at(6));
  for (int i = 0; i < 3; ++i) {
    const int px = left + 2 + i * 12;
    for (int h = 0; h < 12; ++h)
      c.bar(px - (12 - h) / 3, top + h - 2, px + (12 - h) / 3, top + h - 2, k.gold.at(h / 2 + 2));
    c.disc(px, top - 4, 2, k.apple);
  }
  c.bar(left, top + 16, left + 28, top + 17, k.gold.at(13));

  draw_worm(c, {wave(12, 64, 190, 2, 40.0, 0.0, 2), 4, true}, loser, k.white, k.black);

  const std::string banner = sulo ? "SULO VOITTI!" : "VILPPU VOITTI!";
  c.centred_text(10, banner, 2, 3, text_ramp, k.outline, k.shadow, true);
  c.centred_text(66, sulo ? "Sulo wins the match" : "Vilppu wins the match", 1, 1, k.gold,
                 k.outline, -1, true);
  return c;
}

// A key cap with its label, as on a keyboard; returns the width it took.
int key_cap(Canvas& c, const Colours& k, int x, int y, std::string_view label) {
  const int w = static_cast<int>(label.size()) * 8 + 6;
  c.bar(x, y, x + w, y + 13, k.key_side);
  c.bar(x + 1, y, x + w - 1, y + 10, k.key_top);
  c.text(x + 3, y + 2, label, 1, 1, Ramp{k.key_text, 1});
  return w + 4;
}

// 4: the information picture: the default keys and the two ways to play.
Canvas information() {
  Canvas c;
  Colours k = common_palette(c);
  c.ramp(k.sky.first, k.sky.count, {2, 2, 16}, {10, 2, 22});
  c.vertical_gradient(0, height - 1, k.sky);
  // A frame round the picture.
  const int frame = k.gold.at(8);
  c.bar(2, 2, width - 3, 3, frame);
  c.bar(2, height - 4, width - 3, height - 3, frame);
  c.bar(2, 2, 3, height - 3, frame);
  c.bar(width - 4, 2, width - 3, height - 3, frame);

  c.centred_text(8, "OHJEET / INFO", 2, 2, k.gold, k.outline, k.shadow);

  const Ramp plain{k.grey.at(14), 1};
  const Ramp note{k.grey.at(10), 1};
  draw_worm(c, {wave(12, 40, 40, 2, 30.0, 0.0, 2), 3, false}, k.vilppu, k.white, k.black);
  c.text(52, 34, "VILPPU", 1, 2, k.green_text, k.outline);
  c.text(108, 38, u8"vihreä / green"_cp437, 1, 1, note);
  int x = 20;
  for (auto label : {"\x18", "\x19", "\x1b", "\x1a"}) x = x + key_cap(c, k, x, 54, label);
  x = x + 8 + c.text(x + 8, 57, "hyppy/jump", 1, 1, plain);
  key_cap(c, k, x + 6, 54, "Enter");

  draw_worm(c, {wave(12, 40, 82, 2, 30.0, 1.0, 2), 3, false}, k.sulo, k.white, k.black);
  c.text(52, 76, "SULO", 1, 2, k.red_text, k.outline);
  c.text(92, 80, "punainen / red", 1, 1, note);
  x = 20;
  for (auto label : {"W", "X", "A", "D"}) x = x + key_cap(c, k, x, 96, label);
  x = x + 8 + c.text(x + 8, 99, "hyppy/jump", 1, 1, plain);
  key_cap(c, k, x + 6, 96, "Tab");
  c.text(12, 116, u8"Yksinpelissä Sulo on tietokone."_cp437, 1, 1, note);
  c.text(12, 125, "One player: the computer is Sulo.", 1, 1, note);

  c.text(12, 139, "NORMAALI/NORMAL", 1, 1, k.cyan_text);
  c.text(12, 149, u8"esteitä / obstacles"_cp437, 1, 1, plain);
  c.text(12, 161, "VALLOITUS/CONQUER", 1, 1, k.cyan_text);
  c.text(12, 171, "omat kotialueet / home zones", 1, 1, plain);
  c.text(12, 185, "Esc: valikkoon / to the menu", 1, 1, note);

  // The bonus target on the right: the white disc and the worm's own ground round it.
  c.disc(282, 66, 20, k.vilppu.at(9));
  c.disc(282, 66, 9, k.white);
  c.text(266, 92, "+200", 1, 1, plain);
  return c;
}

// 5: goodbye, at sunset, the two worms resting side by side.
Canvas goodbye() {
  Canvas c;
  Colours k = common_palette(c);
  c.ramp3(k.sky.first, k.sky.count, {4, 2, 16}, {40, 14, 30}, {63, 44, 12});
  c.ramp3(k.ground.first, k.ground.count, {14, 6, 16}, {6, 2, 8}, {1, 0, 2});
  c.ramp(k.sun.first, k.sun.count, {60, 22, 4}, {63, 62, 46});
  c.sky(150, k.sky);
  // A few stars in the dark part of the sky.
  const int stars[][2] = {{20, 8},  {64, 22},  {110, 5}, {150, 30}, {200, 12}, {236, 26},
                          {290, 6}, {304, 38}, {12, 44}, {178, 44}, {252, 50}, {88, 46}};
  for (const auto& s : stars) c.put(s[0], s[1], k.white);
  c.glowing_disc(160, 150, 32, k.sun);
  c.hills(154, 7, 300.0, 2.0, k.ground);

  draw_worm(c, {wave(20, 140, 172, 4, 80.0, 0.5), 6, false}, k.vilppu, k.white, k.black);
  draw_worm(c, {wave(300, 180, 174, 4, 80.0, 2.0), 6, false}, k.sulo, k.white, k.black);

  c.centred_text(10, "HEIPPA!", 5, 5, k.gold, k.outline, k.shadow);
  c.centred_text(60, "GOODBYE!", 3, 3, k.cyan_text, k.outline, k.shadow);
  c.centred_text(186, u8"Kiitos pelistä - thanks for playing"_cp437, 1, 1, Ramp{k.grey.at(13), 1});
  return c;
}

bool write_png(const std::filesystem::path& path, const Canvas& c) {
  std::array<std::array<std::uint8_t, 3>, 256> palette{};
  for (std::size_t i = 0; i < palette.size(); ++i)
    for (std::size_t j = 0; j < 3; ++j) palette[i][j] = vilppudat::to_eight_bits(c.palette()[i][j]);
  const auto bytes = dos::png::encode_indexed(width, height, c.pixels(), palette);
  return !bytes.empty() && dos::png::write_file(path.string(), bytes);
}

}  // namespace

}  // namespace picgen

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--icons") return picgen::write_icons(argv[2]) ? 0 : 1;
  if (argc == 4 && std::string(argv[1]) == "--icon-table" && std::atoi(argv[3]) > 0)
    return picgen::write_icon_table(argv[2], std::atoi(argv[3])) ? 0 : 1;
  if (argc != 2) {
    std::fprintf(stderr,
                 "usage: picgen [--icons] <output folder> | --icon-table <file.cpp> <size>\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  const picgen::Canvas pictures[] = {picgen::title(), picgen::winner(true), picgen::winner(false),
                                     picgen::information(), picgen::goodbye()};
  for (int i = 0; i < 5; ++i) {
    const auto path = folder / ("picture" + std::to_string(i + 1) + ".png");
    if (!picgen::write_png(path, pictures[i])) {
      std::fprintf(stderr, "picgen: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
