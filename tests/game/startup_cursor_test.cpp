// The text cursor is hidden from the program's first screen on: the loading line, the
// warning about the missing picture file, the banner with the story and the menu. The
// missing-picture warning is blue and the banner red; 33 wins are still a match to play.
#include <gtest/gtest.h>

#include <string>

#include "program.h"

namespace vilppu {
namespace {

using testing::ProgramTest;

using StartUp = ProgramTest;

TEST_F(StartUp, TheCursorIsHiddenOnEveryTextScreenBeforeTheGame) {
  stop_at_round = 1;
  int waits = 0, shown = 0;
  bool banner_seen = false, banner_red = true, warning_seen = false, warning_blue = true;
  settings = [&] {
    ++waits;
    shown += dos::screen().cursor_visible;
    if (host().text_row(1).rfind("WARNING, VILPPU.DAT NOT FOUND!", 0) == 0) {
      // Written on the screen cleared in the start-up's blue.
      warning_seen = true;
      for (int col = 1; col <= 30; ++col) warning_blue &= host().cell(col, 1).attr == 0x01;
    }
    if (host().text_row(1).find("Vilppu vs. Sulo final release") == 11) {
      banner_seen = true;
      // The banner stands red on black from column 12.
      for (int col = 12; col < 12 + 29; ++col) banner_red &= host().cell(col, 1).attr == 0x04;
    }
  };
  EXPECT_EQ(run_program(), -2);
  EXPECT_TRUE(banner_seen);
  EXPECT_TRUE(banner_red);
  EXPECT_TRUE(warning_seen);
  EXPECT_TRUE(warning_blue);
  EXPECT_GT(waits, 0);
  EXPECT_EQ(shown, 0);
}

TEST_F(StartUp, ThirtyThreeWinsAreStillPlayed) {
  settings = [] {
    blop = 0;
    voitot = 33;
  };
  stop_at_round = 2;
  EXPECT_EQ(run_program(), -2);
  ASSERT_EQ(rounds.size(), 2u);
  EXPECT_GT(rounds[0].steps.size(), 10u);
}

}  // namespace
}  // namespace vilppu
