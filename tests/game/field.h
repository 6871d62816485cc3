// Helpers for the worm and key tests: a fresh machine in graphics mode with both rings
// set up as a round starts, and small readers of the play field.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "game/game.h"
#include "platform/headless/headless.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace vilppu::testing {

// Both rings as the round set-up leaves them, with the heads at the given cells and
// directions.
inline void rings(int vx, int vy, int vs, int sx, int sy, int ss) {
  renkaat_alkuun();
  ek = ep = 50;
  s1 = vs;
  s2 = ss;
  x[n] = vx;
  y[n] = vy;
  x2[n2] = sx;
  y2[n2] = sy;
}

// One step as the step loop makes it in a two-player game: the keys, then the move.
inline void step() {
  nappain();
  pitet();
}

inline int count_in_row(int row, int colour) {
  int found = 0;
  for (int px = 0; px < 640; ++px) found += dos::getpixel(px, row) == colour;
  return found;
}

inline int count_in_column(int column, int colour) {
  int found = 0;
  for (int py = 0; py < 480; ++py) found += dos::getpixel(column, py) == colour;
  return found;
}

// Runs `body` on a fresh machine in 640x480 graphics mode with an empty field; the
// game state starts from its program-start values.
class FieldTest : public ::testing::Test {
 protected:
  void SetUp() override { alkutila(); }

  void play(const std::function<void()>& body) {
    int status = dos::run(host_, [&] {
      GraphDriver = 0;
      GraphMode = 2;
      dos::initgraph(&GraphDriver, &GraphMode, "");
      body();
    });
    EXPECT_EQ(status, -1) << "the body ended the program";
  }

  dos::HeadlessHost host_;
};

}  // namespace vilppu::testing
