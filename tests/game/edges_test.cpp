// The outermost cells of the screen are cells like any other: a worm that reaches one on a
// free field goes on, and only the step beyond it is a crash.
#include <gtest/gtest.h>

#include <string>

#include "field.h"

namespace vilppu {
namespace {

using testing::FieldTest;
using testing::rings;

using ScreenEdge = FieldTest;

struct EdgeCase {
  int x_px, y_px, suunta;  // one cell before the edge, heading for it
};

TEST_F(ScreenEdge, TheEdgeCellIsNoCrashTheNextIs) {
  const EdgeCase cases[] = {{1, 200, 3}, {638, 200, 2}, {200, 1, 4}, {200, 478, 1}};
  for (const EdgeCase& c : cases) {
    for (const int worm : {1, 2}) {
      SCOPED_TRACE("worm " + std::to_string(worm) + " from " + std::to_string(c.x_px) + "," +
                   std::to_string(c.y_px));
      alkutila();
      play([&] {
        if (worm == 1) {
          rings(c.x_px, c.y_px, c.suunta, 320, 240, 1);
        } else {
          rings(320, 240, 1, c.x_px, c.y_px, c.suunta);
        }
        pitet();
        EXPECT_EQ(nok, 0);
        EXPECT_EQ(e, 0);
        pitet();
        EXPECT_EQ(worm == 1 ? nok : e, worm == 1 ? 12 : 11);
      });
    }
  }
}

}  // namespace
}  // namespace vilppu
