// The order of the computer's routines in the real step loop: the target distance is
// measured before the steering, so the first step's periodic decision already knows
// whether Sulo is the nearer worm.
#include <gtest/gtest.h>

#include <string>

#include "tests/game/program.h"

namespace vilppu {
namespace {

using testing::ProgramTest;
using testing::Worm;

using StepOrder = ProgramTest;

struct OrderCase {
  const char* what;
  int vx, vy;          // Vilppu's start; Sulo starts at (300, 300) heading down
  int kauem_before;    // what the last step of the previous round left
  int s2_after_first;  // right toward the old target, or on down
};

TEST_F(StepOrder, TheFirstDecisionSeesThisStepsDistance) {
  const OrderCase cases[] = {
      {"Sulo nearer, the old verdict says not", 50, 460, 10, 2},
      {"Sulo farther, the old verdict says nearer", 480, 260, 0, 1},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_run();
    settings = [] {
      blop = 0;
      mmo = 1;
      kpeli = 0;
    };
    stop_at_round = 2;
    worms = [&c](int, Worm& v, Worm& s) {
      v = {c.vx, c.vy, 1};
      s = {300, 300, 1};
      return true;
    };
    // The previous round's target at (500, 250) and its last verdict; the first periodic
    // decision measures from the cell above Sulo's start.
    at_round_start = [&c](int) {
      ex = 500;
      ey = 250;
      kauem = c.kauem_before;
      p = 300;
      o = 299;
    };
    int s2_seen = -1;
    during_round = [&](int) {
      if (s2_seen < 0) s2_seen = s2;
    };
    run_program();
    EXPECT_EQ(s2_seen, c.s2_after_first);
  }
}

}  // namespace
}  // namespace vilppu
