// The mouse driver follows every move the host reports, along one axis as along both, and
// within the screen's bounds; a report of where it already stands is no move.
#include <gtest/gtest.h>

#include "platform/machine.h"
#include "platform/pc.h"
#include "tests/platform/fixture.h"

namespace {

class MouseMoves : public platform_test::Machine {};

TEST_F(MouseMoves, EachAxisAloneAndBothAreFollowed) {
  dos::mouse_int33({0, 0, 0, 0});
  const struct {
    int x, y;    // as the host reports it
    int cx, dx;  // where the driver has it (text mode: y 0-199)
  } moves[] = {
      {100, 50, 100, 50},    // both
      {300, 50, 300, 50},    // across only
      {300, 150, 300, 150},  // down only
      {300, 150, 300, 150},  // no move at all
      {700, 150, 639, 150},  // across past the edge
      {639, 250, 639, 199},  // down past the edge
      {-5, -5, 0, 0},
  };
  for (const auto& m : moves) {
    dos::input_mouse_move(m.x, m.y);
    const dos::MouseRegs r = dos::mouse_int33({3, 0, 0, 0});
    EXPECT_EQ(r.cx, m.cx) << m.x << "," << m.y;
    EXPECT_EQ(r.dx, m.dx) << m.x << "," << m.y;
  }
}

}  // namespace
