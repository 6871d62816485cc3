// The computer's routines in the real step loop of a one-player match: the target
// distance is taken before the steering, and the turn history advances exactly in the
// steps in which the steering changed Sulo's direction.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/game/program.h"

namespace vilppu {
namespace {

using testing::ProgramTest;
using testing::Worm;

using OnePlayer = ProgramTest;

// What the step loop left after one step, and what the next step's target distance sees.
struct Askel {
  int laskur, s2, ii, kauem;
  int vx, vy, sx, sy, ex, ey;  // heads and target just before the next step
};

TEST_F(OnePlayer, DistanceBeforeSteeringAndHistoryOnlyOnTurns) {
  settings = [] {
    blop = 0;
    mmo = 1;
    kpeli = 0;
  };
  // Vilppu, without keys, runs into the bottom border after some 450 steps.
  worms = [](int, Worm& v, Worm& s) {
    v = {100, 20, 1};
    s = {400, 240, 1};
    return true;
  };
  std::vector<Askel> askeleet;
  during_round = [&](int round) {
    if (round != 1) return;
    if (askeleet.empty() || askeleet.back().laskur != laskur)
      askeleet.push_back({laskur, s2, ii, kauem, 0, 0, 0, 0, 0, 0});
    // Overwritten at every wait: the last one before the next step's keyboard poll holds
    // the heads and the target of the next step's distance.
    Askel& a = askeleet.back();
    a.vx = x[n];
    a.vy = y[n];
    a.sx = x2[n2];
    a.sy = y2[n2];
    a.ex = ex;
    a.ey = ey;
  };
  EXPECT_EQ(run_program(), -2);
  ASSERT_GE(rounds.size(), 1u);
  ASSERT_GE(askeleet.size(), 300u);

  int kaannoksia = 0, lahempana = 0;
  for (std::size_t i = 1; i < askeleet.size(); ++i) {
    const Askel& ennen = askeleet[i - 1];
    const Askel& nyt = askeleet[i];
    SCOPED_TRACE("step " + std::to_string(nyt.laskur - 1));
    const int matka_v = std::abs(ennen.ex - ennen.vx) + std::abs(ennen.ey - ennen.vy);
    const int matka_s = std::abs(ennen.ex - ennen.sx) + std::abs(ennen.ey - ennen.sy);
    ASSERT_EQ(nyt.kauem, matka_s < matka_v ? 0 : 10);
    lahempana += nyt.kauem == 0;
    // The first round after the menu recognises no circle, so a recorded turn is always
    // the direction change of the step.
    const bool kaantyi = nyt.s2 != ennen.s2;
    kaannoksia += kaantyi;
    const int odotettu = kaantyi ? (ennen.ii >= 90 ? 1 : ennen.ii) + 1 : ennen.ii;
    ASSERT_EQ(nyt.ii, odotettu);
  }
  EXPECT_GE(kaannoksia, 3) << "the computer should have steered";
  EXPECT_GT(lahempana, 0);
  EXPECT_LT(lahempana, static_cast<int>(askeleet.size()) - 1);
}

}  // namespace
}  // namespace vilppu
