// The pads' keys: the first pad steers Vilppu and the second Sulo, each with the keys the
// settings hold at the press.
#include "app/pad_keys.h"

#include <gtest/gtest.h>

#include "game/game.h"

namespace {

TEST(PadKeys, TheFirstPadIsVilppusKeysTheSecondSulosAsTheyStandNow) {
  vilppu::alkutila();
  auto same = [](const dos::PadKeys& p, int up, int down, int left, int right, int jump) {
    return p.up == up && p.down == down && p.left == left && p.right == right && p.jump == jump;
  };
  EXPECT_TRUE(same(vilppu::app::pad_keys(0), 0x4800, 0x5000, 0x4B00, 0x4D00, 0x1C0D));
  EXPECT_TRUE(same(vilppu::app::pad_keys(1), 0x1177, 0x2D78, 0x1E61, 0x2064, 0x0F09));
  // The key setup's new keys count at the next press.
  vilppu::yla1 = 0x1F73;
  vilppu::hyppy2 = 0x3920;
  EXPECT_TRUE(same(vilppu::app::pad_keys(0), 0x1F73, 0x5000, 0x4B00, 0x4D00, 0x1C0D));
  EXPECT_TRUE(same(vilppu::app::pad_keys(1), 0x1177, 0x2D78, 0x1E61, 0x2064, 0x3920));
  vilppu::alkutila();
}

}  // namespace
