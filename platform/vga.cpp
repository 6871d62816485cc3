// platform: VGA mode 13h, its video memory and the DAC colour table; the standard 16
// colours of the text and graphics modes.
#include <algorithm>
#include <cstring>

#include "platform/machine_state.h"

namespace dos {

using detail::machine;
using detail::Machine;

const std::array<std::array<std::uint8_t, 3>, 16> standard_colours = {{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

namespace {

using Dac = std::array<std::uint8_t, 256 * 3>;

// The 16 standard colours in the DAC's 6 bits: 0, 21 and 42, 63 for the bright ones.
constexpr std::uint8_t six_bit(std::uint8_t v) {
  return static_cast<std::uint8_t>(v * 63 / 255);
}

Dac make_default_dac() {
  Dac dac{};
  auto set = [&dac](int e, int r, int g, int b) {
    dac[static_cast<std::size_t>(3 * e)] = static_cast<std::uint8_t>(r);
    dac[static_cast<std::size_t>(3 * e + 1)] = static_cast<std::uint8_t>(g);
    dac[static_cast<std::size_t>(3 * e + 2)] = static_cast<std::uint8_t>(b);
  };
  for (int i = 0; i < 16; ++i) {
    const auto& c = standard_colours[static_cast<std::size_t>(i)];
    set(i, six_bit(c[0]), six_bit(c[1]), six_bit(c[2]));
  }
  // A grey ramp.
  constexpr int greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (int i = 0; i < 16; ++i) set(16 + i, greys[i], greys[i], greys[i]);
  // Nine blocks of 24 hues: three intensities, each at three saturations. Each block has
  // five levels, from its floor (the least of the three components) to its ceiling; the
  // hues walk the colour wheel from blue through magenta, red, yellow and green to cyan.
  constexpr int levels[9][5] = {
      {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
      {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
      {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},
  };
  for (int block = 0; block < 9; ++block) {
    const int* L = levels[block];
    for (int hue = 0; hue < 24; ++hue) {
      const int seg = hue / 4, step = hue % 4;
      const int up = L[step], down = L[4 - step], lo = L[0], hi = L[4];
      int r = 0, g = 0, b = 0;
      switch (seg) {
        case 0:
          r = up, g = lo, b = hi;
          break;  // blue to magenta
        case 1:
          r = hi, g = lo, b = down;
          break;  // magenta to red
        case 2:
          r = hi, g = up, b = lo;
          break;  // red to yellow
        case 3:
          r = down, g = hi, b = lo;
          break;  // yellow to green
        case 4:
          r = lo, g = hi, b = up;
          break;  // green to cyan
        default:
          r = lo, g = down, b = hi;
          break;  // cyan to blue
      }
      set(32 + block * 24 + hue, r, g, b);
    }
  }
  // Entries 248-255 stay black.
  return dac;
}

}  // namespace

namespace detail {

const Dac& vga_default_dac() {
  static const Dac dac = make_default_dac();
  return dac;
}

void set_standard_dac(Dac& dac) {
  const Dac& d = vga_default_dac();
  std::copy(d.begin(), d.end(), dac.begin());
}

}  // namespace detail

void init256() {
  Machine& m = machine();
  m.mode = VideoMode::mode13h;
  std::fill(m.vga.begin(), m.vga.end(), std::uint8_t{0});
  m.dac = detail::vga_default_dac();
  mark_all_dirty();
}

void tekstimoodi() {
  detail::set_text_mode();
}

void nayta(std::span<const std::uint8_t> apukuva) {
  if (apukuva.size() < static_cast<std::size_t>(detail::vga_bytes)) return;
  Machine& m = machine();
  std::memcpy(m.vga.data(), apukuva.data(), static_cast<std::size_t>(detail::vga_bytes));
  m.vga_dirty.all();
}

void loadpalette(const std::uint8_t (*pal)[3], std::int16_t start, std::int16_t number) {
  // One check before the first entry: a request that fails it writes nothing.
  if (!pal || start > 256 || start < 0 || start + number > 256) return;
  Machine& m = machine();
  for (int e = start; e < start + number; ++e) {
    for (int k = 0; k < 3; ++k)
      m.dac[static_cast<std::size_t>(3 * e + k)] = static_cast<std::uint8_t>(pal[e][k] & 0x3F);
  }
  if (number > 0) m.vga_dirty.all();
}

}  // namespace dos
