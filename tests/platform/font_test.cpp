// The box-drawing glyphs of both fonts against the line pattern each character's Unicode
// name gives: which arms reach the cell's edges, and whether each arm is one line or two.
#include "platform/font.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cp437.h"

namespace {

// Code page 437's box pieces with their Unicode names (less "BOX DRAWINGS ").
struct BoxPiece {
  int byte;
  char32_t unicode;
  const char* name;
};

constexpr BoxPiece box_pieces[] = {
    {0xB3, U'\u2502', "LIGHT VERTICAL"},
    {0xB4, U'\u2524', "LIGHT VERTICAL AND LEFT"},
    {0xB5, U'\u2561', "VERTICAL SINGLE AND LEFT DOUBLE"},
    {0xB6, U'\u2562', "VERTICAL DOUBLE AND LEFT SINGLE"},
    {0xB7, U'\u2556', "DOWN DOUBLE AND LEFT SINGLE"},
    {0xB8, U'\u2555', "DOWN SINGLE AND LEFT DOUBLE"},
    {0xB9, U'\u2563', "DOUBLE VERTICAL AND LEFT"},
    {0xBA, U'\u2551', "DOUBLE VERTICAL"},
    {0xBB, U'\u2557', "DOUBLE DOWN AND LEFT"},
    {0xBC, U'\u255D', "DOUBLE UP AND LEFT"},
    {0xBD, U'\u255C', "UP DOUBLE AND LEFT SINGLE"},
    {0xBE, U'\u255B', "UP SINGLE AND LEFT DOUBLE"},
    {0xBF, U'\u2510', "LIGHT DOWN AND LEFT"},
    {0xC0, U'\u2514', "LIGHT UP AND RIGHT"},
    {0xC1, U'\u2534', "LIGHT UP AND HORIZONTAL"},
    {0xC2, U'\u252C', "LIGHT DOWN AND HORIZONTAL"},
    {0xC3, U'\u251C', "LIGHT VERTICAL AND RIGHT"},
    {0xC4, U'\u2500', "LIGHT HORIZONTAL"},
    {0xC5, U'\u253C', "LIGHT VERTICAL AND HORIZONTAL"},
    {0xC6, U'\u255E', "VERTICAL SINGLE AND RIGHT DOUBLE"},
    {0xC7, U'\u255F', "VERTICAL DOUBLE AND RIGHT SINGLE"},
    {0xC8, U'\u255A', "DOUBLE UP AND RIGHT"},
    {0xC9, U'\u2554', "DOUBLE DOWN AND RIGHT"},
    {0xCA, U'\u2569', "DOUBLE UP AND HORIZONTAL"},
    {0xCB, U'\u2566', "DOUBLE DOWN AND HORIZONTAL"},
    {0xCC, U'\u2560', "DOUBLE VERTICAL AND RIGHT"},
    {0xCD, U'\u2550', "DOUBLE HORIZONTAL"},
    {0xCE, U'\u256C', "DOUBLE VERTICAL AND HORIZONTAL"},
    {0xCF, U'\u2567', "UP SINGLE AND HORIZONTAL DOUBLE"},
    {0xD0, U'\u2568', "UP DOUBLE AND HORIZONTAL SINGLE"},
    {0xD1, U'\u2564', "DOWN SINGLE AND HORIZONTAL DOUBLE"},
    {0xD2, U'\u2565', "DOWN DOUBLE AND HORIZONTAL SINGLE"},
    {0xD3, U'\u2559', "UP DOUBLE AND RIGHT SINGLE"},
    {0xD4, U'\u2558', "UP SINGLE AND RIGHT DOUBLE"},
    {0xD5, U'\u2552', "DOWN SINGLE AND RIGHT DOUBLE"},
    {0xD6, U'\u2553', "DOWN DOUBLE AND RIGHT SINGLE"},
    {0xD7, U'\u256B', "VERTICAL DOUBLE AND HORIZONTAL SINGLE"},
    {0xD8, U'\u256A', "VERTICAL SINGLE AND HORIZONTAL DOUBLE"},
    {0xD9, U'\u2518', "LIGHT UP AND LEFT"},
    {0xDA, U'\u250C', "LIGHT DOWN AND RIGHT"},
};

enum Arm { up, down, left, right };
constexpr const char* arm_names[] = {"up", "down", "left", "right"};

// Lines on each arm: 0 none, 1 single, 2 double.
using Arms = std::array<int, 4>;

// "DOUBLE DOWN AND LEFT", "UP SINGLE AND HORIZONTAL DOUBLE": a leading LIGHT or DOUBLE
// weighs every arm; otherwise each direction carries its own weight.
Arms arms_from_name(const std::string& name) {
  std::istringstream words(name);
  std::vector<std::string> w;
  for (std::string s; words >> s;) w.push_back(s);
  int all = 0;
  std::size_t i = 0;
  if (w[0] == "LIGHT" || w[0] == "DOUBLE") all = w[i++] == "LIGHT" ? 1 : 2;
  Arms arms{};
  for (; i < w.size(); ++i) {
    if (w[i] == "AND") continue;
    std::vector<Arm> which;
    if (w[i] == "UP") which = {up};
    if (w[i] == "DOWN") which = {down};
    if (w[i] == "LEFT") which = {left};
    if (w[i] == "RIGHT") which = {right};
    if (w[i] == "VERTICAL") which = {up, down};
    if (w[i] == "HORIZONTAL") which = {left, right};
    EXPECT_FALSE(which.empty()) << "unexpected word " << w[i] << " in " << name;
    int weight = all;
    if (i + 1 < w.size() && (w[i + 1] == "SINGLE" || w[i + 1] == "DOUBLE"))
      weight = w[++i] == "SINGLE" ? 1 : 2;
    EXPECT_NE(weight, 0) << name;
    for (Arm a : which) arms[a] = weight;
  }
  return arms;
}

// The pixels of one cell edge, in order: the top or bottom row, the left or right column.
std::vector<bool> edge(const std::uint8_t* glyph, int height, Arm arm) {
  std::vector<bool> px;
  if (arm == up || arm == down) {
    const std::uint8_t row = glyph[arm == up ? 0 : height - 1];
    for (int x = 0; x < 8; ++x) px.push_back((row >> (7 - x) & 1) != 0);
  } else {
    const int bit = arm == left ? 7 : 0;
    for (int y = 0; y < height; ++y) px.push_back((glyph[y] >> bit & 1) != 0);
  }
  return px;
}

// Separate lines crossing an edge: the runs of lit pixels along it.
int lines(const std::vector<bool>& px) {
  int runs = 0;
  for (std::size_t i = 0; i < px.size(); ++i)
    if (px[i] && (i == 0 || !px[i - 1])) ++runs;
  return runs;
}

struct FontUnderTest {
  const char* name;
  const std::uint8_t* glyphs;
  int height;
  const std::uint8_t* glyph(int byte) const { return glyphs + byte * height; }
};

const FontUnderTest fonts[] = {
    {"8x16", &dos::detail::font_8x16[0][0], 16},
    {"8x8", &dos::detail::font_8x8[0][0], 8},
};

TEST(BoxFontTest, NameTableFollowsTheCodePage) {
  int byte = 0xB3;
  for (const BoxPiece& p : box_pieces) {
    EXPECT_EQ(p.byte, byte++);
    EXPECT_EQ(p.unicode, dos::cp437_to_unicode[static_cast<std::size_t>(p.byte)])
        << std::hex << p.byte;
  }
  EXPECT_EQ(byte, 0xDB);
  // The parser itself, on the two forms of name.
  EXPECT_EQ(arms_from_name("DOUBLE DOWN AND LEFT"), (Arms{0, 2, 2, 0}));
  EXPECT_EQ(arms_from_name("UP SINGLE AND HORIZONTAL DOUBLE"), (Arms{1, 0, 2, 2}));
}

TEST(BoxFontTest, EveryBoxPieceHasTheLinesItsNameGives) {
  for (const FontUnderTest& f : fonts) {
    for (const BoxPiece& p : box_pieces) {
      const Arms want = arms_from_name(p.name);
      for (Arm a : {up, down, left, right})
        EXPECT_EQ(lines(edge(f.glyph(p.byte), f.height, a)), want[a])
            << f.name << " font, 0x" << std::hex << p.byte << " (" << p.name << "), "
            << arm_names[a] << " arm";
    }
  }
}

// On the text screen the pieces meet their neighbours: every single (or double) arm of
// one direction crosses the cell edge at the same pixels, so a frame drawn of corners,
// edges and tees is unbroken. (The graphics font's mixed pieces come from another font
// with thinner lines; the game draws no frames on the graphics surface.)
TEST(BoxFontTest, TextFontPiecesJoinTheirNeighbours) {
  const FontUnderTest& f = fonts[0];
  for (Arm a : {up, down, left, right}) {
    for (int weight : {1, 2}) {
      const BoxPiece* first = nullptr;
      for (const BoxPiece& p : box_pieces) {
        if (arms_from_name(p.name)[a] != weight) continue;
        if (!first) {
          first = &p;
          continue;
        }
        EXPECT_EQ(edge(f.glyph(p.byte), f.height, a), edge(f.glyph(first->byte), f.height, a))
            << "0x" << std::hex << p.byte << " and 0x" << first->byte << ", " << arm_names[a]
            << " arm";
      }
    }
  }
}

}  // namespace
