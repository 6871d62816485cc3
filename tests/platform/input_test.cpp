// The BIOS keyboard (codes by physical key, the 15-key buffer, the read services, the
// typematic repeat) and the mouse driver (reset, the show/hide counter, position,
// buttons, the text-mode pointer).
#include <string>
#include <vector>

#include "tests/platform/fixture.h"

namespace {

using dos::Key;
using dos::Modifiers;
using Keyboard = platform_test::Machine;
using Mouse = platform_test::Machine;

// Fields left out of these initialisers stay false, so each constant sets just the modifiers its
// name lists.
constexpr Modifiers none{};
constexpr Modifiers shift{.shift = true};
constexpr Modifiers ctrl{.ctrl = true};
constexpr Modifiers alt{.alt = true};
constexpr Modifiers caps{.caps_lock = true};
constexpr Modifiers caps_shift{.shift = true, .caps_lock = true};
constexpr Modifiers num{.num_lock = true};
constexpr Modifiers num_shift{.shift = true, .num_lock = true};

// The translation is a plain function of key and modifiers, so this test needs no booted machine.
// In the codes the high byte identifies the key and the low byte is its character, 0 when it has
// none: a gives 0x1E61, Shift+a 0x1E41 and Alt+a 0x1E00.
TEST(KeyCodes, PhysicalKeysTranslateToTheCodesOfFunction00h) {
  struct Case {
    Key key;
    Modifiers mods;
    // A code of 0 means that the combination yields no key at all, as with F11 or Alt+Enter. That
    // differs from a zero low byte, which marks a key without a character, such as Up at 0x4800.
    std::uint16_t code;
    const char* what;
  };
  // Pairs of rows pin down how modifiers combine. Shift undoes Caps Lock on letters, Caps Lock
  // leaves digits alone, and Shift reverses Num Lock on the keypad: keypad 8 is 0x4838 with either
  // one, but 0x4800 with both or neither.
  const Case cases[] = {
      {Key::a, none, 0x1E61, "a"},
      {Key::a, shift, 0x1E41, "Shift+a"},
      {Key::a, ctrl, 0x1E01, "Ctrl+a"},
      {Key::a, alt, 0x1E00, "Alt+a"},
      {Key::a, caps, 0x1E41, "Caps a"},
      {Key::a, caps_shift, 0x1E61, "Caps Shift+a"},
      {Key::w, none, 0x1177, "w"},
      {Key::x, none, 0x2D78, "x"},
      {Key::d, none, 0x2064, "d"},
      {Key::q, none, 0x1071, "q"},
      {Key::m, none, 0x326D, "m"},
      {Key::d1, none, 0x0231, "1"},
      {Key::d1, shift, 0x0221, "!"},
      {Key::d1, caps, 0x0231, "Caps 1"},
      {Key::d1, alt, 0x7800, "Alt+1"},
      {Key::d0, alt, 0x8100, "Alt+0"},
      {Key::d1, ctrl, 0, "Ctrl+1"},
      {Key::d2, ctrl, 0x0300, "Ctrl+2"},
      {Key::d6, ctrl, 0x071E, "Ctrl+6"},
      {Key::minus, none, 0x0C2D, "-"},
      {Key::minus, shift, 0x0C5F, "_"},
      {Key::equals, shift, 0x0D2B, "+"},
      {Key::lbracket, none, 0x1A5B, "["},
      {Key::rbracket, shift, 0x1B7D, "}"},
      {Key::semicolon, none, 0x273B, ";"},
      {Key::semicolon, shift, 0x273A, ":"},
      {Key::apostrophe, shift, 0x2822, "\""},
      {Key::grave, none, 0x2960, "`"},
      {Key::backslash, none, 0x2B5C, "\\"},
      {Key::comma, shift, 0x333C, "<"},
      {Key::period, none, 0x342E, "."},
      {Key::slash, shift, 0x353F, "?"},
      {Key::space, none, 0x3920, "Space"},
      {Key::space, shift, 0x3920, "Shift+Space"},
      {Key::enter, none, 0x1C0D, "Enter"},
      {Key::enter, ctrl, 0x1C0A, "Ctrl+Enter"},
      {Key::enter, alt, 0, "Alt+Enter"},
      {Key::escape, none, 0x011B, "Esc"},
      {Key::escape, alt, 0, "Alt+Esc"},
      {Key::tab, none, 0x0F09, "Tab"},
      {Key::tab, shift, 0x0F00, "Shift+Tab"},
      {Key::backspace, none, 0x0E08, "Backspace"},
      {Key::backspace, ctrl, 0x0E7F, "Ctrl+Backspace"},
      {Key::f1, none, 0x3B00, "F1"},
      {Key::f10, none, 0x4400, "F10"},
      {Key::f1, shift, 0x5400, "Shift+F1"},
      {Key::f10, ctrl, 0x6700, "Ctrl+F10"},
      {Key::f10, alt, 0x7100, "Alt+F10"},
      {Key::f11, none, 0, "F11"},
      {Key::f12, none, 0, "F12"},
      {Key::f12, shift, 0, "Shift+F12"},
      {Key::up, none, 0x4800, "Up"},
      {Key::down, none, 0x5000, "Down"},
      {Key::left, none, 0x4B00, "Left"},
      {Key::right, none, 0x4D00, "Right"},
      {Key::left, ctrl, 0x7300, "Ctrl+Left"},
      {Key::up, ctrl, 0, "Ctrl+Up"},
      {Key::home, none, 0x4700, "Home"},
      {Key::end, none, 0x4F00, "End"},
      {Key::pageup, none, 0x4900, "PgUp"},
      {Key::pagedown, none, 0x5100, "PgDn"},
      {Key::pagedown, ctrl, 0x7600, "Ctrl+PgDn"},
      {Key::insert, none, 0x5200, "Ins"},
      {Key::del, none, 0x5300, "Del"},
      {Key::kp8, none, 0x4800, "keypad 8"},
      {Key::kp8, num, 0x4838, "Num keypad 8"},
      {Key::kp8, num_shift, 0x4800, "Num Shift+keypad 8"},
      {Key::kp8, shift, 0x4838, "Shift+keypad 8"},
      {Key::kp5, none, 0, "keypad 5"},
      {Key::kp5, num, 0x4C35, "Num keypad 5"},
      {Key::kp0, num, 0x5230, "Num keypad 0"},
      {Key::kp_period, none, 0x5300, "keypad ."},
      {Key::kp7, ctrl, 0x7700, "Ctrl+keypad 7"},
      {Key::kp1, alt, 0, "Alt+keypad 1"},
      {Key::kp_plus, none, 0x4E2B, "keypad +"},
      {Key::kp_minus, none, 0x4A2D, "keypad -"},
      {Key::kp_multiply, none, 0x372A, "keypad *"},
      {Key::kp_divide, none, 0x352F, "keypad /"},
      {Key::kp_enter, none, 0x1C0D, "keypad Enter"},
      {Key::none, none, 0, "no key"},
  };
  for (const Case& c : cases) EXPECT_EQ(dos::bios_code(c.key, c.mods), c.code) << c.what;
}

// Everything waiting in the buffer, in order.
std::vector<int> drain() {
  // The peek before each read is what ends the loop safely on an empty buffer: a blocking read
  // there would wait for a key and, with nothing scripted, throw HeadlessStarved.
  std::vector<int> out;
  while (dos::bioskey(1) != 0) out.push_back(dos::bioskey(0));
  return out;
}

TEST_F(Keyboard, TheBufferHoldsFifteenKeysAndDropsKeysTypedIntoAFullBuffer) {
  // Seventeen codes go in, 0x1E61 to 0x1E71. The first fifteen stay and the last two are lost, so
  // a full buffer drops the new key and not the oldest.
  for (int i = 0; i < 17; ++i) dos::input_code(static_cast<std::uint16_t>(0x1E61 + i));
  std::vector<int> want;
  for (int i = 0; i < 15; ++i) want.push_back(0x1E61 + i);
  EXPECT_EQ(drain(), want);

  // The ring goes round: after five are read, five more fit and no more.
  for (int i = 0; i < 15; ++i) dos::input_code(static_cast<std::uint16_t>(0x0200 + i));
  // Five reads leave ten keys, 0x0205 to 0x020E. Of the seven typed next only 0x0300 to 0x0304
  // fit, and the drain must return the ten old ones first.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(dos::bioskey(0), 0x0200 + i);
  for (int i = 0; i < 7; ++i) dos::input_code(static_cast<std::uint16_t>(0x0300 + i));
  want.clear();
  for (int i = 5; i < 15; ++i) want.push_back(0x0200 + i);
  for (int i = 0; i < 5; ++i) want.push_back(0x0300 + i);
  EXPECT_EQ(drain(), want);
}

TEST_F(Keyboard, PeekLeavesTheKeyAndReadRemovesIt) {
  dos::input_key(Key::right, none);
  dos::input_key(Key::a, shift);
  EXPECT_EQ(dos::bioskey(1), 0x4D00);
  EXPECT_EQ(dos::bioskey(1), 0x4D00);
  EXPECT_EQ(dos::bioskey(0), 0x4D00);
  EXPECT_EQ(dos::bioskey(1), 0x1E41);
  // getch takes from the same buffer as bioskey but returns just the low byte, so 0x1E41 comes
  // back as 'A' and nothing remains.
  EXPECT_EQ(dos::getch(), 'A');
  EXPECT_EQ(dos::bioskey(1), 0);
}

TEST_F(Keyboard, GetchTakesAnExtendedKeyWholeAndReadsItsCharacterByteZero) {
  // Each getch waits for a key of its own: nothing of an arrow or a function key is
  // left over to end the next wait at once.
  for (const Key k : {Key::f1, Key::up, Key::right, Key::home, Key::del}) {
    dos::input_key(k, none);
    // The letter behind the extended key exposes any leftover: if the first getch had kept the
    // scan code back, the second would return that instead of 'a'.
    dos::input_key(Key::a, none);
    EXPECT_EQ(dos::getch(), 0) << static_cast<int>(k);
    EXPECT_EQ(dos::getch(), 'a') << static_cast<int>(k);
    EXPECT_EQ(dos::kbhit(), 0);
  }
  // Both arrows read as 0, so the values cannot tell one key from two. The clock can: a second
  // read fed by the first key would return at 200 ms, not 900.
  host.key_at(200, 0x4800);
  host.key_at(900, 0x4D00);
  EXPECT_EQ(dos::getch(), 0);
  EXPECT_EQ(host.now_ms(), 200);
  EXPECT_EQ(dos::getch(), 0);
  EXPECT_EQ(host.now_ms(), 900) << "the second getch waited for the second key";
  EXPECT_EQ(dos::bioskey(1), 0);
}

TEST_F(Keyboard, KeysThatFunction00hDoesNotReturnNeverReachTheBuffer) {
  // The translation gives 0 for each of these four. A 0 must not be queued, because a peek also
  // returns 0 for an empty buffer and loops like drain's would stop in front of it.
  dos::input_key(Key::f11, none);
  dos::input_key(Key::f12, none);
  dos::input_key(Key::up, ctrl);
  dos::input_key(Key::escape, alt);
  EXPECT_EQ(dos::bioskey(1), 0);
  EXPECT_TRUE(drain().empty());
}

TEST_F(Keyboard, BlockingReadWaitsForTheScriptedKey) {
  host.key_at(300, 0x011B);
  EXPECT_EQ(dos::bioskey(0), 0x011B);
  // The wait moves the clock exactly to the key's time, without overshoot, and getch below waits
  // in the same way.
  EXPECT_EQ(host.now_ms(), 300);
  host.key_at(700, 0x1C0D);
  EXPECT_EQ(dos::getch(), 0x0D);
  EXPECT_EQ(host.now_ms(), 700);
}

TEST_F(Keyboard, AHeldKeyRepeatsAtTheTypematicRateUntilTheBufferIsFull) {
  struct Case {
    int hold_ms;
    std::size_t keys;
  };
  // The press, then repeats from 500 ms on at 10.9 a second.
  const Case cases[] = {{400, 1}, {501, 2}, {1000, 7}, {1500, 12}, {5000, 15}};
  for (const Case& c : cases) {
    // A new host for each case starts the clock at zero, so the press at 100 ms lies ahead and no
    // earlier keys are in the buffer.
    dos::HeadlessHost h;
    dos::boot(h);
    h.key_held_at(100, 0x4800, c.hold_ms);
    // The delay runs 1000 ms past the release, so a repeat that failed to stop would show up as
    // extra keys.
    dos::delay(100 + c.hold_ms + 1000);
    EXPECT_EQ(drain(), std::vector<int>(c.keys, 0x4800)) << "held " << c.hold_ms << " ms";
  }
}

TEST_F(Mouse, ResetHidesAndCentresThePointerAndReportsTheDriver) {
  // The pointer is first moved away from the middle, so the 320,100 read below must come from the
  // reset.
  dos::input_mouse_move(13, 17);
  const dos::MouseRegs r = dos::mouse_int33({0, 0, 0, 0});
  EXPECT_EQ(r.ax, 0xFFFF);
  EXPECT_FALSE(dos::screen().mouse_pointer_visible);
  const dos::MouseRegs pos = dos::mouse_int33({3, 0, 0, 0});
  EXPECT_EQ(pos.cx, 320);
  EXPECT_EQ(pos.dx, 100);
}

TEST_F(Mouse, WithoutADriverTheResetReportsAbsence) {
  // The second argument boots the machine without a mouse driver. The reset then answers 0 instead
  // of 0xFFFF, and a show request has no effect.
  dos::boot(host, false);
  EXPECT_EQ(dos::mouse_int33({0, 0, 0, 0}).ax, 0);
  dos::mouse_int33({1, 0, 0, 0});
  EXPECT_FALSE(dos::screen().mouse_pointer_visible);
}

TEST_F(Mouse, ThePointerShowsOnlyWhenTheShowsHaveCaughtUpWithTheHides) {
  struct Case {
    std::string calls;  // after a reset: 's' show, 'h' hide, 'r' reset
    bool visible;
  };
  // The rows follow a counter that a reset sets to -1, a hide lowers, and a show raises but never
  // above 0; the pointer is visible at 0. For "shhss" it goes 0, -1, -2, -1, 0, so visible. For
  // "ssh" the second show adds nothing, so one hide is enough.
  const Case cases[] = {
      {"", false},    {"s", true},      {"ss", true},     {"ssh", false},  {"h", false},
      {"hs", false},  {"hss", true},    {"shhss", true},  {"shhs", false}, {"sr", false},
      {"shr", false}, {"hhhsr", false}, {"hhhsrs", true}, {"shs", true},
  };
  for (const Case& c : cases) {
    dos::mouse_int33({0, 0, 0, 0});
    // The letters become driver functions: 1 shows, 2 hides and 0 resets.
    for (char k : c.calls) dos::mouse_int33({k == 's' ? 1 : k == 'h' ? 2 : 0, 0, 0, 0});
    EXPECT_EQ(dos::screen().mouse_pointer_visible, c.visible) << '"' << c.calls << '"';
  }
}

TEST_F(Mouse, PositionAndButtonsInTextModeDriverCoordinates) {
  dos::mouse_int33({0, 0, 0, 0});
  dos::input_mouse_move(100, 60);
  // The mask has one bit for each button, 1 for left and 2 for right, so 3 is both held.
  dos::input_mouse_buttons(3);
  dos::MouseRegs r = dos::mouse_int33({3, 0, 0, 0});
  EXPECT_EQ(r.bx, 3);
  // The driver counts eight units to a text cell, so 100 and 60 fall in column 12 and row 7,
  // counted from zero.
  EXPECT_EQ(r.cx / 8, 12);
  EXPECT_EQ(r.dx / 8, 7);
  struct Case {
    int x, y, want_x, want_y;
  };
  const Case cases[] = {
      {350, 150, 350, 150}, {0, 0, 0, 0},   {639, 199, 639, 199},
      {700, 300, 639, 199}, {-5, -5, 0, 0},
  };
  for (const Case& c : cases) {
    // Function 4 sets the position and function 3 reads it back. Values outside 0 to 639 and 0 to
    // 199 are clamped to the nearest edge, so 700,300 becomes 639,199.
    dos::mouse_int33({4, 0, c.x, c.y});
    r = dos::mouse_int33({3, 0, 0, 0});
    EXPECT_EQ(r.cx, c.want_x) << c.x << "," << c.y;
    EXPECT_EQ(r.dx, c.want_y) << c.x << "," << c.y;
  }
  // A scripted move and click arrive at their time.
  host.mouse_at(host.now_ms() + 50, 200, 80, 1);
  // The delay passes the event's time 50 ms ahead; without it the query would still see the old
  // position.
  dos::delay(60);
  r = dos::mouse_int33({3, 0, 0, 0});
  EXPECT_EQ(r.bx, 1);
  EXPECT_EQ(r.cx, 200);
  EXPECT_EQ(r.dx, 80);
}

TEST_F(Mouse, APressReleasedBeforeTheQueryIsReportedOnceAndAHeldOneWhileHeld) {
  dos::mouse_int33({0, 0, 0, 0});
  auto buttons = [] { return dos::mouse_int33({3, 0, 0, 0}).bx; };
  struct Case {
    const char* what;
    std::vector<int> masks;  // button changes before the query
    std::vector<int> reads;  // what the queries after them report
  };
  // A query reports the buttons held now together with those pressed since the last query, then
  // forgets the presses. For the changes 1, 3, 1 the right button is already up again, yet the
  // first read is 3; the later ones give 1, the button still held.
  const Case cases[] = {
      {"no change", {}, {0, 0}},
      {"left clicked between two queries", {1, 0}, {1, 0, 0}},
      {"right clicked", {2, 0}, {2, 0}},
      {"two clicks count as one press", {1, 0, 1, 0}, {1, 0}},
      {"left held", {1}, {1, 1, 1}},
      {"left held, right clicked", {1, 3, 1}, {3, 1, 1}},
      {"both pressed and one released", {3, 1}, {3, 1}},
      {"held then released", {1, 0}, {1, 0}},
  };
  for (const Case& c : cases) {
    for (int mask : c.masks) dos::input_mouse_buttons(mask);
    std::vector<int> got;
    for (std::size_t i = 0; i < c.reads.size(); ++i) got.push_back(buttons());
    EXPECT_EQ(got, c.reads) << c.what;
    // Letting go is not enough between cases: the extra query also uses up a press not yet
    // reported, which would otherwise appear in the next case.
    dos::input_mouse_buttons(0);
    buttons();
  }
  // A reset forgets a press that no query reported.
  dos::input_mouse_buttons(1);
  dos::input_mouse_buttons(0);
  dos::mouse_int33({0, 0, 0, 0});
  EXPECT_EQ(buttons(), 0);
  // A scripted click of no length between two polls.
  host.mouse_at(host.now_ms() + 20, 100, 60, 1);
  host.mouse_at(host.now_ms() + 20, 100, 60, 0);
  dos::delay(30);
  EXPECT_EQ(buttons(), 1);
  EXPECT_EQ(buttons(), 0);
}

TEST_F(Mouse, TheTextModePointerInvertsItsCellOnlyInThePicture) {
  dos::gotoxy(11, 6);
  dos::cprintf("\xDB");  // a full block in light grey on black
  // Printing leaves the text cursor on column 12, the very cell sampled as the neighbour, so the
  // cursor is switched off to keep it out of the pixels.
  dos::_setcursortype(0);
  dos::mouse_int33({0, 0, 0, 0});
  dos::mouse_int33({1, 0, 0, 0});
  // Dividing by eight gives 10 and 5 from zero, which is column 11, row 6 for gotoxy and
  // host.cell.
  dos::mouse_int33({4, 0, 80, 40});  // the cell of column 11, row 6
  const dos::Cell before = host.cell(11, 6);
  dos::Frame f;
  dos::render(f);
  // The block's pixels show black, the neighbouring blank cell's background stays black.
  EXPECT_EQ(f.argb[static_cast<std::size_t>((5 * 16 + 8) * 640 + 10 * 8 + 4)], 0xFF000000u);
  EXPECT_EQ(f.argb[static_cast<std::size_t>((5 * 16 + 8) * 640 + 11 * 8 + 4)], 0xFF000000u);
  // The pointer belongs to the rendered frame alone. Were it written into the cell, a program
  // reading the screen back would find the wrong attribute.
  EXPECT_EQ(host.cell(11, 6), before);
  EXPECT_EQ(before.ch, 0xDB);
  EXPECT_EQ(before.attr, 0x07);
  // Moved to a blank cell: that cell shows light grey, the block shows again.
  dos::mouse_int33({4, 0, 88, 40});
  dos::render(f);
  // A blank cell is all background, so inversion turns its black into light grey, the opposite of
  // what happens to the block.
  EXPECT_EQ(f.argb[static_cast<std::size_t>((5 * 16 + 8) * 640 + 11 * 8 + 4)], 0xFFAAAAAAu);
  EXPECT_EQ(f.argb[static_cast<std::size_t>((5 * 16 + 8) * 640 + 10 * 8 + 4)], 0xFFAAAAAAu);
  EXPECT_EQ(host.cell(12, 6), (dos::Cell{' ', 0x07}));
  // Hidden: no pointer at all.
  dos::mouse_int33({2, 0, 0, 0});
  dos::render(f);
  EXPECT_EQ(f.argb[static_cast<std::size_t>((5 * 16 + 8) * 640 + 11 * 8 + 4)], 0xFF000000u);
}

}  // namespace
