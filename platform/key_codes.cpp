// platform: the BIOS keyboard codes. A physical key of a US keyboard with the shift state
// becomes the 16-bit code that INT 16h function 00h returns: scan code in the high byte,
// character in the low byte. Combinations that only the enhanced functions return give 0.
#include <array>

#include "platform/machine.h"

namespace dos {

namespace {

// The four columns of one key; 0 where function 00h returns nothing.
struct Codes {
  std::uint16_t normal, shift, ctrl, alt;
};

constexpr std::size_t key_count = static_cast<std::size_t>(Key::count);

constexpr std::array<Codes, key_count> make_table() {
  std::array<Codes, key_count> t{};
  auto set = [&t](Key k, std::uint16_t n, std::uint16_t s, std::uint16_t c, std::uint16_t a) {
    t[static_cast<std::size_t>(k)] = Codes{n, s, c, a};
  };
  set(Key::escape, 0x011B, 0x011B, 0x011B, 0);
  // F1-F10: scan codes 3Bh-44h; shifted 54h-5Dh, with Ctrl 5Eh-67h, with Alt 68h-71h.
  constexpr Key fkeys[10] = {Key::f1, Key::f2, Key::f3, Key::f4, Key::f5,
                             Key::f6, Key::f7, Key::f8, Key::f9, Key::f10};
  for (int i = 0; i < 10; ++i) {
    set(fkeys[i], static_cast<std::uint16_t>((0x3B + i) << 8),
        static_cast<std::uint16_t>((0x54 + i) << 8), static_cast<std::uint16_t>((0x5E + i) << 8),
        static_cast<std::uint16_t>((0x68 + i) << 8));
  }
  // F11 and F12 exist only for the enhanced functions.
  set(Key::f11, 0, 0, 0, 0);
  set(Key::f12, 0, 0, 0, 0);

  set(Key::grave, 0x2960, 0x297E, 0, 0);
  set(Key::d1, 0x0231, 0x0221, 0, 0x7800);
  set(Key::d2, 0x0332, 0x0340, 0x0300, 0x7900);
  set(Key::d3, 0x0433, 0x0423, 0, 0x7A00);
  set(Key::d4, 0x0534, 0x0524, 0, 0x7B00);
  set(Key::d5, 0x0635, 0x0625, 0, 0x7C00);
  set(Key::d6, 0x0736, 0x075E, 0x071E, 0x7D00);
  set(Key::d7, 0x0837, 0x0826, 0, 0x7E00);
  set(Key::d8, 0x0938, 0x092A, 0, 0x7F00);
  set(Key::d9, 0x0A39, 0x0A28, 0, 0x8000);
  set(Key::d0, 0x0B30, 0x0B29, 0, 0x8100);
  set(Key::minus, 0x0C2D, 0x0C5F, 0x0C1F, 0x8200);
  set(Key::equals, 0x0D3D, 0x0D2B, 0, 0x8300);
  set(Key::backspace, 0x0E08, 0x0E08, 0x0E7F, 0);
  set(Key::tab, 0x0F09, 0x0F00, 0, 0);

  // Letters: scan code and the lower-case letter; Shift gives the capital, Ctrl the
  // control character, Alt the scan code alone.
  struct Letter {
    Key key;
    std::uint8_t scan;
    char ch;
  };
  constexpr Letter letters[26] = {
      {Key::q, 0x10, 'q'}, {Key::w, 0x11, 'w'}, {Key::e, 0x12, 'e'}, {Key::r, 0x13, 'r'},
      {Key::t, 0x14, 't'}, {Key::y, 0x15, 'y'}, {Key::u, 0x16, 'u'}, {Key::i, 0x17, 'i'},
      {Key::o, 0x18, 'o'}, {Key::p, 0x19, 'p'}, {Key::a, 0x1E, 'a'}, {Key::s, 0x1F, 's'},
      {Key::d, 0x20, 'd'}, {Key::f, 0x21, 'f'}, {Key::g, 0x22, 'g'}, {Key::h, 0x23, 'h'},
      {Key::j, 0x24, 'j'}, {Key::k, 0x25, 'k'}, {Key::l, 0x26, 'l'}, {Key::z, 0x2C, 'z'},
      {Key::x, 0x2D, 'x'}, {Key::c, 0x2E, 'c'}, {Key::v, 0x2F, 'v'}, {Key::b, 0x30, 'b'},
      {Key::n, 0x31, 'n'}, {Key::m, 0x32, 'm'},
  };
  for (const Letter& l : letters) {
    const auto hi = static_cast<std::uint16_t>(l.scan << 8);
    set(l.key, static_cast<std::uint16_t>(hi | l.ch),
        static_cast<std::uint16_t>(hi | (l.ch - 'a' + 'A')),
        static_cast<std::uint16_t>(hi | (l.ch - 'a' + 1)), hi);
  }

  set(Key::lbracket, 0x1A5B, 0x1A7B, 0x1A1B, 0);
  set(Key::rbracket, 0x1B5D, 0x1B7D, 0x1B1D, 0);
  set(Key::backslash, 0x2B5C, 0x2B7C, 0x2B1C, 0);
  set(Key::semicolon, 0x273B, 0x273A, 0, 0);
  set(Key::apostrophe, 0x2827, 0x2822, 0, 0);
  set(Key::enter, 0x1C0D, 0x1C0D, 0x1C0A, 0);
  set(Key::comma, 0x332C, 0x333C, 0, 0);
  set(Key::period, 0x342E, 0x343E, 0, 0);
  set(Key::slash, 0x352F, 0x353F, 0, 0);
  set(Key::space, 0x3920, 0x3920, 0x3920, 0x3920);

  // The grey navigation keys (function 00h turns their E0h marker into 00h).
  set(Key::insert, 0x5200, 0x5200, 0, 0);
  set(Key::del, 0x5300, 0x5300, 0, 0);
  set(Key::home, 0x4700, 0x4700, 0x7700, 0);
  set(Key::end, 0x4F00, 0x4F00, 0x7500, 0);
  set(Key::pageup, 0x4900, 0x4900, 0x8400, 0);
  set(Key::pagedown, 0x5100, 0x5100, 0x7600, 0);
  set(Key::up, 0x4800, 0x4800, 0, 0);
  set(Key::down, 0x5000, 0x5000, 0, 0);
  set(Key::left, 0x4B00, 0x4B00, 0x7300, 0);
  set(Key::right, 0x4D00, 0x4D00, 0x7400, 0);

  // Keypad operators and Enter.
  set(Key::kp_divide, 0x352F, 0x352F, 0, 0);
  set(Key::kp_multiply, 0x372A, 0x372A, 0, 0);
  set(Key::kp_minus, 0x4A2D, 0x4A2D, 0, 0);
  set(Key::kp_plus, 0x4E2B, 0x4E2B, 0, 0);
  set(Key::kp_enter, 0x1C0D, 0x1C0D, 0x1C0A, 0);
  return t;
}

constexpr std::array<Codes, key_count> table = make_table();

// The keypad's digit keys: navigation code, digit code, and the navigation code with Ctrl.
struct Pad {
  Key key;
  std::uint16_t nav, digit, ctrl;
};
constexpr Pad pad[] = {
    {Key::kp7, 0x4700, 0x4737, 0x7700},
    {Key::kp8, 0x4800, 0x4838, 0},
    {Key::kp9, 0x4900, 0x4939, 0x8400},
    {Key::kp4, 0x4B00, 0x4B34, 0x7300},
    {Key::kp5, 0, 0x4C35, 0},
    {Key::kp6, 0x4D00, 0x4D36, 0x7400},
    {Key::kp1, 0x4F00, 0x4F31, 0x7500},
    {Key::kp2, 0x5000, 0x5032, 0},
    {Key::kp3, 0x5100, 0x5133, 0x7600},
    {Key::kp0, 0x5200, 0x5230, 0},
    {Key::kp_period, 0x5300, 0x532E, 0},
};

bool is_letter(Key k) {
  const std::uint16_t n = table[static_cast<std::size_t>(k)].normal;
  const int ch = n & 0xFF;
  return ch >= 'a' && ch <= 'z' && (n >> 8) != 0;
}

}  // namespace

std::uint16_t bios_code(Key key, Modifiers mods) {
  const auto i = static_cast<std::size_t>(key);
  if (key == Key::none || i >= key_count) return 0;
  for (const Pad& p : pad) {
    if (p.key != key) continue;
    // Alt with the keypad digits composes a character code; nothing arrives per key.
    if (mods.alt) return 0;
    if (mods.ctrl) return p.ctrl;
    return mods.num_lock != mods.shift ? p.digit : p.nav;
  }
  const Codes& c = table[i];
  // The BIOS looks at Alt first, then Ctrl, then Shift.
  if (mods.alt) return c.alt;
  if (mods.ctrl) return c.ctrl;
  bool shifted = mods.shift;
  if (mods.caps_lock && is_letter(key)) shifted = !shifted;
  return shifted ? c.shift : c.normal;
}

}  // namespace dos
