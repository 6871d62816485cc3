// The movement step: what each colour on the field does to each worm's head, the length
// of a worm and its growth, the tails, and the double crashes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "field.h"

namespace vilppu {
namespace {

using testing::count_in_row;
using testing::FieldTest;
using testing::rings;

using WormStep = FieldTest;

enum class Outcome { moves_on, crashes, eats };

struct ColourCase {
  int colour;
  Outcome vilppu;
  Outcome sulo;
};

const std::vector<ColourCase> colour_table = {
    {0, Outcome::moves_on, Outcome::moves_on},  {1, Outcome::moves_on, Outcome::moves_on},
    {2, Outcome::crashes, Outcome::crashes},    {3, Outcome::crashes, Outcome::crashes},
    {4, Outcome::crashes, Outcome::crashes},    {5, Outcome::moves_on, Outcome::moves_on},
    {6, Outcome::moves_on, Outcome::moves_on},  {7, Outcome::moves_on, Outcome::moves_on},
    {8, Outcome::moves_on, Outcome::moves_on},  {9, Outcome::moves_on, Outcome::moves_on},
    {10, Outcome::moves_on, Outcome::crashes},  {11, Outcome::moves_on, Outcome::moves_on},
    {12, Outcome::crashes, Outcome::moves_on},  {13, Outcome::moves_on, Outcome::moves_on},
    {14, Outcome::moves_on, Outcome::moves_on}, {15, Outcome::eats, Outcome::eats},
};

TEST_F(WormStep, EveryColourDoesToEachHeadWhatTheColourTableSays) {
  for (const ColourCase& c : colour_table) {
    for (int worm = 1; worm <= 2; ++worm) {
      SCOPED_TRACE("colour " + std::to_string(c.colour) + ", worm " + std::to_string(worm));
      alkutila();
      play([&] {
        // Both heads go right, each with one cell ahead of it; only one of them is painted.
        rings(100, 100, 2, 300, 300, 2);
        ex = 500;
        ey = 420;
        etark = 0;
        const int ahead_x = worm == 1 ? 101 : 301;
        const int ahead_y = worm == 1 ? 100 : 300;
        dos::putpixel(ahead_x, ahead_y, c.colour);

        pitet();

        const Outcome expected = worm == 1 ? c.vilppu : c.sulo;
        const int crash = worm == 1 ? nok : e;
        const int other_crash = worm == 1 ? e : nok;
        EXPECT_EQ(crash, expected == Outcome::crashes ? (worm == 1 ? 12 : 11) : 0);
        EXPECT_EQ(other_crash, 0);
        EXPECT_EQ(etark, expected == Outcome::eats ? 1 : 0);
        EXPECT_EQ(worm == 1 ? pig : pig2, expected == Outcome::eats ? 350 : 150);
        EXPECT_EQ(worm == 1 ? pig2 : pig, 150);
        // The colour under the head is kept for the tail; an eaten target leaves free ground.
        EXPECT_EQ(worm == 1 ? pv1[1] : pv2[1], expected == Outcome::eats ? 0 : c.colour);
        EXPECT_EQ(dos::getpixel(ahead_x, ahead_y), worm == 1 ? 2 : 4);
        if (expected == Outcome::eats) {
          EXPECT_EQ(dos::getpixel(ex, ey), worm == 1 ? 10 : 12);
        }
        // The new head slot holds the head's position.
        EXPECT_EQ(worm == 1 ? x[2] : x2[2], ahead_x);
      });
    }
  }
}

struct EdgeCase {
  int x_px, y_px, suunta;
};

TEST_F(WormStep, LeavingTheScreenIsACrashWhateverIsRead) {
  const std::vector<EdgeCase> edges = {{0, 200, 3}, {639, 200, 2}, {200, 0, 4}, {200, 479, 1}};
  for (const EdgeCase& edge : edges) {
    SCOPED_TRACE("from " + std::to_string(edge.x_px) + "," + std::to_string(edge.y_px));
    alkutila();
    play([&] {
      rings(edge.x_px, edge.y_px, edge.suunta, 320, 240, 1);
      pitet();
      EXPECT_EQ(nok, 12);
      EXPECT_EQ(e, 0);

      // Sulo's head of the first half would stand in Vilppu's way.
      dos::cleardevice();
      rings(320, 240, 1, edge.x_px, edge.y_px, edge.suunta);
      pitet();
      EXPECT_EQ(e, 11);
      EXPECT_EQ(nok, 0);
    });
  }
}

TEST_F(WormStep, AWormIs148PixelsLongAndLosesItsFirstCellInStep149) {
  play([] {
    rings(10, 200, 2, 600, 20, 1);
    for (int i = 0; i < 148; ++i) pitet();
    EXPECT_EQ(count_in_row(200, 2), 148);
    EXPECT_EQ(testing::count_in_column(600, 4), 148);
    EXPECT_EQ(dos::getpixel(11, 200), 2);

    pitet();
    EXPECT_EQ(dos::getpixel(11, 200), 0);
    EXPECT_EQ(dos::getpixel(159, 200), 2);
    EXPECT_EQ(count_in_row(200, 2), 148);
    EXPECT_EQ(dos::getpixel(600, 21), 0);
    EXPECT_EQ(testing::count_in_column(600, 4), 148);
    // The head slot has wrapped to the ring's first slot; it and the slot before it in
    // ring order (the last in use) hold the same cell.
    EXPECT_EQ(n, 1);
    EXPECT_EQ(x[n], 159);
    EXPECT_EQ(x[pig - 1], 159);
  });
}

struct GrowthCase {
  int target_x;  // eaten in step target_x - 10
  int length;    // after 460 steps
};

// The bonus lengthens the ring by 200 slots; eaten while the head is in the ring's last
// slot, the tail has already wrapped and never crosses a new slot.
TEST_F(WormStep, ABonusGrowsTheWormBy200UnlessEatenInTheRingsLastSlot) {
  const std::vector<GrowthCase> cases = {{20, 348}, {158, 348}, {159, 148}};
  for (const GrowthCase& c : cases) {
    SCOPED_TRACE("target at x " + std::to_string(c.target_x));
    alkutila();
    play([&] {
      rings(10, 200, 2, 600, 20, 1);
      ex = 500;
      ey = 420;
      dos::putpixel(c.target_x, 200, 15);
      for (int i = 0; i < 460; ++i) {
        pitet();
        EXPECT_EQ(nok, 0);
      }
      EXPECT_EQ(pig, 350);
      EXPECT_EQ(ek, 70);
      EXPECT_EQ(count_in_row(200, 2), c.length);
      EXPECT_EQ(dos::getpixel(470, 200), 2);
    });
  }
}

TEST_F(WormStep, TheRingBoundStopsAt2950AndTheDiscAtRadius150) {
  play([] {
    const std::vector<int> bounds = {350,  550,  750,  950,  1150, 1350, 1550, 1750,
                                     1950, 2150, 2350, 2550, 2750, 2950, 2950, 2950};
    const std::vector<int> radii = {70,  90,  110, 130, 150, 150, 150, 150,
                                    150, 150, 150, 150, 150, 150, 150, 150};
    pig = pig2 = 150;
    ek = ep = 50;
    ex = 320;
    ey = 240;
    for (std::size_t i = 0; i < bounds.size(); ++i) {
      // Each disc has the radius that the bonus before it left: 50, 70, ... 150.
      const int drawn = i == 0 ? 50 : radii[i - 1];
      vilske();
      EXPECT_EQ(pig, bounds[i]);
      EXPECT_EQ(ek, radii[i]);
      EXPECT_EQ(dos::getpixel(ex + drawn - 1, ey), 10) << "disc " << i;
      EXPECT_EQ(dos::getpixel(ex, ey - drawn + 1), 10) << "disc " << i;
      EXPECT_EQ(dos::getcolor(), 10);
      sulske();
      EXPECT_EQ(pig2, bounds[i]);
      EXPECT_EQ(ep, radii[i]);
      EXPECT_EQ(dos::getpixel(ex + drawn - 1, ey), 12) << "disc " << i;
      EXPECT_EQ(dos::getpixel(ex, ey - drawn + 1), 12) << "disc " << i;
      EXPECT_EQ(dos::getcolor(), 12);
    }
    // No disc is ever larger than 150.
    EXPECT_EQ(dos::getpixel(ex + 152, ey), 0);
    EXPECT_EQ(dos::getpixel(ex, ey + 152), 0);
  });
}

TEST_F(WormStep, BothEatingOneTargetDrawVilppusDiscOverSulos) {
  play([] {
    rings(100, 100, 2, 300, 300, 3);
    ex = 320;
    ey = 240;
    dos::putpixel(101, 100, 15);
    dos::putpixel(299, 300, 15);
    pitet();
    EXPECT_EQ(e, 0);
    EXPECT_EQ(nok, 0);
    EXPECT_EQ(pig, 350);
    EXPECT_EQ(pig2, 350);
    // Two discs of radius 50 on one centre: only Vilppu's shows.
    EXPECT_EQ(dos::getpixel(ex, ey), 10);
    EXPECT_EQ(dos::getpixel(ex + 49, ey), 10);
    EXPECT_EQ(ek, 70);
    EXPECT_EQ(ep, 70);
  });
}

struct MeetingCase {
  const char* name;
  int sx;  // Sulo's column on row 100; Vilppu starts at column 100
};

TEST_F(WormStep, HeadsMeetingOnOneCellOrSwappingCellsCrashBoth) {
  const std::vector<MeetingCase> cases = {{"meet", 102}, {"swap", 101}};
  for (const MeetingCase& c : cases) {
    SCOPED_TRACE(c.name);
    alkutila();
    play([&] {
      // One step down draws both heads, then they face each other.
      rings(100, 99, 1, c.sx, 99, 1);
      pitet();
      ASSERT_EQ(e, 0);
      s1 = 2;
      s2 = 3;
      pitet();
      EXPECT_EQ(e, 50);
      EXPECT_EQ(nok, 50);
    });
  }
}

struct TailCase {
  const char* name;
  int before;  // colour of the cells before Vilppu crosses them
  int after;   // painted over the body cells once crossed; -1 for nothing
  int left;    // what the cells show once the tail has passed
};

TEST_F(WormStep, TailsPutBackOnlyCellsThatStillShowTheirWorm) {
  const std::vector<TailCase> cases = {
      {"free ground", 0, -1, 0},
      {"own ground", 10, -1, 10},
      {"status bar", 9, -1, 9},
      {"status text", 11, -1, 11},
      {"obstacle crossed in grace", 3, -1, 3},
      {"covered by Sulo's disc", 0, 12, 12},
      {"covered by Vilppu's disc", 0, 10, 10},
  };
  for (const TailCase& c : cases) {
    SCOPED_TRACE(c.name);
    alkutila();
    play([&] {
      rings(10, 200, 2, 600, 20, 1);
      dos::setfillstyle(1, c.before);
      dos::bar(30, 200, 40, 200);
      for (int i = 0; i < 60; ++i) pitet();
      EXPECT_EQ(dos::getpixel(35, 200), 2);
      if (c.after >= 0) {
        dos::setfillstyle(1, c.after);
        dos::bar(30, 200, 40, 200);
      }
      for (int i = 0; i < 200; ++i) pitet();
      for (int px = 30; px <= 40; ++px) EXPECT_EQ(dos::getpixel(px, 200), c.left) << px;
      EXPECT_EQ(dos::getpixel(29, 200), 0);
      EXPECT_EQ(dos::getpixel(41, 200), 0);
    });
  }
}

TEST_F(WormStep, SulosTailPutsBackWhatLayUnderIt) {
  play([] {
    rings(600, 20, 1, 10, 300, 2);
    dos::setfillstyle(1, 12);
    dos::bar(30, 300, 40, 300);
    for (int i = 0; i < 260; ++i) {
      pitet();
      ASSERT_EQ(e, 0);
    }
    for (int px = 30; px <= 40; ++px) EXPECT_EQ(dos::getpixel(px, 300), 12) << px;
    EXPECT_EQ(count_in_row(300, 4), 148);
  });
}

}  // namespace
}  // namespace vilppu
