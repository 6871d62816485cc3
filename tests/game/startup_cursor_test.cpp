// The text cursor is hidden from the program's first screen on: the loading line, the
// warning about the missing picture file, the banner with the story and the menu.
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
  bool banner_seen = false;
  settings = [&] {
    ++waits;
    shown += dos::screen().cursor_visible;
    banner_seen |= host().text_row(1).find("Vilppu vs. Sulo final release") != std::string::npos;
  };
  EXPECT_EQ(run_program(), -2);
  EXPECT_TRUE(banner_seen);
  EXPECT_GT(waits, 0);
  EXPECT_EQ(shown, 0);
}

}  // namespace
}  // namespace vilppu
