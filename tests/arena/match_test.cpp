// The arena in whole matches: the obstacles of a match's first round come from the seed
// chain that the reset starts from 0, the start positions from the clock.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/globals.h"
#include "tests/game/program.h"

namespace vilppu {
namespace {

using testing::ProgramTest;
using testing::Stop;
using testing::Worm;

using ArenaMatch = ProgramTest;

struct Seen {
  std::vector<std::uint8_t> field;
  int vilppu_x, vilppu_y, sulo_x, sulo_y;
};

TEST_F(ArenaMatch, EveryMatchStartsWithTheSameObstaclesAndNewStartPositions) {
  settings = [] {
    blop = 8;
    mmo = 1;
    kpeli = 1;
  };
  std::vector<Seen> seen;
  // The round's first wait is the start search's pause: the arena is complete and the
  // status line not yet drawn.
  at_round_start = [&](int round) {
    Seen s{{}, x[n], y[n], x2[n2], y2[n2]};
    s.field.reserve(640 * 480);
    for (int py = 0; py < 480; ++py) {
      for (int px = 0; px < 640; ++px)
        s.field.push_back(static_cast<std::uint8_t>(host().pixel(px, py)));
    }
    seen.push_back(std::move(s));
    if (round == 2) throw Stop{};
    // Leave the match at its first step and start the next one from the menu.
    host().key_after(0, testing::esc_key);
    start_game_keys(3000);
  };
  EXPECT_EQ(run_program(), -2);

  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].field, seen[1].field);
  int cyan = 0;
  for (std::uint8_t c : seen[0].field) cyan += c == 3;
  EXPECT_GT(cyan, 0);
  EXPECT_FALSE(seen[0].vilppu_x == seen[1].vilppu_x && seen[0].vilppu_y == seen[1].vilppu_y);
  EXPECT_FALSE(seen[0].sulo_x == seen[1].sulo_x && seen[0].sulo_y == seen[1].sulo_y);
}

}  // namespace
}  // namespace vilppu
