// Tests of the arena and the round end: each runs its body on a fresh headless machine in
// graphics mode, with the game state at its start values.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "game/globals.h"
#include "platform/headless/headless.h"
#include "platform/pc.h"

namespace vilppu {

class GraphicsTest : public ::testing::Test {
 protected:
  void SetUp() override { alkutila(); }

  // Runs body on a fresh machine in graphics mode.
  void play(const std::function<void()>& body) {
    const int status = dos::run(host_, [&] {
      int driver = 0, mode = 2;
      dos::initgraph(&driver, &mode, "");
      body();
    });
    EXPECT_EQ(status, -1);
  }

  dos::HeadlessHost host_;
};

}  // namespace vilppu
