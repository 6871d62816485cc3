// Clicks as a player makes them: a click on the language entry switches the language once
// however long the button is held, and a click too short for any poll to see it held
// still acts once.
#include <vector>

#include "menu_fixture.h"

namespace {

using namespace menu_test;
using namespace vilppu;

TEST_F(MenuTest, AClickOnTheLanguageSwitchesItOnceHoweverLongItIsHeld) {
  for (const int hold_ms : {0, 1, 30, 100, 300, 2000}) {
    for (const int start : {10, 20}) {
      SCOPED_TRACE(testing::Message() << "held " << hold_ms << " ms, kieli " << start);
      SetUp();
      int switches = 0, seen = start;
      host().on_wait([&] {
        if (kieli != seen) ++switches, seen = kieli;
      });
      click(10, 33, 16, left_button, hold_ms);
      ASSERT_EQ(run_menu([&] { kieli = start; }), Outcome::waiting);
      EXPECT_EQ(switches, 1);
      EXPECT_EQ(kieli, start == 10 ? 20 : 10);
    }
  }
}

TEST_F(MenuTest, EachOfSeveralLanguageClicksSwitchesItOnce) {
  // Three clicks of 150 ms, 200 ms apart; a click is a press after a release.
  for (int i = 0; i < 3; ++i) click(10 + 350 * i, 30 + i, 16, left_button, 150);
  int switches = 0, seen = 20;
  host().on_wait([&] {
    if (kieli != seen) ++switches, seen = kieli;
  });
  ASSERT_EQ(run_menu([] { kieli = 20; }), Outcome::waiting);
  EXPECT_EQ(switches, 3);
  EXPECT_EQ(kieli, 10);
  EXPECT_EQ(text(28, 16, 19), "Language to english");
}

TEST_F(MenuTest, AButtonHeldFromTheLanguageOntoAValueStillStepsTheValue) {
  // The once-per-press rule belongs to the language entry; the values keep their repeat.
  host().mouse_at(10, cell_x(33), cell_y(16), left_button);
  host().mouse_at(200, cell_x(50), cell_y(11), left_button);
  host().mouse_at(700, cell_x(50), cell_y(11), 0);
  ASSERT_EQ(run_menu([] {
              kieli = 20;
              voitot = 1;
            }),
            Outcome::waiting);
  EXPECT_EQ(kieli, 10);
  EXPECT_GE(voitot, 5);
  EXPECT_LE(voitot, 7);
}

TEST_F(MenuTest, APressAndReleaseInsideOnePollChangeAValueOnce) {
  struct Case {
    int buttons, step;
  };
  for (const Case c : {Case{left_button, +1}, Case{right_button, -1}, Case{both_buttons, -1}}) {
    SCOPED_TRACE(c.buttons);
    SetUp();
    // Both at one virtual time: the menu never finds the button down.
    click(50, 50, 11, c.buttons, 0);
    click(400, 50, 13, c.buttons, 0);
    ASSERT_EQ(run_menu([] {
                voitot = 10;
                hypynpituus = 20;
              }),
              Outcome::waiting);
    EXPECT_EQ(voitot, 10 + c.step);
    EXPECT_EQ(hypynpituus, 20 + c.step);
    EXPECT_EQ(kursori, 7);
  }
}

TEST_F(MenuTest, AShortClickOnStartOrGoodbyeIsNotLost) {
  click(50, 30, 15, left_button, 0);
  EXPECT_EQ(run_menu(), Outcome::started);
  SetUp();
  click(50, 30, 18, left_button, 0);
  EXPECT_EQ(run_menu(), Outcome::left);
}

}  // namespace
