// The arena's seed chain from seeds other than 0: the obstacles of a round, both start
// positions and the bonus target, each compared with the chain worked out here step by
// step from the generator alone.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "game/arena.h"
#include "game/game.h"
#include "game/globals.h"
#include "platform/headless/headless.h"
#include "platform/pc.h"
#include "tests/arena/graphics_fixture.h"

namespace vilppu {
namespace {

// ---------------------------------------------------------------------------------------
// The chain, worked out independently of the game's code.

// Reseeds with the chain's value and draws the next link.
int next_link(int chain, int range) {
  dos::srand(static_cast<unsigned>(chain));
  return dos::random(range);
}

struct Attempt {
  int x3, y3;
  double r;
  int chain_after;  // siemen once the attempt is over
  int shape = 0;    // 1-10; 0 when the centre was refused
};

// One placement attempt from the chain value `chain` (the value before the pass's first
// draw). `refused` tells whether a centre is refused.
Attempt attempt(int chain, const std::function<bool(int, int)>& refused) {
  Attempt a{};
  int link = next_link(chain, 9000);  // the pass's own link
  a.x3 = dos::random(620) + 19;       // drawn straight after it
  dos::srand(static_cast<unsigned>(link));
  a.y3 = dos::random(439) + 20;
  a.r = 20.0 + dos::random(60);
  link = dos::random(9000);
  if (refused(a.x3, a.y3)) {
    a.chain_after = link;
    return a;
  }
  link = dos::random(7863);
  dos::srand(static_cast<unsigned>(link));
  a.shape = dos::random(10) + 1;
  a.chain_after = link;
  return a;
}

bool wall_or_obstacle(int px, int py) {
  const int c = dos::getpixel(px, py);
  return c == 3 || c == 4;
}

struct Start {
  int x, y;
  int chain_after;
};

// A start candidate: reseed, next link from `range`, then x and y.
Start candidate(int chain, int range) {
  Start s{};
  s.chain_after = next_link(chain, range);
  s.x = dos::random(540) + 40;
  s.y = dos::random(390) + 20;
  return s;
}

int clock_seed_draw(int range) {
  dos::srand(static_cast<unsigned>(dos::time() & 0xFFFF));
  return dos::random(range);
}

struct Target {
  int x, y, chain_after;
};

// One random attempt of the bonus target from the chain value `chain`.
// The first draw continues the generator's sequence (the clock seed, or the previous
// attempt's last draw).
Target target_attempt() {
  Target t{};
  int link = dos::random(31206);
  link = next_link(link, 4444);
  link = next_link(link, 11000);
  dos::srand(static_cast<unsigned>(link));
  t.x = dos::random(639);
  link = dos::random(11000);
  dos::srand(static_cast<unsigned>(link));
  t.y = dos::random(479);
  t.chain_after = link;
  return t;
}

// ---------------------------------------------------------------------------------------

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

class SeedChain : public GraphicsTest {};

// Every pass of a round's obstacles from several seeds: the centre, the radius, the chain
// and the shape drawn, the refused centres included (the field is crowded enough for some
// centres to land on earlier obstacles).
TEST_F(SeedChain, ObstaclesFollowTheChainFromAnySeed) {
  bool saw_shape[11] = {};
  int refusals = 0;
  for (const int seed : {1, 17, 4321, 8999, 1234, 7000}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    play([&] {
      pmoodi = 10;
      blop = 25;
      siemen = seed;
      round_start();
      int chain = seed;
      while (b <= blop) {
        const int b_before = b;
        // The passes this call makes, worked out before it runs on the same field.
        std::vector<Attempt> expected;
        int passes = 0;
        for (;;) {
          ++passes;
          if (b_before + passes > blop) {
            chain = next_link(chain, 9000);
            break;
          }
          const Attempt a = attempt(chain, wall_or_obstacle);
          chain = a.chain_after;
          expected.push_back(a);
          if (a.shape != 0) break;
          ++refusals;
        }
        // The point where a circle of the attempt's radius meets the centre's row, on
        // the side that lies on the screen: a circle's outline, outside a square.
        const Attempt* last = expected.empty() ? nullptr : &expected.back();
        int side_x = 0, side_before = 0;
        if (last) {
          side_x = last->x3 + static_cast<int>(last->r) <= 639
                       ? last->x3 + static_cast<int>(last->r)
                       : last->x3 - static_cast<int>(last->r);
          side_before = dos::getpixel(side_x, last->y3);
        }
        alku();
        SCOPED_TRACE("pass " + std::to_string(b));
        ASSERT_EQ(b, b_before + passes);
        EXPECT_EQ(siemen, chain);
        if (!last) continue;
        const Attempt& a = *last;
        EXPECT_EQ(x3, a.x3);
        EXPECT_EQ(y3, a.y3);
        EXPECT_EQ(r, a.r);
        if (a.shape == 0) continue;
        saw_shape[a.shape] = true;
        const int side = dos::getpixel(side_x, a.y3);
        if (a.shape >= 6) {
          // A square's corner is on its outline; take one that lies on the screen.
          const double d = a.r / yt;
          int cx = static_cast<int>(a.x3 + d), cy = static_cast<int>(a.y3 + d);
          if (cx > 639 || cy > 479) {
            cx = static_cast<int>(a.x3 - d);
            cy = static_cast<int>(a.y3 - d);
          }
          EXPECT_EQ(dos::getpixel(cx, cy), 4) << "shape " << a.shape;
          EXPECT_EQ(side, side_before) << "shape " << a.shape;
        } else {
          EXPECT_EQ(side, 4) << "shape " << a.shape;
        }
        EXPECT_EQ(dos::getpixel(a.x3, a.y3), 3);
      }
    });
  }
  // The seeds were chosen so that both shapes at the split and refused centres occur.
  EXPECT_TRUE(saw_shape[5] && saw_shape[6]);
  EXPECT_GT(refusals, 0);
}

// Start positions in obstacle mode: Sulo's candidates first, then Vilppu's, each from the
// chain the previous one left, on fields that refuse a given number of candidates.
struct StartCase {
  const char* name;
  int sulo_refused, vilppu_refused;  // candidates covered with an obstacle
  bool wall_on_sulo_start = false;   // a wall pixel on the start Sulo takes
};

TEST_F(SeedChain, StartPositionsFollowTheChainSuloFirst) {
  const StartCase cases[] = {
      {"both first candidates", 0, 0},          {"Sulo refused twice", 2, 0},
      {"Vilppu refused three times", 0, 3},     {"both refused", 1, 2},
      {"Sulo may start on a wall", 0, 1, true},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    play([&] {
      pmoodi = 10;
      dos::sleep(5 + c.sulo_refused);  // another clock second for every case
      round_start();

      int chain = clock_seed_draw(9999);
      std::vector<Start> sulo, vilppu;
      for (int i = 0; i <= c.sulo_refused; ++i) {
        sulo.push_back(candidate(chain, 9992));
        chain = sulo.back().chain_after;
      }
      for (int i = 0; i <= c.vilppu_refused; ++i) {
        vilppu.push_back(candidate(chain, 13652));
        chain = vilppu.back().chain_after;
      }
      // Refused candidates get an obstacle cell somewhere on their eleven cells; the
      // accepted ones must be free, or the case is no good.
      for (int i = 0; i < c.sulo_refused; ++i) dos::putpixel(sulo[i].x, sulo[i].y + 10, 3);
      for (int i = 0; i < c.vilppu_refused; ++i) dos::putpixel(vilppu[i].x, vilppu[i].y + 4, 3);
      if (c.wall_on_sulo_start) dos::putpixel(sulo.back().x, sulo.back().y, 4);

      paikat();
      EXPECT_EQ(x2[n2], sulo.back().x);
      EXPECT_EQ(y2[n2], sulo.back().y);
      EXPECT_EQ(x[n], vilppu.back().x);
      EXPECT_EQ(y[n], vilppu.back().y);
      EXPECT_EQ(siemen, chain);
      EXPECT_EQ(onko, 1);
    });
  }
}

// Vilppu refuses a start on a wall pixel with nothing below it, Sulo takes the same kind
// of cell: the wall is put on the first candidate of each.
TEST_F(SeedChain, OnlyVilppuRefusesToStartOnAWall) {
  play([] {
    pmoodi = 10;
    round_start();
    int chain = clock_seed_draw(9999);
    const Start sulo = candidate(chain, 9992);
    const Start vilppu_first = candidate(sulo.chain_after, 13652);
    const Start vilppu_second = candidate(vilppu_first.chain_after, 13652);
    dos::putpixel(sulo.x, sulo.y, 4);
    dos::putpixel(vilppu_first.x, vilppu_first.y, 4);
    ASSERT_NE(dos::getpixel(vilppu_second.x, vilppu_second.y), 4);

    paikat();
    EXPECT_EQ(x2[n2], sulo.x);
    EXPECT_EQ(y2[n2], sulo.y);
    EXPECT_EQ(x[n], vilppu_second.x);
    EXPECT_EQ(y[n], vilppu_second.y);
    EXPECT_EQ(siemen, vilppu_second.chain_after);
  });
}

// The bonus target's attempts from the clock: the chain of four reseeds per attempt, on a
// field whose obstacles refuse some of them.
TEST_F(SeedChain, TargetFollowsTheChainFromTheClock) {
  const int blocked_colours[] = {3, 4, 10, 12, 2};
  for (int second = 1; second <= 12; ++second) {
    SCOPED_TRACE("second " + std::to_string(second));
    play([&] {
      dos::sleep(second);
      // The right half of the field refuses a target, in one of the refusing colours.
      paint(320, 0, 639, 479, blocked_colours[second % 5]);
      dos::srand(static_cast<unsigned>(dos::time() & 0xFFFF));
      Target t{};
      for (int l = 2; l <= 50; ++l) {
        t = target_attempt();
        if (t.x < 320) break;
      }
      ASSERT_LT(t.x, 320) << "no attempt found the free half";
      exarv();
      EXPECT_EQ(ex, t.x);
      EXPECT_EQ(ey, t.y);
      EXPECT_EQ(siemen, t.chain_after);
      EXPECT_EQ(dos::getpixel(ex, ey), 15);
    });
  }
}

// Only the 49th random attempt finds a free cell, or none does and the fallback draws
// two more numbers and scans on from there.
TEST_F(SeedChain, TheTargetTriesFortyNineTimesThenScans) {
  for (const int second : {3, 40, 97, 151, 230, 333, 401, 512})
    for (const bool last_attempt_free : {true, false}) {
      SCOPED_TRACE(last_attempt_free ? "the 49th attempt is free" : "no attempt is free");
      SCOPED_TRACE("second " + std::to_string(second));
      alkutila();
      play([&] {
        dos::sleep(second);
        paint(0, 0, 639, 479, 3);
        dos::srand(static_cast<unsigned>(dos::time() & 0xFFFF));
        Target t{};
        for (int attempt = 1; attempt <= 49; ++attempt) t = target_attempt();
        int want_x = t.x, want_y = t.y;
        if (!last_attempt_free) {
          // The fallback continues the generator without reseeding; the scan walks the
          // row from there to the one free cell five places on. A free cell just before
          // the fallback's cell is never reached.
          const int from_x = dos::random(639), from_y = dos::random(479);
          want_x = from_x + 5;
          want_y = from_y;
          if (want_x >= 640) {
            want_x -= 639;
            ++want_y;
          }
          if (from_x > 1) dos::putpixel(from_x - 1, from_y, 0);
        }
        dos::putpixel(want_x, want_y, 0);
        exarv();
        EXPECT_EQ(ex, want_x);
        EXPECT_EQ(ey, want_y);
      });
    }
}

}  // namespace
}  // namespace vilppu
