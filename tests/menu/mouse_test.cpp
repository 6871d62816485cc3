// The settings menu driven by the mouse: the six areas in their order with the left, the
// right and both buttons, a button held over a value, and the pointer's visibility.
#include <vector>

#include "menu_fixture.h"

namespace {

using namespace menu_test;
using namespace vilppu;

// What a click led to. `started` and `left` follow from the Outcome of the run; the other three
// all end as `waiting` and are told apart by the screen title and by kieli.
enum class Effect { nothing, started, left, key_setup, language };

// Overloads the fixture's name(Outcome), so that a failed comparison prints words instead of
// numbers.
const char* name(Effect e) {
  switch (e) {
    case Effect::nothing:
      return "nothing";
    case Effect::started:
      return "started";
    case Effect::left:
      return "left";
    case Effect::key_setup:
      return "key setup";
    case Effect::language:
      return "language";
  }
  return "?";
}

// The defaults are the state before the click, so a row that leaves out `mox` and `kursori`
// expects both unchanged. `mox` is checked in every case, `kursori` only where the effect is
// `nothing`.
struct ClickCase {
  const char* what;
  int kieli;
  int col, row, buttons;
  Effect effect;
  int mox = 10;     // the delay (row 4, screen row 10) after the click
  int kursori = 1;  // the selected row after the click
};

// Most areas are tried on an edge cell and on the cell just past it. The order of the areas shows
// where they overlap: both buttons on a value decrease it, and on the empty row do nothing,
// because the value column comes before the both-buttons area. Both buttons on Goodbye start the
// game, since the exit area takes the left button only. kieli 33 is neither language, so row 17
// has no key-setup area there.
const ClickCase click_cases[] = {
    // Area 1: the value column, columns 47-55 of rows 7-14, any button.
    {"left on the delay's first cell", 20, 47, 10, left_button, Effect::nothing, 11, 4},
    {"left on the delay's last cell", 20, 55, 10, left_button, Effect::nothing, 11, 4},
    {"right on the delay", 20, 50, 10, right_button, Effect::nothing, 9, 4},
    {"middle on the delay", 20, 50, 10, middle_button, Effect::nothing, 9, 4},
    {"both on the delay", 20, 50, 10, both_buttons, Effect::nothing, 9, 4},
    {"left beside the value column", 20, 46, 10, left_button, Effect::nothing},
    {"left past the value column", 20, 56, 10, left_button, Effect::nothing},
    {"left on the empty row's value", 20, 50, 14, left_button, Effect::nothing},
    {"right on the empty row's value", 20, 47, 14, right_button, Effect::nothing},
    {"both on the empty row's value", 20, 55, 14, both_buttons, Effect::nothing},
    // Area 2: leave, row 18 from column 28 to 43 in Finnish and to 34 in English; left only.
    {"left on Goodbye", 20, 28, 18, left_button, Effect::left},
    {"left on Goodbye's end", 20, 34, 18, left_button, Effect::left},
    {"left past Goodbye", 20, 35, 18, left_button, Effect::nothing},
    {"left before Goodbye", 20, 27, 18, left_button, Effect::nothing},
    {"left on Poistu Vilppusta's end", 10, 43, 18, left_button, Effect::left},
    {"left past Poistu Vilppusta", 10, 44, 18, left_button, Effect::nothing},
    {"right on Goodbye", 20, 30, 18, right_button, Effect::nothing},
    // Area 3: the key setup, row 17, columns 28-43 in Finnish, 28-38 in English.
    {"left on Change keys", 20, 28, 17, left_button, Effect::key_setup},
    {"left on Change keys' end", 20, 38, 17, left_button, Effect::key_setup},
    {"left past Change keys", 20, 39, 17, left_button, Effect::nothing},
    {"left on Vaihda näppäimiä's end", 10, 43, 17, left_button, Effect::key_setup},
    {"left past Vaihda näppäimiä", 10, 44, 17, left_button, Effect::nothing},
    {"no key-setup area in an unknown language", 33, 30, 17, left_button, Effect::nothing},
    {"right on Change keys", 20, 30, 17, right_button, Effect::nothing},
    // Area 4: start, row 15, columns 28-42.
    {"left on Start the game", 20, 28, 15, left_button, Effect::started},
    {"left on the start area's end", 10, 42, 15, left_button, Effect::started},
    {"left past the start area", 20, 43, 15, left_button, Effect::nothing},
    {"right on Start the game", 20, 30, 15, right_button, Effect::nothing},
    // Area 5: the language, row 16, columns 28-46.
    {"left on Language to finnish", 20, 28, 16, left_button, Effect::language},
    {"left on the language area's end", 10, 46, 16, left_button, Effect::language},
    {"left past the language area", 20, 47, 16, left_button, Effect::nothing},
    {"right on the language", 20, 30, 16, right_button, Effect::nothing},
    // Area 6: both buttons anywhere else.
    {"both on the title bar", 20, 1, 1, both_buttons, Effect::started},
    {"both on Goodbye", 20, 30, 18, both_buttons, Effect::started},
    {"both on the language", 10, 30, 16, both_buttons, Effect::started},
    {"both on a label", 20, 30, 10, both_buttons, Effect::started},
    {"left on the background", 20, 5, 5, left_button, Effect::nothing},
    {"right on the background", 20, 5, 5, right_button, Effect::nothing},
};

// Runs each click on a fresh menu and works out its effect from how the run ended. A click that
// changes a value counts as `nothing` here, as the menu stays open in the same language; its
// change is checked through `mox`.
TEST_F(MenuTest, MouseAreasActInTheirOrder) {
  for (const ClickCase& c : click_cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    click(10, c.col, c.row, c.buttons);
    const Outcome outcome = run_menu([&] { kieli = c.kieli; });
    // The key setup also ends as `waiting`, so its title on the top row is what tells it from the
    // menu.
    const bool in_key_setup = text(26, 1, 29) == "  VILPPU vs. SULO KEY SETUP  ";
    Effect got = Effect::nothing;
    if (outcome == Outcome::started) got = Effect::started;
    if (outcome == Outcome::left) got = Effect::left;
    if (outcome == Outcome::waiting && in_key_setup) got = Effect::key_setup;
    if (outcome == Outcome::waiting && kieli != c.kieli) got = Effect::language;
    EXPECT_STREQ(name(got), name(c.effect));
    EXPECT_EQ(mox, c.mox);
    if (c.effect == Effect::language) {
      // From Finnish (10) the click leads to English (20), and from English to Finnish.
      EXPECT_EQ(kieli, c.kieli == 10 ? 20 : 10);
    }
    if (c.effect == Effect::nothing) {
      EXPECT_EQ(kursori, c.kursori);
      // Menu row n stands on screen row n + 6, so the delay, row 4, has its marker on row 10.
      EXPECT_EQ(text(25, c.kursori + 6, 3), "==>") << "the marker stands on the selection";
      EXPECT_TRUE(pointer_visible());
    }
    if (c.effect == Effect::started || c.effect == Effect::left || c.effect == Effect::key_setup) {
      EXPECT_FALSE(pointer_visible());
    }
  }
}

// Two down keys move the selection to row 3, screen row 9, so the click on row 12 has an old
// marker to clear.
TEST_F(MenuTest, ClickOnAValueSelectsItsRowAndPutsThePointerOnTheCellCorner) {
  type({down_key, down_key});
  // The pointer's place once the click has acted, before the release moves it again.
  int x = -1, y = -1;
  host().on_wait([&] {
    // `x < 0` keeps the first sighting only. The release is scripted with the coordinates of the
    // click, so a later reading would show those instead of the corner.
    if (kursori == 6 && x < 0) {
      x = dos::screen().mouse_x;
      y = dos::screen().mouse_y;
    }
  });
  click(100, 52, 12, left_button);
  ASSERT_EQ(run_menu(), Outcome::waiting);
  EXPECT_EQ(hypyt, 11);
  EXPECT_EQ(kursori, 6);
  EXPECT_EQ(text(25, 12, 3), "==>");
  EXPECT_EQ(text(25, 9, 3), "   ") << "the old marker is gone";
  // The left edge of column 52 is 8 * 51 = 408, while the click itself came at 411, three units
  // inside the cell.
  EXPECT_EQ(x, 8 * 51);
  EXPECT_EQ(y, 8 * 11);
  EXPECT_EQ(text(47, 12, 9), "11       ");
}

// Three down keys select the delay, row 4. Clicks on the empty row must neither move the marker
// there nor change the value of the row still selected, so `mox` stays 10.
TEST_F(MenuTest, ClickOnTheEmptyRowKeepsTheMarker) {
  type({down_key, down_key, down_key});
  click(100, 50, 14, left_button);
  click(200, 50, 14, right_button);
  ASSERT_EQ(run_menu(), Outcome::waiting);
  EXPECT_EQ(kursori, 4);
  EXPECT_EQ(text(25, 10, 3), "==>");
  EXPECT_EQ(text(25, 14, 3), "   ");
  EXPECT_EQ(mox, 10);
}

// Three runs: a language click that widens the exit area, the same click with the pointer's place
// noted, and a change by key that narrows the area again.
TEST_F(MenuTest, LanguageClickMovesThePointerToItsCellAndChangesTheExitArea) {
  click(10, 33, 16, left_button);
  // Column 40 lies within the Finnish area, 28 to 43, but past the English end at 34, so leaving
  // here proves that the area followed the language.
  click(300, 40, 18, left_button);  // in the Finnish exit area only
  ASSERT_EQ(run_menu([] { kieli = 20; }), Outcome::left);
  EXPECT_EQ(kieli, 10);

  // A fresh host and game state are needed, because the run above has ended the program.
  SetUp();
  int x = -1, y = -1;
  host().on_wait([&] {
    if (kieli == 10 && x < 0) {
      x = dos::screen().mouse_x;
      y = dos::screen().mouse_y;
    }
  });
  click(10, 33, 16, left_button);
  ASSERT_EQ(run_menu([] { kieli = 20; }), Outcome::waiting);
  EXPECT_EQ(x, 8 * 32);
  EXPECT_EQ(y, 8 * 15);
  EXPECT_TRUE(pointer_visible()) << "the reset hides it; the menu shows it again";
  // The row offers the other language in the language now in use's counterpart, so after the
  // change to 10 it names English.
  EXPECT_EQ(text(28, 16, 19), "Language to english");

  // The language changed by key moves the exit area too.
  SetUp();
  // Nine down keys go from row 1 to row 10, the language row on screen row 16, and Enter changes
  // it. The ten codes end at 100 ms, well before the clicks.
  type({down_key, down_key, down_key, down_key, down_key, down_key, down_key, down_key, down_key,
        enter_key});
  click(300, 40, 18, left_button);  // Finnish only: nothing now
  click(400, 34, 18, left_button);
  ASSERT_EQ(run_menu([] { kieli = 10; }), Outcome::left);
  EXPECT_EQ(kieli, 20);
  // Without this check, leaving at the first click, at 300 ms, would give the same outcome.
  EXPECT_GE(host().now_ms(), 400) << "left at the second click, with nothing to wait for after it";
}

// Counts the steps while a button is held from 10 to 510 ms. Every step waits at least 95 ms
// before its change, so about five fit; a sixth may come when its wait began just before the
// release.
TEST_F(MenuTest, HeldButtonStepsAValueAbout95msApart) {
  struct Hold {
    int buttons;
    int step;
  };
  for (const Hold h : {Hold{left_button, +1}, Hold{right_button, -1}, Hold{both_buttons, -1}}) {
    SetUp();
    std::vector<std::int64_t> changes;
    int seen = 10;
    host().on_wait([&] {
      // Compares at each wait with the last value seen, so a jump of two steps at once fails the
      // check inside.
      if (voitot != seen) {
        changes.push_back(host().now_ms());
        EXPECT_EQ(voitot, seen + h.step);
        seen = voitot;
      }
    });
    click(10, 50, 11, h.buttons, 500);
    ASSERT_EQ(run_menu([] { voitot = 10; }), Outcome::waiting);
    ASSERT_GE(changes.size(), 5u);
    ASSERT_LE(changes.size(), 6u);
    for (std::size_t i = 1; i < changes.size(); ++i) {
      EXPECT_GE(changes[i] - changes[i - 1], 95);
      EXPECT_LE(changes[i] - changes[i - 1], 100);
    }
    // The final value must agree with the number of changes noted, so none came after the last
    // look.
    EXPECT_EQ(voitot, 10 + h.step * static_cast<int>(changes.size()));
  }
}

// Esc at 100 ms ends the key setup at its first key and brings the menu back. The selection is
// still row 1: a click on the key-setup line does not move it.
TEST_F(MenuTest, KeySetupByMouseHidesThePointerAndRedrawsTheMenu) {
  click(10, 30, 17, left_button);
  host().key_at(100, esc_key);
  ASSERT_EQ(run_menu(), Outcome::waiting);
  EXPECT_EQ(text(26, 1, 29), "Vilppu vs. Sulo final release");
  EXPECT_EQ(text(28, 17, 11), "Change keys");
  EXPECT_TRUE(pointer_visible());
  EXPECT_EQ(kursori, 1);
}

struct VisitCase {
  const char* what;
  int col, row, buttons;
};

// After a game started by the mouse, the next visit shows the pointer as after any other.
TEST_F(MenuTest, PointerIsVisibleAgainAfterAGameStartedByMouse) {
  for (const VisitCase& c : {VisitCase{"the start area", 30, 15, left_button},
                             VisitCase{"both buttons", 5, 5, both_buttons}}) {
    SCOPED_TRACE(c.what);
    SetUp();
    click(10, c.col, c.row, c.buttons);
    bool hidden_at_start = false;
    ASSERT_EQ(run([&] {
                ahommat();
                // Has to be read between the two visits, because the second one shows the pointer
                // again.
                hidden_at_start = !pointer_visible();
                // Moves the pointer away from the corner first, so that finding it at 639, 199
                // afterwards is the work of the second visit.
                laitahiiri(340, 150);
                ahommat();
              }),
              Outcome::waiting);
    EXPECT_TRUE(hidden_at_start);
    EXPECT_TRUE(pointer_visible());
    EXPECT_EQ(dos::screen().mouse_x, 639) << "each visit puts the pointer in the corner";
    EXPECT_EQ(dos::screen().mouse_y, 199);
  }
}

}  // namespace
