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

// The test host rests as the window does, until the next input: a read of the mouse that
// only looks (the menu's before its loop) is then the one that meets a click.
TEST_F(MenuTest, EveryClickOnAValueStepsItOnceWithKeysBetweenThem) {
  struct Case {
    int buttons, hold_ms, step;
  };
  for (const Case c : {Case{left_button, 0, +1}, Case{left_button, 30, +1},
                       Case{left_button, 80, +1}, Case{right_button, 30, -1}}) {
    SCOPED_TRACE(testing::Message() << "buttons " << c.buttons << ", held " << c.hold_ms);
    SetUp();
    // The pointer stays on the wins value: click, Down, click, Down, click, Down, click.
    host().mouse_at(10, cell_x(50), cell_y(11), 0);
    for (int i = 0; i < 4; ++i) {
      click(100 + 400 * i, 50, 11, c.buttons, c.hold_ms);
      if (i < 3) host().key_at(300 + 400 * i, down_key);
    }
    ASSERT_EQ(run_menu([] { voitot = 10; }), Outcome::waiting);
    EXPECT_EQ(voitot, 10 + 4 * c.step);
    EXPECT_EQ(kursori, 5);
  }
}

TEST_F(MenuTest, EveryClickOnTheLanguageInPlaceSwitchesItOnce) {
  for (const int hold_ms : {0, 30, 1000}) {
    for (const int clicks : {2, 3, 6}) {
      SCOPED_TRACE(testing::Message() << clicks << " clicks held " << hold_ms << " ms");
      SetUp();
      host().mouse_at(10, cell_x(33), cell_y(16), 0);
      for (int i = 0; i < clicks; ++i)
        click(100 + (hold_ms + 300) * i, 33, 16, left_button, hold_ms);
      int switches = 0, seen = 20;
      host().on_wait([&] {
        if (kieli != seen) ++switches, seen = kieli;
      });
      ASSERT_EQ(run_menu([] { kieli = 20; }), Outcome::waiting);
      EXPECT_EQ(switches, clicks);
      EXPECT_EQ(kieli, clicks % 2 == 0 ? 20 : 10);
    }
  }
}

TEST_F(MenuTest, AClickWithAKeyJustBeforeItStillActsOnce) {
  // The key and the press reach the menu in one wait: the key is handled first, and the
  // press the next pass's first read meets still steps the value.
  host().mouse_at(10, cell_x(50), cell_y(11), 0);
  host().key_at(200, down_key);
  click(200, 50, 11, left_button, 0);
  host().key_at(500, down_key);
  click(500, 50, 11, left_button, 40);
  ASSERT_EQ(run_menu([] { voitot = 10; }), Outcome::waiting);
  EXPECT_EQ(voitot, 12);
  EXPECT_EQ(kursori, 5);
}

TEST_F(MenuTest, AClickDuringTheValuesPauseStepsItOnceMore) {
  // A double click: the second comes and goes while the menu waits its 95 ms after the
  // first, so the first read after the pause, before the loop, is the one that meets it.
  for (const int hold_ms : {0, 20}) {
    SCOPED_TRACE(hold_ms);
    SetUp();
    click(100, 50, 11, left_button, 0);
    click(150, 50, 11, left_button, hold_ms);
    ASSERT_EQ(run_menu([] { voitot = 10; }), Outcome::waiting);
    EXPECT_EQ(voitot, 12);
  }
}

}  // namespace
