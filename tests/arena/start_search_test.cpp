// The start search when both worms' seed chains stick: every candidate either chain can
// give is put on an obstacle cell, so both worms turn to the clock-seeded generator in
// the same second.

#include <gtest/gtest.h>

#include <cstdint>

#include "game/game.h"
#include "game/globals.h"
#include "platform/headless/headless.h"
#include "platform/pc.h"

namespace vilppu {
namespace {

// Puts an obstacle pixel on the candidate that a chain seed gives, for every seed a
// chain of link range `link_range` can hold (and the search's first seed, below 9999).
void block_every_chain_candidate(int link_range) {
  const int seeds = link_range > 9999 ? link_range : 9999;
  for (int seed = 0; seed < seeds; ++seed) {
    dos::srand(static_cast<unsigned>(seed));
    dos::random(link_range);
    const int cx = dos::random(540) + 40;
    const int cy = dos::random(390) + 20;
    dos::putpixel(cx, cy, 3);
  }
}

bool start_ok(int px, int py) {
  if (px < 40 || px > 579 || py < 20 || py > 409) return false;
  for (int lasu = 0; lasu <= 10; ++lasu) {
    if (dos::getpixel(px, py + lasu) == 3) return false;
  }
  return dos::getpixel(px, py) != 4;
}

// A few clock seconds, so the clock-seeded draws differ from case to case.
class StuckChains : public ::testing::TestWithParam<std::int64_t> {};

TEST_P(StuckChains, TheWormsStillStartOnDifferentCells) {
  alkutila();
  dos::HeadlessHost host(GetParam());
  const int status = dos::run(host, [] {
    int driver = 0, mode = 2;
    dos::initgraph(&driver, &mode, "");
    pmoodi = 10;
    dos::cleardevice();
    s1 = s2 = 1;
    n = n2 = 1;
    block_every_chain_candidate(9992);   // Sulo's links
    block_every_chain_candidate(13652);  // Vilppu's links
    paikat();
    EXPECT_EQ(onko, 1);
    EXPECT_TRUE(start_ok(x2[n2], y2[n2])) << x2[n2] << "," << y2[n2];
    EXPECT_TRUE(start_ok(x[n], y[n])) << x[n] << "," << y[n];
    EXPECT_FALSE(x[n] == x2[n2] && y[n] == y2[n2]) << "both at " << x[n] << "," << y[n];
  });
  EXPECT_EQ(status, -1);
}

INSTANTIATE_TEST_SUITE_P(ClockSeconds, StuckChains,
                         ::testing::Values(1'700'000'000, 1'700'000'001, 1'700'012'345,
                                           1'700'065'535));

}  // namespace
}  // namespace vilppu
