// The arena of a round: field border, obstacles, conquer zones, start positions and the
// bonus target, run on the headless machine and read back pixel by pixel.

#include "game/arena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "game/game.h"
#include "game/globals.h"
#include "platform/headless/headless.h"
#include "platform/pc.h"
#include "tests/arena/graphics_fixture.h"

namespace vilppu {
namespace {

using Field = std::vector<std::uint8_t>;

Field snapshot() {
  Field f(640 * 480);
  for (int py = 0; py < 480; ++py) {
    for (int px = 0; px < 640; ++px)
      f[py * 640 + px] = static_cast<std::uint8_t>(dos::getpixel(px, py));
  }
  return f;
}

int count_colour(int colour) {
  int found = 0;
  for (int py = 0; py < 480; ++py) {
    for (int px = 0; px < 640; ++px) found += dos::getpixel(px, py) == colour;
  }
  return found;
}

bool border_whole() {
  for (int px = 0; px < 640; ++px) {
    if (dos::getpixel(px, 10) != 4 || dos::getpixel(px, 479) != 4) return false;
  }
  for (int py = 10; py < 480; ++py) {
    if (dos::getpixel(0, py) != 4 || dos::getpixel(639, py) != 4) return false;
  }
  return true;
}

void paint(int left, int top, int right, int bottom, int colour) {
  dos::setfillstyle(1, colour);
  dos::bar(left, top, right, bottom);
}

// What the round set-up does before the arena is built.
void round_start() {
  dos::cleardevice();
  b = 0;
  etark = 1;
  s1 = s2 = 1;
  n = n2 = 1;
}

// The arena loop of the round set-up; returns how many times alku ran.
int build_arena() {
  int calls = 0;
  if (pmoodi == 10) {
    while (b <= blop) {
      alku();
      ++calls;
    }
  } else {
    alku();
    ++calls;
  }
  return calls;
}

class Arena : public GraphicsTest {};

// ---------------------------------------------------------------------------------------
// Obstacle mode.

TEST_F(Arena, NoBlocksDrawsOnlyTheBorder) {
  play([] {
    pmoodi = 10;
    blop = 0;
    round_start();
    EXPECT_EQ(build_arena(), 1);
    EXPECT_EQ(b, 1);
    EXPECT_TRUE(border_whole());
    EXPECT_EQ(count_colour(4), 2 * 640 + 2 * 468);
    EXPECT_EQ(count_colour(0), 640 * 480 - (2 * 640 + 2 * 468));
  });
}

TEST_F(Arena, EachBlockIsOnePassAndTheLastPassOnlyRedrawsTheBorder) {
  for (const int blocks : {1, 3, 25}) {
    SCOPED_TRACE(blocks);
    play([blocks] {
      pmoodi = 10;
      blop = blocks;
      siemen = 0;
      round_start();
      int calls = 0;
      Field before_last;
      while (b <= blop) {
        if (b + 1 > blop) before_last = snapshot();
        alku();
        ++calls;
        if (b <= blop) {
          // A pass that ends within the count drew an obstacle round its centre.
          EXPECT_EQ(dos::getpixel(x3, y3), 3) << "pass " << calls;
        }
      }
      EXPECT_EQ(b, blocks + 1);
      EXPECT_GT(count_colour(3), 0);
      // The final pass put the border back over whatever the squares' bars covered.
      EXPECT_TRUE(border_whole());
      if (!before_last.empty()) {
        Field after = snapshot();
        int changed = 0;
        for (std::size_t i = 0; i < after.size(); ++i) {
          changed += after[i] != before_last[i] && after[i] != 4;
        }
        EXPECT_EQ(changed, 0);
      }
    });
  }
}

// The first pass from the seed 0, step by step, drawing the generator directly.
TEST_F(Arena, FirstPassFollowsTheSeedChain) {
  play([] {
    dos::srand(0);
    int chain = dos::random(9000);
    const int want_x = dos::random(620) + 19;
    dos::srand(static_cast<unsigned>(chain));
    const int want_y = dos::random(439) + 20;
    const double want_r = 20.0 + dos::random(60);
    chain = dos::random(9000);
    chain = dos::random(7863);
    dos::srand(static_cast<unsigned>(chain));
    const bool square = dos::random(10) + 1 >= 6;

    pmoodi = 10;
    blop = 1;
    siemen = 0;
    round_start();
    alku();
    EXPECT_EQ(b, 1);
    EXPECT_EQ(x3, want_x);
    EXPECT_EQ(y3, want_y);
    EXPECT_EQ(r, want_r);
    EXPECT_EQ(siemen, chain);
    EXPECT_EQ(dos::getpixel(x3, y3), 3);
    // A square's corner is on its outline; the same point lies inside a circle.
    const double d = r / yt;
    const int corner = dos::getpixel(static_cast<int>(x3 + d), static_cast<int>(y3 + d));
    EXPECT_EQ(corner, square ? 4 : 3);
  });
}

struct CentreCase {
  int colour;  // painted under the first obstacle's centre
  bool rejected;
};

TEST_F(Arena, OnlyObstacleAndWallColoursRejectACentre) {
  const CentreCase cases[] = {{3, true},  {4, true},   {0, false},  {2, false},
                              {9, false}, {10, false}, {12, false}, {15, false}};
  for (const CentreCase& c : cases) {
    SCOPED_TRACE(c.colour);
    play([c] {
      pmoodi = 10;
      blop = 2;
      // The centre the seed 0 gives first; nothing on a clean field can reject it.
      siemen = 0;
      round_start();
      alku();
      ASSERT_EQ(b, 1);
      const int first_x = x3, first_y = y3;

      siemen = 0;
      round_start();
      dos::putpixel(first_x, first_y, c.colour);
      alku();
      if (c.rejected) {
        // The lost attempt raised b once more and the same call made the next one.
        EXPECT_EQ(b, 2);
        EXPECT_FALSE(x3 == first_x && y3 == first_y);
        EXPECT_EQ(dos::getpixel(x3, y3), 3);
        alku();
        EXPECT_EQ(b, 3);
      } else {
        EXPECT_EQ(b, 1);
        EXPECT_EQ(x3, first_x);
        EXPECT_EQ(y3, first_y);
        // The obstacle's fill covered the painted centre.
        EXPECT_EQ(dos::getpixel(first_x, first_y), 3);
      }
    });
  }
}

TEST_F(Arena, AFieldOfObstaclesLosesEveryAttemptInOneCall) {
  play([] {
    pmoodi = 10;
    blop = 5;
    round_start();
    paint(0, 0, 639, 479, 3);
    const int cyan_before = count_colour(3);
    EXPECT_EQ(build_arena(), 1);
    EXPECT_EQ(b, blop + 1);
    EXPECT_TRUE(border_whole());
    EXPECT_EQ(count_colour(3), cyan_before - (2 * 640 + 2 * 468));
  });
}

TEST_F(Arena, MatchesWithTheSameBlocksStartWithTheSameObstacles) {
  play([] {
    pmoodi = 10;
    blop = 6;
    siemen = 0;
    round_start();
    build_arena();
    const Field first_round = snapshot();
    paikat();

    round_start();
    build_arena();
    EXPECT_NE(snapshot(), first_round) << "the chain runs on into the next round";
    paikat();

    // The next match: the reset puts the chain back to 0, the clock has moved on.
    dos::sleep(7);
    siemen = 0;
    round_start();
    build_arena();
    EXPECT_EQ(snapshot(), first_round);
  });
}

struct SquareCase {
  int x3, y3;
  double r;
  int left, top, right, bottom;
};

TEST_F(Arena, SquareCornersAreCutTowardZeroAndClipped) {
  const SquareCase cases[] = {
      {19, 200, 79.0, -27, 153, 65, 246},  // half side 46.47: the left side is off screen
      {100, 100, 20.0, 88, 88, 111, 111},  // half side 11.76: 111.76 gives 111, not 112
      {620, 40, 45.0, 593, 13, 646, 66},   // half side 26.47: the right side is off screen
  };
  for (const SquareCase& c : cases) {
    SCOPED_TRACE(c.x3);
    play([c] {
      x3 = c.x3;
      y3 = c.y3;
      r = c.r;
      arena::square_obstacle();
      int wrong = 0;
      for (int py = c.top - 3; py <= c.bottom + 3; ++py) {
        for (int px = c.left - 3; px <= c.right + 3; ++px) {
          if (px < 0 || px > 639 || py < 0 || py > 479) continue;
          const bool inside = px >= c.left && px <= c.right && py >= c.top && py <= c.bottom;
          const bool edge =
              inside && (px == c.left || px == c.right || py == c.top || py == c.bottom);
          const int want = edge ? 4 : inside ? 3 : 0;
          wrong += dos::getpixel(px, py) != want;
        }
      }
      EXPECT_EQ(wrong, 0);
      // Nothing wrapped round to the other side of the screen.
      const int l = std::max(c.left, 0), rt = std::min(c.right, 639);
      const int t = std::max(c.top, 0), bt = std::min(c.bottom, 479);
      EXPECT_EQ(count_colour(3) + count_colour(4), (rt - l + 1) * (bt - t + 1));
    });
  }
}

TEST_F(Arena, RoundObstacleFillsOverEverythingButWalls) {
  play([] {
    // An older obstacle's outline crosses the new circle: the fill stops there.
    dos::setcolor(4);
    dos::line(110, 50, 110, 150);
    dos::putpixel(95, 100, 10);  // ground inside the circle is covered
    dos::putpixel(120, 100, 2);  // a worm beyond the older outline is not reached
    x3 = 100;
    y3 = 100;
    r = 30.0;
    arena::round_obstacle();
    EXPECT_EQ(dos::getpixel(100, 100), 3);
    EXPECT_EQ(dos::getpixel(95, 100), 3);
    EXPECT_EQ(dos::getpixel(70, 100), 4);
    EXPECT_EQ(dos::getpixel(69, 100), 0);
    EXPECT_EQ(dos::getpixel(100, 130), 4);
    EXPECT_EQ(dos::getpixel(100, 131), 0);
    EXPECT_EQ(dos::getpixel(110, 100), 4);
    EXPECT_EQ(dos::getpixel(120, 100), 2);
    EXPECT_EQ(dos::getpixel(115, 90), 0);
  });
}

// ---------------------------------------------------------------------------------------
// Conquer mode.

int conquer_colour(int px, int py) {
  if (py < 10) return 0;
  if (py == 10 || py == 479 || px == 0 || px == 639) return 4;
  if (px <= 270) return 12;
  if (px >= 370) return 10;
  return 0;
}

TEST_F(Arena, ConquerModeDrawsBothZonesAndTheBorderOnce) {
  play([] {
    pmoodi = 20;
    blop = 25;
    round_start();
    EXPECT_EQ(build_arena(), 1);
    EXPECT_EQ(b, 1);
    int wrong = 0;
    for (int py = 0; py < 480; ++py) {
      for (int px = 0; px < 640; ++px) wrong += dos::getpixel(px, py) != conquer_colour(px, py);
    }
    EXPECT_EQ(wrong, 0);
  });
}

TEST_F(Arena, ConquerTargetsSitInTheBlackStripOrTheStatusRows) {
  play([] {
    pmoodi = 20;
    int in_strip = 0, in_status = 0;
    for (int round = 0; round < 60; ++round) {
      round_start();
      build_arena();
      exarv();
      SCOPED_TRACE(round);
      const bool strip = ex >= 271 && ex <= 369 && ey >= 11 && ey <= 478;
      const bool status = ey >= 0 && ey <= 9;
      EXPECT_TRUE(strip || status) << ex << "," << ey;
      in_strip += strip;
      in_status += status;
      EXPECT_EQ(dos::getpixel(ex, ey), 15);
      if (status) {
        // The disc crosses the top line of the border, and the fill, bounded only by
        // white, whitens the border inside it.
        int border_left = 0;
        for (int px = ex - 18; px <= ex + 18; ++px) {
          const int dy = 10 - ey;
          if (px >= 0 && px < 640 && (px - ex) * (px - ex) + dy * dy < 18 * 18)
            border_left += dos::getpixel(px, 10) != 15;
        }
        EXPECT_EQ(border_left, 0);
      }
      dos::sleep(1);  // the next target comes from another clock seed
    }
    EXPECT_EQ(in_strip + in_status, 60);
    EXPECT_GT(in_strip, 0);
    EXPECT_GT(in_status, 0);
  });
}

// ---------------------------------------------------------------------------------------
// Bonus target.

struct ScanCase {
  const char* name;
  bool field_blocked;                        // the whole screen colour 3
  std::vector<std::pair<int, int>> blocked;  // cells painted colour 4
  int start_x, start_y;
  int want_x, want_y;
};

TEST_F(Arena, FallbackScanWalksTheRowsAndTakesTheHundredthUntested) {
  const ScanCase cases[] = {
      {"wraps to x 1, never 0", false, {{638, 300}, {639, 300}, {1, 301}}, 638, 300, 2, 301},
      {"free start stays", false, {}, 638, 300, 638, 300},
      {"99 tested along a row", true, {}, 5, 20, 104, 20},
      {"bottom row wraps to y 11", true, {}, 600, 479, 60, 11},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.name);
    play([&c] {
      if (c.field_blocked) paint(0, 0, 639, 479, 3);
      for (auto [px, py] : c.blocked) dos::putpixel(px, py, 4);
      int sx = c.start_x, sy = c.start_y;
      arena::target_scan(sx, sy);
      EXPECT_EQ(sx, c.want_x);
      EXPECT_EQ(sy, c.want_y);
    });
  }
}

TEST_F(Arena, FallbackScanPassesOverWormsWallsAndGroundOnly) {
  for (int colour = 0; colour < 16; ++colour) {
    SCOPED_TRACE(colour);
    play([colour] {
      dos::putpixel(638, 300, colour);
      int sx = 638, sy = 300;
      arena::target_scan(sx, sy);
      const bool blocked =
          colour == 2 || colour == 3 || colour == 4 || colour == 10 || colour == 12;
      EXPECT_EQ(sx, blocked ? 639 : 638);
    });
  }
}

TEST_F(Arena, TargetIsAWhiteDiscWithItsTone) {
  play([this] {
    pmoodi = 10;
    blop = 0;
    round_start();
    build_arena();
    const std::int64_t t0 = host_.now_ms();
    exarv();
    EXPECT_EQ(etark, 0);
    EXPECT_EQ(er, 20);
    EXPECT_GE(ex, 0);
    EXPECT_LE(ex, 638);
    EXPECT_GE(ey, 0);
    EXPECT_LE(ey, 478);
    for (auto [dx, dy] : {std::pair{0, 0}, {19, 0}, {-19, 0}, {0, 19}, {0, -19}, {13, 13}}) {
      const int px = ex + dx, py = ey + dy;
      if (px >= 0 && px < 640 && py >= 0 && py < 480) {
        EXPECT_EQ(dos::getpixel(px, py), 15);
      }
    }
    if (ex + 22 < 640) {
      EXPECT_NE(dos::getpixel(ex + 22, ey), 15);
    }

    const auto& tones = host_.tones();
    ASSERT_GE(tones.size(), 2u);
    const auto& on = tones[tones.size() - 2];
    const auto& off = tones.back();
    EXPECT_EQ(on.hz, 1000);
    EXPECT_GE(on.t_ms, t0);
    EXPECT_EQ(off.hz, 0);
    EXPECT_EQ(off.t_ms - on.t_ms, 50);
  });
}

TEST_F(Arena, TargetStillPlacedOnAFieldWithNoRoom) {
  play([] {
    paint(0, 0, 639, 479, 3);
    etark = 1;
    exarv();
    EXPECT_EQ(etark, 0);
    EXPECT_EQ(dos::getpixel(ex, ey), 15);
    EXPECT_GT(count_colour(15), 1000);
  });
}

// ---------------------------------------------------------------------------------------
// Start positions.

bool start_in_area(int px, int py) {
  return px >= 40 && px <= 579 && py >= 20 && py <= 409;
}

bool no_obstacle_below(int px, int py) {
  for (int lasu = 0; lasu <= 10; ++lasu) {
    if (dos::getpixel(px, py + lasu) == 3) return false;
  }
  return true;
}

TEST_F(Arena, StartsAvoidObstaclesAndVilppuAvoidsWalls) {
  play([] {
    pmoodi = 10;
    blop = 25;
    siemen = 0;
    for (int round = 0; round < 8; ++round) {
      SCOPED_TRACE(round);
      round_start();
      build_arena();
      paikat();
      EXPECT_TRUE(start_in_area(x2[n2], y2[n2]));
      EXPECT_TRUE(start_in_area(x[n], y[n]));
      EXPECT_TRUE(no_obstacle_below(x2[n2], y2[n2]));
      EXPECT_TRUE(no_obstacle_below(x[n], y[n]));
      EXPECT_NE(dos::getpixel(x[n], y[n]), 4);
      EXPECT_EQ(onko, 1);
    }
  });
}

TEST_F(Arena, StartSearchPausesTwoSecondsAndDrawsNothing) {
  for (const int mode : {10, 20}) {
    SCOPED_TRACE(mode);
    play([this, mode] {
      pmoodi = mode;
      blop = 4;
      round_start();
      build_arena();
      const Field field = snapshot();
      const std::int64_t t0 = host_.now_ms();
      paikat();
      EXPECT_GE(host_.now_ms() - t0, 2000);
      EXPECT_LT(host_.now_ms() - t0, 2100);
      EXPECT_EQ(snapshot(), field);
      if (mode == 20) {
        EXPECT_EQ(x2[n2], 100);
        EXPECT_EQ(y2[n2], 100);
        EXPECT_EQ(x[n], 540);
        EXPECT_EQ(y[n], 380);
      }
    });
  }
}

TEST_F(Arena, StartSearchFindsTheOnlyRoomLeft) {
  play([] {
    pmoodi = 10;
    round_start();
    paint(0, 0, 639, 479, 3);
    paint(300, 200, 300, 210, 0);  // exactly eleven free cells downwards
    paikat();
    EXPECT_EQ(x2[n2], 300);
    EXPECT_EQ(y2[n2], 200);
    EXPECT_EQ(x[n], 300);
    EXPECT_EQ(y[n], 200);
    EXPECT_EQ(onko, 1);
  });
}

// Every candidate the seed chain gives Sulo is put on an obstacle cell, on a field that
// is otherwise empty: the chain alone would go round for ever.
TEST_F(Arena, AStartChainThatOnlyMeetsObstaclesStillEnds) {
  play([] {
    pmoodi = 10;
    round_start();
    std::set<std::pair<int, int>> refused;
    dos::srand(static_cast<unsigned>(dos::time() & 0xFFFF));  // as paikat's randomize
    int chain = dos::random(9999);
    for (int link = 0; link < 3 * arena::start_fresh_after; ++link) {
      dos::srand(static_cast<unsigned>(chain));
      chain = dos::random(9992);
      const int cx = dos::random(540) + 40;
      const int cy = dos::random(390) + 20;
      refused.insert({cx, cy});
      dos::putpixel(cx, cy, 3);
    }
    ASSERT_LT(refused.size(), 1000u) << "the chain should have come round to itself";
    paikat();
    EXPECT_EQ(onko, 1);
    EXPECT_EQ(refused.count({x2[n2], y2[n2]}), 0u);
    EXPECT_TRUE(start_in_area(x2[n2], y2[n2]));
    EXPECT_TRUE(no_obstacle_below(x2[n2], y2[n2]));
    EXPECT_TRUE(start_in_area(x[n], y[n]));
    EXPECT_TRUE(no_obstacle_below(x[n], y[n]));
  });
}

TEST_F(Arena, StartSearchEndsOnAFieldWithNoRoom) {
  play([] {
    pmoodi = 10;
    round_start();
    paint(0, 0, 639, 479, 3);
    paikat();
    EXPECT_TRUE(start_in_area(x2[n2], y2[n2]));
    EXPECT_TRUE(start_in_area(x[n], y[n]));
    EXPECT_EQ(onko, 10);
  });
}

}  // namespace
}  // namespace vilppu
