// The settings menu's value column and its mouse buttons at the edges: the values fill
// exactly nine cells, only button state 3 counts as both buttons, and a click on a value
// changes it only after the 95 ms wait.
#include <cstdint>
#include <string>
#include <vector>

#include "menu_fixture.h"

namespace {

using namespace menu_test;
using namespace vilppu;

constexpr std::uint8_t frame_side = 0xBA;  // the window's side line

struct WidthCase {
  const char* what;
  int kieli;
  int blop, mox, voitot, hypyt, hypynpituus;
};

// The cell after the value column, at column 56, stays the window's blue interior for
// values of one and of two digits; column 57 keeps the frame.
TEST_F(MenuTest, ValuesFillNineCellsAndLeaveTheRestOfTheWindowAlone) {
  const WidthCase cases[] = {
      {"one digit, English", 20, 0, 1, 1, 0, 0},
      {"one digit, Finnish", 10, 9, 9, 9, 9, 9},
      {"two digits", 20, 25, 25, 25, 30, 50},
      {"mixed, Finnish", 10, 10, 5, 12, 3, 42},
  };
  for (const WidthCase& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    ASSERT_EQ(run_menu([&] {
                kieli = c.kieli;
                blop = c.blop;
                mox = c.mox;
                voitot = c.voitot;
                hypyt = c.hypyt;
                hypynpituus = c.hypynpituus;
              }),
              Outcome::waiting);
    for (int row = 7; row <= 13; ++row) {
      SCOPED_TRACE("row " + std::to_string(row));
      EXPECT_TRUE(attrs(47, row, 9, attr(15, 2)));
      EXPECT_EQ(host().cell(56, row).ch, ' ');
      EXPECT_EQ(host().cell(56, row).attr, attr(9, 9));
      EXPECT_EQ(host().cell(57, row).ch, frame_side);
      EXPECT_EQ(host().cell(57, row).attr, attr(4, 9));
    }
  }
}

// A value that drops from two digits to one by key leaves no digit and no green behind.
TEST_F(MenuTest, AValueShorterThanBeforeLeavesNothingBehind) {
  type({down_key, down_key, down_key, left_key});  // the delay, 10 -> 9
  ASSERT_EQ(run_menu([] { mox = 10; }), Outcome::waiting);
  EXPECT_EQ(text(47, 10, 10), "9         ");
  EXPECT_TRUE(attrs(47, 10, 9, attr(15, 2)));
  EXPECT_EQ(host().cell(56, 10).attr, attr(9, 9));
}

struct ButtonCase {
  int buttons;  // the driver's button bits
  int col, row;
  bool starts;
  int voitot;  // after the click (10 before it)
};

// Only the state "left and right, nothing else" is the both-buttons area; a value takes
// any state, and every state but left alone decreases it.
TEST_F(MenuTest, OnlyLeftAndRightTogetherStartTheGame) {
  const ButtonCase cases[] = {
      {3, 5, 5, true, 10},
      {5, 5, 5, false, 10},
      {6, 5, 5, false, 10},
      {7, 5, 5, false, 10},
      {7, 30, 15, false, 10},
      {5, 50, 11, false, 9},
      {6, 50, 11, false, 9},
      {7, 50, 11, false, 9},
      {1, 50, 11, false, 11},
      // Just above and below the value field, both buttons start the game.
      {3, 50, 6, true, 10},
      {3, 50, 15, true, 10},
  };
  for (const ButtonCase& c : cases) {
    SCOPED_TRACE("buttons " + std::to_string(c.buttons) + " at column " + std::to_string(c.col) +
                 ", row " + std::to_string(c.row));
    SetUp();
    click(10, c.col, c.row, c.buttons, 50);
    const Outcome outcome = run_menu([] { voitot = 10; });
    EXPECT_STREQ(name(outcome), name(c.starts ? Outcome::started : Outcome::waiting));
    EXPECT_EQ(voitot, c.voitot);
  }
}

// The change comes 95 ms after the press, not at the press: the value on the screen and in
// the setting stay as they were until then.
TEST_F(MenuTest, AClickOnAValueChangesItAfter95ms) {
  for (const int buttons : {left_button, right_button}) {
    SCOPED_TRACE(buttons);
    SetUp();
    const std::int64_t press_ms = 40;
    std::int64_t changed_ms = -1, shown_ms = -1;
    host().on_wait([&] {
      if (changed_ms < 0 && voitot != 10) changed_ms = host().now_ms();
      if (shown_ms < 0 && text(47, 11, 2) != "10") shown_ms = host().now_ms();
    });
    click(press_ms, 50, 11, buttons, 30);
    ASSERT_EQ(run_menu([] { voitot = 10; }), Outcome::waiting);
    EXPECT_EQ(voitot, buttons == left_button ? 11 : 9);
    EXPECT_GE(changed_ms, press_ms + 95);
    EXPECT_LE(changed_ms, press_ms + 100);
    EXPECT_GE(shown_ms, press_ms + 95);
    EXPECT_LE(shown_ms, press_ms + 100);
  }
}

// The maker's notice on the bottom bar begins exactly at column 25, on the menu and on
// the key setup screen.
TEST_F(MenuTest, TheNoticeOnTheBottomBarBeginsAtColumn25) {
  for (const bool key_setup : {false, true}) {
    SCOPED_TRACE(key_setup ? "key setup" : "menu");
    SetUp();
    ASSERT_EQ(run([key_setup] {
                if (key_setup)
                  keysetup();
                else
                  ahommat();
              }),
              Outcome::waiting);
    EXPECT_EQ(text(1, 25, 24), std::string(24, ' '));
    EXPECT_NE(host().cell(25, 25).ch, ' ');
  }
}

}  // namespace
