// Mode 13h: the mode switches, the BIOS default palette, loadpalette's argument rule and
// nayta's copy (and what it does with a buffer too short to copy).
#include <array>
#include <cstdint>
#include <vector>

#include "tests/platform/fixture.h"

namespace {

using Vga = platform_test::Machine;

using Rgb = std::array<int, 3>;

// The DAC is one flat run of red, green, blue, so entry 7 begins at index 21. The values are
// widened to int so they compare directly with the expected triples.
Rgb dac(int entry) {
  const auto d = dos::screen().dac;
  const auto i = static_cast<std::size_t>(3 * entry);
  return {d[i], d[i + 1], d[i + 2]};
}

// A palette whose every entry is distinct from the BIOS default: (e % 64, 63 - e % 64, 1).
struct Palette {
  std::uint8_t pal[256][3];
  // All values stay below 64, so the six-bit DAC gives them back unchanged: entry 70 is (6, 57,
  // 1).
  Palette() {
    for (int e = 0; e < 256; ++e) {
      pal[e][0] = static_cast<std::uint8_t>(e % 64);
      pal[e][1] = static_cast<std::uint8_t>(63 - e % 64);
      pal[e][2] = 1;
    }
  }
  Rgb at(int e) const { return {pal[e][0], pal[e][1], pal[e][2]}; }
};

TEST_F(Vga, Init256BlanksTheScreenAndSetsTheBiosDefaultPalette) {
  dos::init256();
  EXPECT_EQ(host.mode(), dos::VideoMode::mode13h);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) ASSERT_EQ(host.pixel(x, y), 0);
  struct Entry {
    int e;
    Rgb rgb;
  };
  // Samples from each part of the default palette: 0-15 the standard colours, 16-31 greys, 32-247
  // hues in blocks of 24, 248-255 black. Entry 32 is full blue, 56 a paler blue, and 104 and 176
  // open the darker blocks.
  const Entry entries[] = {
      {0, {0, 0, 0}},      {1, {0, 0, 42}},    {6, {42, 21, 0}},  {7, {42, 42, 42}},
      {8, {21, 21, 21}},   {15, {63, 63, 63}}, {16, {0, 0, 0}},   {17, {5, 5, 5}},
      {23, {24, 24, 24}},  {31, {63, 63, 63}}, {32, {0, 0, 63}},  {36, {63, 0, 63}},
      {40, {63, 0, 0}},    {44, {63, 63, 0}},  {48, {0, 63, 0}},  {52, {0, 63, 63}},
      {55, {0, 16, 63}},   {56, {31, 31, 63}}, {104, {0, 0, 28}}, {176, {0, 0, 16}},
      {247, {11, 12, 16}}, {248, {0, 0, 0}},   {255, {0, 0, 0}},
  };
  for (const Entry& c : entries) EXPECT_EQ(dac(c.e), c.rgb) << "entry " << c.e;
  for (int e = 248; e < 256; ++e) EXPECT_EQ(dac(e), (Rgb{0, 0, 0})) << e;
  for (int e = 32; e < 248; ++e) {
    const Rgb c = dac(e);
    EXPECT_NE(c, (Rgb{0, 0, 0})) << e;  // every hue entry shows a colour
  }
}

TEST_F(Vga, LoadpaletteFollowsItsArgumentRule) {
  struct Case {
    int start, number;
    int first, last;  // entries written, [first, last)
  };
  // A load happens whole or not at all, never clipped: 250 + 6 = 256 is accepted, 200 + 57 = 257
  // writes nothing. A negative start writes nothing, nor does a count of zero or less, even where
  // the sum fits, as in 257 + -1.
  const Case cases[] = {
      {0, 250, 0, 250}, {0, 256, 0, 256}, {255, 1, 255, 256}, {100, 20, 100, 120},
      {200, 57, 0, 0},  {256, 0, 0, 0},   {10, 0, 0, 0},      {-1, 10, 0, 0},
      {-1, 1, 0, 0},    {257, -1, 0, 0},  {0, 257, 0, 0},     {250, 6, 250, 256},
  };
  const Palette p;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "start " << c.start << " number " << c.number);
    // Each case starts again from the default palette. Otherwise entries loaded by an earlier case
    // would already equal p, and a write outside the expected range could go unnoticed.
    dos::boot(host);
    dos::init256();
    const auto before = dos::screen().dac;
    const std::vector<std::uint8_t> old(before.begin(), before.end());
    dos::loadpalette(p.pal, static_cast<std::int16_t>(c.start),
                     static_cast<std::int16_t>(c.number));
    for (int e = 0; e < 256; ++e) {
      const bool written = e >= c.first && e < c.last;
      const auto i = static_cast<std::size_t>(3 * e);
      // Each entry comes from pal[e], indexed by the entry itself.
      const Rgb want = written ? p.at(e) : Rgb{old[i], old[i + 1], old[i + 2]};
      ASSERT_EQ(dac(e), want) << "entry " << e;
    }
  }
}

TEST_F(Vga, TheScreenShowsEntryZeroUntilNaytaCopiesThePicture) {
  dos::init256();
  std::uint8_t pal[256][3] = {};
  pal[0][0] = 63;  // entry 0 bright red
  pal[7][2] = 63;
  dos::loadpalette(pal, 0, 256);
  dos::Frame f;
  dos::render(f);
  ASSERT_EQ(f.width, 320);
  ASSERT_EQ(f.height, 200);
  // Every pixel is index 0 after init256, so the whole frame takes entry 0's colour. The six-bit
  // 63 comes out as a full 255, with alpha FF on top.
  for (std::uint32_t px : f.argb) ASSERT_EQ(px, 0xFFFF0000u);

  std::vector<std::uint8_t> picture(64000, 0);
  // Row 5, column 9 in a 320-wide picture, the same point that pixel(9, 5) reads below.
  picture[320 * 5 + 9] = 7;
  dos::nayta(picture);
  EXPECT_EQ(host.pixel(9, 5), 7);
  dos::render(f);
  EXPECT_EQ(f.argb[320 * 5 + 9], 0xFF0000FFu);
  EXPECT_EQ(f.argb[0], 0xFFFF0000u);
  // nayta leaves the palette alone.
  EXPECT_EQ(dac(0), (Rgb{63, 0, 0}));
}

TEST_F(Vga, NaytaCopiesTheFirst64000BytesAndShowsNothingFromAShorterBuffer) {
  dos::init256();
  struct Case {
    std::size_t size;
    bool shown;
  };
  const Case cases[] = {{0, false}, {1, false}, {63999, false}, {64000, true}, {70000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // The mode is set again to blank the screen, so a refused buffer reads 0 and not the picture
    // of an earlier case.
    dos::init256();
    std::vector<std::uint8_t> buffer(c.size);
    // No byte is 0, so a copied pixel can't be taken for a blank one. The last one copied, i =
    // 63999, holds 1 + 199 = 200.
    for (std::size_t i = 0; i < c.size; ++i) buffer[i] = static_cast<std::uint8_t>(1 + i % 200);
    dos::nayta(buffer);
    EXPECT_EQ(host.pixel(0, 0), c.shown ? 1 : 0);
    EXPECT_EQ(host.pixel(319, 199), c.shown ? 1 + 63999 % 200 : 0);
  }
  // The 70000-byte picture from the last case is still up, so reading 1 shows that a refused
  // buffer leaves the screen as it was and doesn't blank it.
  dos::nayta({});  // no buffer at all
  EXPECT_EQ(host.pixel(0, 0), 1);
}

TEST_F(Vga, ModeSwitchesClearTheScreenAndRestoreTheStandardColours) {
  dos::init256();
  std::uint8_t pal[256][3] = {};
  // 33 in every component matches none of the standard colours checked below, so those checks fail
  // if a mode switch keeps the loaded palette.
  for (auto& e : pal) e[0] = e[1] = e[2] = 33;
  dos::loadpalette(pal, 0, 256);
  std::vector<std::uint8_t> picture(64000, 5);
  dos::nayta(picture);

  dos::tekstimoodi();
  EXPECT_EQ(host.mode(), dos::VideoMode::text);
  EXPECT_EQ(dac(1), (Rgb{0, 0, 42}));
  EXPECT_EQ(dac(14), (Rgb{63, 63, 21}));
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(host.text_row(row), std::string(80, ' '));

  dos::init256();
  dos::loadpalette(pal, 0, 256);
  dos::nayta(picture);
  int driver = 0, mode = 2;
  dos::initgraph(&driver, &mode, "");
  EXPECT_EQ(dac(4), (Rgb{42, 0, 0}));
  dos::init256();
  EXPECT_EQ(host.pixel(100, 100), 0);  // the old picture is gone
  EXPECT_EQ(dac(4), (Rgb{42, 0, 0}));
}

TEST_F(Vga, TheDacKeepsSixBits) {
  dos::init256();
  std::uint8_t pal[256][3] = {};
  // The top two bits are dropped, not clamped: 0xFF becomes 63, but 64 becomes 0, where clamping
  // would give 63.
  pal[3][0] = 0xFF;
  pal[3][1] = 64;
  pal[3][2] = 63;
  dos::loadpalette(pal, 3, 1);
  EXPECT_EQ(dac(3), (Rgb{63, 0, 63}));
}

}  // namespace
