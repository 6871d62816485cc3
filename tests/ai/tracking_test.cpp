// The computer's target distance and its turn history with the circle patterns.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "game/game.h"
#include "platform/headless/headless.h"
#include "platform/pc.h"

namespace vilppu {
namespace {

void kentalla(const std::function<void()>& body) {
  dos::HeadlessHost host;
  const int tila = dos::run(host, [&] {
    alkutila();
    int ajuri = 0, moodi = 2;
    dos::initgraph(&ajuri, &moodi, "");
    kpeli = 0;
    x.fill(filler);
    y.fill(filler);
    x2.fill(filler);
    y2.fill(filler);
    n = n2 = 1;
    ii = 1;
    body();
  });
  EXPECT_EQ(tila, -1);
}

// ---------------------------------------------------------------------------------------

struct Matka {
  std::string nimi;
  int vx, vy, sx, sy, ex, ey;
  long double val1, val2;
  int kauem;
};

class LooaTest : public ::testing::TestWithParam<Matka> {};

TEST_P(LooaTest, SuloGoesOnlyWhenStrictlyNearer) {
  const Matka& c = GetParam();
  kentalla([&] {
    x[n] = c.vx;
    y[n] = c.vy;
    x2[n2] = c.sx;
    y2[n2] = c.sy;
    ex = c.ex;
    ey = c.ey;
    kauem = -1;
    looa();
    EXPECT_EQ(val1, c.val1);
    EXPECT_EQ(val2, c.val2);
    EXPECT_EQ(eta1, c.val1);
    EXPECT_EQ(eta2, c.val2);
    EXPECT_EQ(kauem, c.kauem);
    EXPECT_EQ(xaa, c.vx);
    EXPECT_EQ(ybb, c.sy);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Distances, LooaTest,
    ::testing::Values(Matka{"SuloNearer", 100, 100, 300, 210, 320, 200, 320, 30, 0},
                      Matka{"TieGoesToVilppu", 300, 180, 340, 220, 320, 200, 40, 40, 10},
                      Matka{"VilppuNearer", 320, 205, 300, 200, 320, 200, 5, 20, 10},
                      // City blocks, not straight lines: 60 against 50.
                      Matka{"CityBlockNotEuclidean", 370, 200, 350, 230, 320, 200, 50, 60, 10},
                      Matka{"TargetLeftAndAbove", 400, 400, 50, 60, 20, 30, 750, 60, 0},
                      // After the menu the first step measures to (0, 0).
                      Matka{"FirstStepAfterMenu", 200, 300, 100, 350, 0, 0, 500, 450, 0}),
    [](const ::testing::TestParamInfo<Matka>& info) { return info.param.nimi; });

TEST(Looa, EqualDistancesGiveNoSeeking) {
  kentalla([] {
    x[n] = 100;
    y[n] = 300;
    x2[n2] = 300;
    y2[n2] = 100;
    ex = ey = 200;
    p = 300;
    o = 100;
    s2 = 2;
    nls = kuinkauan;
    looa();
    tietsikka();
    EXPECT_EQ(kauem, 10);
    EXPECT_EQ(s2, 2) << "the periodic decision did not turn toward the target";
    // One pixel nearer, and the same periodic decision turns down toward it.
    x2[n2] = p = 299;
    nls = kuinkauan;
    looa();
    tietsikka();
    EXPECT_EQ(kauem, 0);
    EXPECT_EQ(s2, 1);
  });
}

// ---------------------------------------------------------------------------------------

struct Keha {
  std::string nimi;
  std::array<int, 4> koodit;  // the circle's turn codes in history order
  int pasu;
};

class CircleTest : public ::testing::TestWithParam<Keha> {};

// The three newest turns and a code an earlier round left in the next entry close the
// circle; the newest turn is the pattern's third code.
TEST_P(CircleTest, RecognisedWithLeftOverCodeAndEscapes) {
  const Keha& c = GetParam();
  kentalla([&] {
    dos::setfillstyle(1, 9);
    dos::bar(0, 0, 639, 9);  // the status line
    sm[4] = c.koodit[0];
    sm[5] = c.koodit[1];
    sm[7] = c.koodit[3];
    ii = 6;
    k1 = c.koodit[2] / 10;
    k2 = c.koodit[2] % 10;
    x2[n2] = p = 300;
    y2[n2] = o = 200;
    s2 = k2;
    seuranta();
    EXPECT_EQ(sm[6], c.koodit[2]);
    EXPECT_EQ(ii, 7);
    EXPECT_EQ(pasu, c.pasu);
    EXPECT_EQ(s2, c.pasu) << "the loop-breaking decision takes the escape at once";
  });
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, CircleTest,
    ::testing::Values(Keha{"Clockwise1", {13, 34, 42, 21}, 4},
                      Keha{"Clockwise2", {21, 13, 34, 42}, 3},
                      Keha{"Clockwise3", {42, 21, 13, 34}, 1},
                      Keha{"Clockwise4", {34, 42, 21, 13}, 2},
                      Keha{"Counter1", {43, 31, 12, 24}, 1}, Keha{"Counter2", {24, 43, 31, 12}, 1},
                      Keha{"Counter3", {12, 24, 43, 31}, 1}, Keha{"Counter4", {31, 12, 24, 43}, 1}),
    [](const ::testing::TestParamInfo<Keha>& info) { return info.param.nimi; });

TEST(Circle, FourNewestTurnsAloneAreNoMatch) {
  kentalla([] {
    const int kierros[4][2] = {{1, 3}, {3, 4}, {4, 2}, {2, 1}};
    x2[n2] = p = 300;
    y2[n2] = o = 200;
    for (const auto& kaanto : kierros) {
      k1 = kaanto[0];
      k2 = s2 = kaanto[1];
      seuranta();
    }
    EXPECT_EQ((std::array<int, 5>{sm[0], sm[1], sm[2], sm[3], sm[4]}),
              (std::array<int, 5>{0, 13, 34, 42, 21}));
    EXPECT_EQ(ii, 5);
    EXPECT_EQ(pasu, 0);
    EXPECT_EQ(s2, 1);
  });
}

TEST(Circle, DownEscapeOfPattern3FollowsTheStatusLinePixel) {
  struct Tapaus {
    int hy;
    int rivi;  // the row painted in the head's column
    int pasu_ennen;
    int pasu_jalkeen;
  };
  // Row 1 is tested, row 0 when the head is in row 4; without the pixel the earlier escape
  // direction is kept and still taken.
  const Tapaus tapaukset[] = {
      {200, 1, 0, 1}, {200, 0, 0, 0}, {4, 0, 0, 1}, {4, 1, 0, 0}, {200, 0, 2, 2}, {200, -1, 3, 3},
  };
  for (const Tapaus& c : tapaukset) {
    kentalla([&] {
      if (c.rivi >= 0) dos::putpixel(300, c.rivi, 9);
      sm[1] = 42;
      sm[2] = 21;
      sm[4] = 34;
      ii = 3;
      k1 = 1;
      k2 = 3;
      x2[n2] = p = 300;
      y2[n2] = o = c.hy;
      s2 = 3;
      pasu = c.pasu_ennen;
      seuranta();
      EXPECT_EQ(pasu, c.pasu_jalkeen) << "head row " << c.hy << ", pixel row " << c.rivi;
      EXPECT_EQ(s2, c.pasu_jalkeen == 0 ? 3 : c.pasu_jalkeen);
    });
  }
}

TEST(History, ClearAt90AndReversals) {
  kentalla([] {
    x2[n2] = p = 300;
    y2[n2] = o = 200;
    // A reversal advances without writing: the entry keeps its left-over code.
    sm[5] = 31;
    ii = 5;
    k1 = 1;
    k2 = s2 = 4;
    seuranta();
    EXPECT_EQ(sm[5], 31);
    EXPECT_EQ(ii, 6);
    // At 90 the history is cleared and the turn goes to entry 1.
    sm.fill(24);
    ii = 90;
    k1 = 2;
    k2 = s2 = 1;
    seuranta();
    EXPECT_EQ(sm[1], 21);
    EXPECT_EQ(ii, 2);
    for (int i = 0; i < 101; ++i) {
      if (i != 1) {
        ASSERT_EQ(sm[i], 0) << "entry " << i;
      }
    }
    // 89 is still written in place.
    ii = 89;
    k1 = 1;
    k2 = s2 = 2;
    seuranta();
    EXPECT_EQ(sm[89], 12);
    EXPECT_EQ(ii, 90);
    EXPECT_EQ(sm[1], 21);
  });
}

TEST(History, EarliestChecksAreSkippedNotReadBeforeEntry0) {
  // ii 0 (after the reset) and 1 (a round start) would reach before entry 0.
  for (int alku : {0, 1}) {
    kentalla([&] {
      x2[n2] = p = 300;
      y2[n2] = o = 200;
      ii = alku;
      k1 = 1;
      k2 = s2 = 3;
      seuranta();
      EXPECT_EQ(sm[alku], 13);
      EXPECT_EQ(ii, alku + 1);
      EXPECT_EQ(pasu, 0);
      EXPECT_EQ(s2, 3);
    });
  }
}

}  // namespace
}  // namespace vilppu
