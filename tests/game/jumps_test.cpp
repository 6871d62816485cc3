// Jumps of both worms in every direction, each while the other worm heads another way, so
// that a jump always follows its own worm's direction.
#include <gtest/gtest.h>

#include <string>

#include "field.h"

namespace vilppu {
namespace {

using testing::FieldTest;
using testing::rings;
using testing::step;

using Jumps = FieldTest;

constexpr int jump1 = 0x1C0D, jump2 = 0x0F09;

// One pixel in direction code `suunta`, as a (dx, dy) pair.
int dx_of(int suunta) {
  return suunta == 2 ? 1 : suunta == 3 ? -1 : 0;
}
int dy_of(int suunta) {
  return suunta == 1 ? 1 : suunta == 4 ? -1 : 0;
}

struct JumpCase {
  int jumper;      // 1 Vilppu, 2 Sulo
  int own, other;  // directions of the jumping worm and of the other one
};

TEST_F(Jumps, AJumpFollowsTheJumpersOwnDirection) {
  const JumpCase cases[] = {
      {1, 1, 2}, {1, 2, 4}, {1, 3, 1}, {1, 4, 3}, {2, 1, 3}, {2, 2, 1}, {2, 3, 4}, {2, 4, 2},
  };
  for (const JumpCase& c : cases) {
    SCOPED_TRACE("worm " + std::to_string(c.jumper) + " heading " + std::to_string(c.own) +
                 ", the other " + std::to_string(c.other));
    play([&c] {
      hypynpituus = 25;
      vilphyp = sulhyp = 5;
      const int vs = c.jumper == 1 ? c.own : c.other;
      const int ss = c.jumper == 2 ? c.own : c.other;
      rings(200, 200, vs, 400, 300, ss);
      dos::input_code(static_cast<std::uint16_t>(c.jumper == 1 ? jump1 : jump2));
      step();
      const int vd = c.jumper == 1 ? 26 : 1;  // a jump and the step's own pixel
      const int sd = c.jumper == 2 ? 26 : 1;
      EXPECT_EQ(x[n], 200 + vd * dx_of(vs));
      EXPECT_EQ(y[n], 200 + vd * dy_of(vs));
      EXPECT_EQ(x2[n2], 400 + sd * dx_of(ss));
      EXPECT_EQ(y2[n2], 300 + sd * dy_of(ss));
      EXPECT_EQ(vilphyp, c.jumper == 1 ? 4 : 5);
      EXPECT_EQ(sulhyp, c.jumper == 2 ? 4 : 5);
      // The landing cell is drawn, the cells jumped over are not.
      EXPECT_EQ(dos::getpixel(x[n], y[n]), 2);
      EXPECT_EQ(dos::getpixel(x2[n2], y2[n2]), 4);
      if (c.jumper == 1) {
        EXPECT_EQ(dos::getpixel(200 + 10 * dx_of(vs), 200 + 10 * dy_of(vs)), 0);
      } else {
        EXPECT_EQ(dos::getpixel(400 + 10 * dx_of(ss), 300 + 10 * dy_of(ss)), 0);
      }
      EXPECT_EQ(e, 0);
      EXPECT_EQ(nok, 0);
    });
  }
}

// The last jump of a match is made like any other; after it the jump key does nothing.
TEST_F(Jumps, TheLastJumpIsMadeAndThenNoMore) {
  for (const int jumper : {1, 2}) {
    SCOPED_TRACE("worm " + std::to_string(jumper));
    alkutila();
    play([jumper] {
      vilphyp = sulhyp = 1;
      rings(200, 200, 1, 400, 200, 1);
      const auto key = static_cast<std::uint16_t>(jumper == 1 ? jump1 : jump2);
      dos::input_code(key);
      step();
      EXPECT_EQ(jumper == 1 ? y[n] : y2[n2], 226);
      EXPECT_EQ(jumper == 1 ? vilphyp : sulhyp, 0);
      dos::input_code(key);
      step();
      EXPECT_EQ(jumper == 1 ? y[n] : y2[n2], 227);
      EXPECT_EQ(jumper == 1 ? vilphyp : sulhyp, 0);
    });
  }
}

}  // namespace
}  // namespace vilppu
