// The strong computer opponent on small hand-made fields: it never runs into a wall it
// could have kept off, it takes a bonus target nobody else is after, and it jumps out of
// a dead end while it has a jump left.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "game/ai_strong.h"
#include "game/game.h"
#include "platform/headless/headless.h"
#include "platform/pc.h"

namespace vilppu {
namespace {

constexpr int parked = -2000;  // Vilppu's head, far off the screen: no other worm
constexpr int dx[5] = {0, 0, 1, -1, 0};
constexpr int dy[5] = {0, 1, 0, 0, -1};

// Runs `body` on a fresh machine in graphics mode with both rings as a round starts,
// Sulo's head at (hx, hy) heading `suunta` and Vilppu off the field.
void field(int hx, int hy, int suunta, const std::function<void()>& body) {
  dos::HeadlessHost host(1'700'000'000);
  const int status = dos::run(host, [&] {
    alkutila();
    strong_reset();
    int driver = 0, mode = 2;
    dos::initgraph(&driver, &mode, "");
    kpeli = 0;
    renkaat_alkuun();
    ek = ep = 50;
    s1 = 1;
    s2 = suunta;
    x[n] = y[n] = parked;
    x2[n2] = hx;
    y2[n2] = hy;
    sulhyp = 0;
    vilphyp = 0;
    ex = ey = 0;
    laskur = 1;
    body();
  });
  EXPECT_EQ(status, -1);
}

void wall(int x0, int y0, int x1, int y1, int colour = 4) {
  for (int py = y0; py <= y1; ++py)
    for (int px = x0; px <= x1; ++px) dos::putpixel(px, py, colour);
}

bool deadly_to_sulo(int colour) {
  return colour == 2 || colour == 3 || colour == 4 || colour == 10;
}

bool deadly_cell(int cx, int cy) {
  return cx < 0 || cx > 639 || cy < 0 || cy > 479 || deadly_to_sulo(dos::getpixel(cx, cy));
}

// One step of a one-player round with the strong opponent: its decision, then the move.
// Vilppu stays parked. Returns Sulo's crash state.
int step() {
  x[n] = y[n] = parked;
  strong_steer(2);
  pitet();
  ++laskur;
  return e;
}

// ---------------------------------------------------------------------------------------

struct Decision {
  std::string name;
  int hx, hy, suunta;
  std::function<void()> paint;
  std::vector<int> allowed;  // the directions that keep Sulo out of trouble
};

TEST(StrongOpponent, KeepsOffWallsAndDeadEnds) {
  const std::vector<Decision> cases = {
      {"wall straight ahead", 100, 100, 2, [] { wall(101, 50, 101, 150); }, {1, 4}},
      {"Vilppu's ground ahead, an obstacle to the right",
       200,
       200,
       1,
       [] {
         wall(150, 201, 250, 260, 10);
         wall(201, 150, 201, 200, 3);
       },
       {3}},
      {"a pocket below, open above",
       100,
       100,
       2,
       [] {
         wall(101, 90, 101, 110);  // ahead, from above the head to the pocket's floor
         wall(89, 110, 101, 110);  // the pocket's floor
         wall(89, 100, 89, 110);   // its left side
         wall(90, 100, 99, 100);   // and the trail Sulo came by along its top
       },
       {4}},
      {"a dead-end corridor ahead, open to both sides",
       200,
       100,
       1,
       [] {
         wall(199, 101, 199, 131);
         wall(201, 101, 201, 131);
         wall(199, 131, 201, 131);
       },
       {2, 3}},
      {"the field's bottom-right corner",
       638,
       478,
       1,
       [] {
         wall(0, 479, 639, 479);
         wall(639, 10, 639, 479);
       },
       {3}},
  };
  for (const Decision& c : cases) {
    SCOPED_TRACE(c.name);
    field(c.hx, c.hy, c.suunta, [&] {
      c.paint();
      dos::putpixel(c.hx, c.hy, 4);
      strong_steer(2);
      EXPECT_TRUE(std::find(c.allowed.begin(), c.allowed.end(), s2) != c.allowed.end())
          << "went " << s2;
      EXPECT_EQ(x2[n2], c.hx) << "no jump was needed";
    });
  }
}

// A closed box with an obstacle in it, no jumps: every step for a long while, the cell
// Sulo moves into is free, and he never crashes.
TEST(StrongOpponent, NeverTurnsIntoAWallItCouldAvoidInASmallBox) {
  field(130, 112, 1, [] {
    wall(100, 100, 170, 100);
    wall(100, 170, 170, 170);
    wall(100, 100, 100, 170);
    wall(170, 100, 170, 170);
    wall(125, 130, 145, 140, 3);
    for (int i = 0; i < 6000; ++i) {
      const int hx = x2[n2], hy = y2[n2];
      int open = 0;
      for (int d = 1; d <= 4; ++d) open += !deadly_cell(hx + dx[d], hy + dy[d]) ? 1 : 0;
      strong_steer(2);
      const bool into_wall = deadly_cell(hx + dx[s2], hy + dy[s2]);
      ASSERT_FALSE(into_wall && open > 0) << "step " << i << " at (" << hx << "," << hy << ")";
      x[n] = y[n] = parked;
      pitet();
      ++laskur;
      ASSERT_EQ(e, 0) << "step " << i;
    }
  });
}

// The target on an empty field with nobody nearer: Sulo goes and eats it.
TEST(StrongOpponent, TakesAFreeBonusTarget) {
  for (const bool vilppu_far : {false, true}) {
    SCOPED_TRACE(vilppu_far ? "Vilppu far away" : "alone");
    field(100, 100, 1, [&] {
      ex = 250;
      ey = 250;
      dos::setcolor(15);
      dos::setfillstyle(1, 15);
      dos::fillellipse(ex, ey, 20, 20);
      bool eaten = false;
      for (int i = 0; i < 800 && !eaten; ++i) {
        if (vilppu_far) {
          // Vilppu stands at the far corner every step.
          x[n] = 620;
          y[n] = 460;
          s1 = 3;
          strong_steer(2);
          pitet();
          ++laskur;
        } else {
          ASSERT_EQ(step(), 0);
        }
        eaten = etark == 1;
      }
      EXPECT_TRUE(eaten);
      EXPECT_EQ(ep, 70) << "Sulo was the one who ate it";
      EXPECT_EQ(dos::getpixel(250, 250), 12);
    });
  }
}

// Shut in a box whose walls a jump clears: with a jump left Sulo jumps out and goes on;
// without one he has nowhere to go.
TEST(StrongOpponent, JumpsOutOfADeadEnd) {
  for (const int jumps : {1, 0}) {
    SCOPED_TRACE(std::to_string(jumps) + " jumps");
    field(300, 240, 1, [&] {
      hypynpituus = 25;
      sulhyp = jumps;
      wall(297, 239, 303, 239);
      wall(297, 245, 303, 245);
      wall(297, 239, 297, 245);
      wall(303, 239, 303, 245);
      int crashed_at = -1;
      for (int i = 0; i < 400 && crashed_at < 0; ++i) {
        if (step() != 0) crashed_at = i;
      }
      if (jumps == 1) {
        EXPECT_EQ(crashed_at, -1);
        EXPECT_EQ(sulhyp, 0);
        const bool outside = x2[n2] < 297 || x2[n2] > 303 || y2[n2] < 239 || y2[n2] > 245;
        EXPECT_TRUE(outside) << x2[n2] << "," << y2[n2];
      } else {
        EXPECT_GE(crashed_at, 0);
        EXPECT_LT(crashed_at, 30) << "the box holds fewer cells than that";
      }
    });
  }
}

TEST(StrongOpponent, NamesOfTheOpponents) {
  EXPECT_EQ(opponent_named("faithful"), Opponent::faithful);
  EXPECT_EQ(opponent_named("strong"), Opponent::strong);
  EXPECT_FALSE(opponent_named("Strong"));
  EXPECT_FALSE(opponent_named(""));
  EXPECT_STREQ(opponent_name(Opponent::strong), "strong");
  EXPECT_STREQ(opponent_name(Opponent::faithful), "faithful");
}

}  // namespace
}  // namespace vilppu
