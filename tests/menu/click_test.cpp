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

namespace {

using namespace menu_test;
using namespace vilppu;

// The row of the screen's marker "==>" (a menu row, 1 to 12), 0 when none stands there.
int marker_shown(const dos::HeadlessHost& h) {
  for (int row = 7; row <= 18; ++row)
    if (h.text_row(row).substr(24, 3) == "==>") return row - 6;
  return 0;
}

TEST_F(MenuTest, TheMenuSaysWhereItStandsAsTheScreenShowsIt) {
  // Through the marker's moves, a click on a value, both language switches, the key setup
  // and back, and the start of a game: at every wait and poll the menu's own account
  // agrees with the screen (its labels on it, the marker's row).
  type({down_key, down_key, up_key, up_key, up_key});  // row 12 by way of 3
  click(100, 50, 8, left_button, 0);                   // the Players value: row 2
  click(200, 33, 16, left_button, 0);
  for (int i = 0; i < 8; ++i) host().key_at(300 + i, down_key);
  host().key_at(310, enter_key);  // on row 10: the language again
  host().key_at(320, down_key);
  host().key_at(330, enter_key);  // row 11: the key setup
  host().key_at(340, esc_key);    // ends it
  host().key_at(400, up_key);
  host().key_at(410, up_key);
  host().key_at(420, enter_key);  // row 9: start
  int looked = 0, open = 0;
  host().on_wait([&] {
    const Valikonpaikka p = valikonpaikka();
    const bool labels =
        host().mode() == dos::VideoMode::text && (host().text_row(8).substr(27, 8) == "Players:" ||
                                                  host().text_row(8).substr(27, 9) == "Pelaajia:");
    ++looked;
    open += p.auki;
    EXPECT_EQ(p.auki, labels) << "at " << host().now_ms() << " ms";
    if (p.auki) {
      EXPECT_EQ(p.merkki, marker_shown(host())) << "at " << host().now_ms() << " ms";
    }
  });
  EXPECT_EQ(run_menu(), Outcome::started);
  EXPECT_GT(open, 10);
  EXPECT_GT(looked, open) << "the key setup and the start message are no menu";
  EXPECT_FALSE(valikonpaikka().auki);
}

TEST(MenuValue, ThePlayersValueIsTheCellsAClickChangesItFrom) {
  // Driver units: the cells of columns 47-55 on screen row 8.
  for (int x = 0; x < 640; ++x)
    for (int y = 0; y < 200; ++y)
      ASSERT_EQ(arvon_kohdalla(pelaajien_rivi, x, y), x >= 46 * 8 && x < 55 * 8 && y / 8 == 7)
          << x << "," << y;
}

}  // namespace
