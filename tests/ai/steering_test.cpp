// The computer's steering of Sulo: the decision rules, the move check with its jumps and
// re-picks, and the clock-seeded choices. Every case runs on a real graphics surface of
// a headless machine, with the field painted pixel by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "game/game.h"
#include "platform/headless/headless.h"
#include "platform/pc.h"

namespace vilppu {
namespace {

// Runs Sulo's steering routines one call at a time on a painted field and compares the globals and
// pixels they leave with what each case expects. kentalla() boots a machine and resets the
// globals, sulo() and the painting helpers set up the position, and the body then calls paatos,
// ktark, a re-pick routine or tietsikka. All state is global, so a case has to set its inputs
// inside the body, after the reset and before the call. Directions are coded 1 down, 2 right, 3
// left and 4 up, with y growing downwards.
struct Piste {
  int x, y, vari;
};

// The second that the host's clock starts from unless a case gives another. Being fixed, it makes
// the choices seeded from the clock repeat from run to run.
constexpr std::int64_t alkusekunti = 1'700'000'000;

// Runs `body` on a fresh machine in graphics mode with every global at its start value and
// Sulo alone on an empty field at round-start values.
void kentalla(const std::function<void()>& body, std::int64_t sekunti = alkusekunti) {
  // The host lives for one call only, so no surface or clock carries over from one case to the
  // next.
  dos::HeadlessHost host(sekunti);
  const int tila = dos::run(host, [&] {
    // Comes before the assignments below, which would otherwise be overwritten by the start
    // values.
    alkutila();
    int ajuri = 0, moodi = 2;
    dos::initgraph(&ajuri, &moodi, "");
    kpeli = 0;
    // Every coordinate slot gets the filler, so the one real position in the arrays is what sulo()
    // writes afterwards.
    x.fill(filler);
    y.fill(filler);
    x2.fill(filler);
    y2.fill(filler);
    n = n2 = 1;
    pn = pn2 = 2;
    pig = pig2 = 150;
    s1 = s2 = 1;
    // With the counter at this value the very first tietsikka() call makes its periodic decision.
    // Cases that want an ordinary step first set nls to 0 in their body.
    nls = kuinkauan;
    ii = 1;
    body();
  });
  // Checked after the body, so a run that ends with another status fails the case even when the
  // expectations inside it held.
  EXPECT_EQ(tila, -1);
}

// Sulo's head at (hx, hy), drawn, with (p, o) already copied from it.
void sulo(int hx, int hy, int suunta) {
  // Writes the slot that n2 points to, so n2 has to be set before this is called.
  x2[n2] = hx;
  y2[n2] = hy;
  // tietsikka() takes (p, o) from the head itself, but many cases call paatos or ktark directly
  // and need the copy made here.
  p = hx;
  o = hy;
  s2 = suunta;
  // Colour 4 matters beyond looks: a jump of length zero finds this pixel as its landing spot and
  // is refused by it.
  dos::putpixel(hx, hy, 4);
}

void maalaa(const std::vector<Piste>& pisteet) {
  // The pixels are set in list order, so a later entry for the same cell wins, as does a list
  // painted after sulo() over the head.
  for (const Piste& piste : pisteet) dos::putpixel(piste.x, piste.y, piste.vari);
}

// The four neighbours of (hx, hy) in colour 4, except those in `vapaat` (direction codes).
std::vector<Piste> ympari(int hx, int hy, std::set<int> vapaat, int vari = 4) {
  std::vector<Piste> pisteet;
  // Indexed by direction code, with slot 0 unused because the loop starts at 1. For (200, 200)
  // with only 2 in vapaat the result is (200, 201), (199, 200) and (200, 199).
  const int dx[5] = {0, 0, 1, -1, 0};
  const int dy[5] = {0, 1, 0, 0, -1};
  for (int d = 1; d <= 4; ++d) {
    if (!vapaat.contains(d)) pisteet.push_back({hx + dx[d], hy + dy[d], vari});
  }
  return pisteet;
}

// ---------------------------------------------------------------------------------------
// One decision, whose outcome the rules fix whatever the generator draws.

struct Paatos {
  // Becomes part of the test's name, so it must be unique among the rows and made of letters,
  // digits and underscores.
  std::string nimi;
  // Handed to paatos as it is. The rows use 1 for the regular decision, 2 for the periodic one and
  // 3 for the loop-breaking one.
  int mika;
  int p, o, s2;
  // The defaults keep the optional rules quiet: no danger ahead, Sulo not the nearer worm (10,
  // where 0 means nearer) and no escape direction. A row sets only what its rule needs.
  int vaara = 0, kauem = 10, ex = 0, ey = 0, pasu = 0;
  // Pending forced turns as direction codes: slot 1 is taken before slot 2, and 0 means none. {0,
  // 4, 2, 0} turns Sulo up now and leaves {0, 0, 2, 0}, which turns it right at the following
  // decision.
  std::array<int, 4> rpp{};
  std::vector<Piste> kentta{};
  // Zero is no direction code, so a row that forgets its expected direction fails instead of
  // passing by chance.
  int s2_jalkeen = 0;
  int vaara_jalkeen = 0;
  // A row that leaves this out claims that no forced turn is pending afterwards, whether none was
  // there or the last one was used up.
  std::array<int, 4> rpp_jalkeen{};
};

class PaatosTest : public ::testing::TestWithParam<Paatos> {};

TEST_P(PaatosTest, LeavesDirectionAndState) {
  const Paatos& c = GetParam();
  kentalla([&] {
    sulo(c.p, c.o, c.s2);
    // Painted before the decision because the move check reads the surface. In the row at (638,
    // 200) with all but the right closed, the turn to the left is found blocked and re-picked
    // until it ends at 2, whatever is drawn.
    maalaa(c.kentta);
    vaara = c.vaara;
    kauem = c.kauem;
    ex = c.ex;
    ey = c.ey;
    pasu = c.pasu;
    rpp = c.rpp;
    // Any count above zero would do: it lets an unwanted jump show up as a lower number, where
    // starting from zero would hide it.
    sulhyp = 5;
    // Several rules can act in one call, and the last one decides. In the row that escapes down at
    // x 638, the escape first makes s2 1, the side edge then sees a worm going down at the right
    // border, turns it to 3 and leaves vaara at 1.
    paatos(c.mika);
    EXPECT_EQ(s2, c.s2_jalkeen);
    // The direction alone cannot tell which rule acted. Heading down at x 4 and at x 5 both end at
    // 2, but the side edge leaves vaara at 1 and the forced turn leaves it at 0.
    EXPECT_EQ(vaara, c.vaara_jalkeen);
    EXPECT_EQ(rpp, c.rpp_jalkeen);
    EXPECT_EQ(sulhyp, 5) << "no jump off an open field";
    EXPECT_EQ(p, c.p);
    EXPECT_EQ(o, c.o);
  });
}

// Shorthand for the field cases: a head at (200, 200) unless a row says otherwise.
INSTANTIATE_TEST_SUITE_P(Rules, PaatosTest,
                         ::testing::Values(
                             // Side edges.
                             Paatos{.nimi = "DownAtRightEdgeTurnsLeft",
                                    .mika = 1,
                                    .p = 638,
                                    .o = 200,
                                    .s2 = 1,
                                    .s2_jalkeen = 3,
                                    .vaara_jalkeen = 1},
                             Paatos{.nimi = "DownAtRightEdgeRepicksWhenLeftBlocked",
                                    .mika = 1,
                                    .p = 638,
                                    .o = 200,
                                    .s2 = 1,
                                    .kentta = ympari(638, 200, {2}),
                                    .s2_jalkeen = 2,
                                    .vaara_jalkeen = 1},
                             Paatos{.nimi = "UpAtRightEdgeTurnsLeft",
                                    .mika = 2,
                                    .p = 639,
                                    .o = 200,
                                    .s2 = 4,
                                    .s2_jalkeen = 3,
                                    .vaara_jalkeen = 1},
                             Paatos{.nimi = "DownAtLeftLimit4TurnsRight",
                                    .mika = 2,
                                    .p = 4,
                                    .o = 200,
                                    .s2 = 1,
                                    .s2_jalkeen = 2,
                                    .vaara_jalkeen = 1},
                             // At 5 only the forced turn acts, which leaves vaara alone.
                             Paatos{.nimi = "DownAt5IsNoSideEdge",
                                    .mika = 2,
                                    .p = 5,
                                    .o = 200,
                                    .s2 = 1,
                                    .s2_jalkeen = 2,
                                    .vaara_jalkeen = 0},
                             Paatos{.nimi = "UpAtLeftLimit2TurnsRight",
                                    .mika = 2,
                                    .p = 2,
                                    .o = 200,
                                    .s2 = 4,
                                    .s2_jalkeen = 2,
                                    .vaara_jalkeen = 1},
                             Paatos{.nimi = "UpAt3IsNoSideEdge",
                                    .mika = 2,
                                    .p = 3,
                                    .o = 200,
                                    .s2 = 4,
                                    .s2_jalkeen = 2,
                                    .vaara_jalkeen = 0},
                             // Forced turns near the left border, and the pending second one.
                             Paatos{.nimi = "LeftNearLeftBorderGoesDownThenRight",
                                    .mika = 1,
                                    .p = 8,
                                    .o = 200,
                                    .s2 = 3,
                                    .s2_jalkeen = 1,
                                    .rpp_jalkeen = {0, 0, 2, 0}},
                             Paatos{.nimi = "PendingSecondForcedTurnAwayFromBorder",
                                    .mika = 1,
                                    .p = 300,
                                    .o = 200,
                                    .s2 = 1,
                                    .rpp = {0, 0, 2, 0},
                                    .s2_jalkeen = 2},
                             Paatos{.nimi = "FirstForcedTurnBeforeSecond",
                                    .mika = 1,
                                    .p = 300,
                                    .o = 200,
                                    .s2 = 1,
                                    .rpp = {0, 4, 2, 0},
                                    .s2_jalkeen = 4,
                                    .rpp_jalkeen = {0, 0, 2, 0}},
                             // The forced turn, the seeking turn and the escape take no move
                             // check: a blocked way is kept, for the probe to catch.
                             Paatos{.nimi = "ForcedTurnIntoBlockedWay",
                                    .mika = 2,
                                    .p = 8,
                                    .o = 200,
                                    .s2 = 1,
                                    .kentta = {{9, 200, 4}},
                                    .s2_jalkeen = 2},
                             Paatos{.nimi = "RightNearLeftBorderKeepsGoing",
                                    .mika = 1,
                                    .p = 10,
                                    .o = 200,
                                    .s2 = 2,
                                    .s2_jalkeen = 2},
                             // Danger ahead with only one way open.
                             Paatos{.nimi = "DangerDownWithLeftClosedTurnsRight",
                                    .mika = 1,
                                    .p = 200,
                                    .o = 200,
                                    .s2 = 1,
                                    .vaara = 10,
                                    .kentta = ympari(200, 200, {2}),
                                    .s2_jalkeen = 2,
                                    .vaara_jalkeen = 1},
                             Paatos{.nimi = "DangerUpWithRightClosedTurnsLeft",
                                    .mika = 1,
                                    .p = 200,
                                    .o = 200,
                                    .s2 = 4,
                                    .vaara = 10,
                                    .kentta = ympari(200, 200, {3}),
                                    .s2_jalkeen = 3,
                                    .vaara_jalkeen = 1},
                             Paatos{.nimi = "DangerRightWithOnlyDownOpenGoesDown",
                                    .mika = 1,
                                    .p = 200,
                                    .o = 200,
                                    .s2 = 2,
                                    .vaara = 10,
                                    .kentta = ympari(200, 200, {1}),
                                    .s2_jalkeen = 1,
                                    .vaara_jalkeen = 1},
                             Paatos{.nimi = "DangerRightNearBottomGoesUp",
                                    .mika = 1,
                                    .p = 300,
                                    .o = 470,
                                    .s2 = 2,
                                    .vaara = 10,
                                    .s2_jalkeen = 4,
                                    .vaara_jalkeen = 1},
                             Paatos{.nimi = "DangerLeftNearTopGoesDown",
                                    .mika = 1,
                                    .p = 300,
                                    .o = 20,
                                    .s2 = 3,
                                    .vaara = 10,
                                    .s2_jalkeen = 1,
                                    .vaara_jalkeen = 1},
                             Paatos{.nimi = "DangerIsIgnoredByPeriodicDecision",
                                    .mika = 2,
                                    .p = 300,
                                    .o = 200,
                                    .s2 = 1,
                                    .vaara = 10,
                                    .s2_jalkeen = 1,
                                    .vaara_jalkeen = 10},
                             // Bonus seeking when Sulo is strictly nearer.
                             Paatos{.nimi = "AtTargetCentreHeadingDownEndsUp",
                                    .mika = 2,
                                    .p = 100,
                                    .o = 100,
                                    .s2 = 1,
                                    .kauem = 0,
                                    .ex = 100,
                                    .ey = 100,
                                    .s2_jalkeen = 4},
                             Paatos{.nimi = "HeadingLeftTargetUpRightShallowStays",
                                    .mika = 2,
                                    .p = 100,
                                    .o = 100,
                                    .s2 = 3,
                                    .kauem = 0,
                                    .ex = 150,
                                    .ey = 80,
                                    .s2_jalkeen = 3},
                             Paatos{.nimi = "TieRightBelowTurnsRight",
                                    .mika = 2,
                                    .p = 100,
                                    .o = 100,
                                    .s2 = 1,
                                    .kauem = 0,
                                    .ex = 120,
                                    .ey = 120,
                                    .s2_jalkeen = 2},
                             Paatos{.nimi = "TieRightAboveTurnsUp",
                                    .mika = 2,
                                    .p = 100,
                                    .o = 100,
                                    .s2 = 2,
                                    .kauem = 0,
                                    .ex = 120,
                                    .ey = 80,
                                    .s2_jalkeen = 4},
                             Paatos{.nimi = "TieLeftBelowTurnsDown",
                                    .mika = 2,
                                    .p = 100,
                                    .o = 100,
                                    .s2 = 3,
                                    .kauem = 0,
                                    .ex = 80,
                                    .ey = 120,
                                    .s2_jalkeen = 1},
                             Paatos{.nimi = "TieLeftAboveTurnsUp",
                                    .mika = 2,
                                    .p = 100,
                                    .o = 100,
                                    .s2 = 3,
                                    .kauem = 0,
                                    .ex = 80,
                                    .ey = 80,
                                    .s2_jalkeen = 4},
                             Paatos{.nimi = "FartherAcrossTurnsLeft",
                                    .mika = 2,
                                    .p = 100,
                                    .o = 100,
                                    .s2 = 1,
                                    .kauem = 0,
                                    .ex = 40,
                                    .ey = 120,
                                    .s2_jalkeen = 3},
                             Paatos{.nimi = "StraightBelowWhileHeadingUpStays",
                                    .mika = 2,
                                    .p = 100,
                                    .o = 100,
                                    .s2 = 4,
                                    .kauem = 0,
                                    .ex = 100,
                                    .ey = 300,
                                    .s2_jalkeen = 4},
                             Paatos{.nimi = "SeekingTurnIntoBlockedWay",
                                    .mika = 2,
                                    .p = 100,
                                    .o = 100,
                                    .s2 = 1,
                                    .kauem = 0,
                                    .ex = 300,
                                    .ey = 100,
                                    .kentta = {{101, 100, 2}},
                                    .s2_jalkeen = 2},
                             Paatos{.nimi = "NotNearerNoSeeking",
                                    .mika = 2,
                                    .p = 100,
                                    .o = 100,
                                    .s2 = 1,
                                    .kauem = 10,
                                    .ex = 300,
                                    .ey = 100,
                                    .s2_jalkeen = 1},
                             Paatos{.nimi = "RegularDecisionNoSeeking",
                                    .mika = 1,
                                    .p = 100,
                                    .o = 100,
                                    .s2 = 1,
                                    .kauem = 0,
                                    .ex = 300,
                                    .ey = 100,
                                    .s2_jalkeen = 1},
                             // Loop breaking.
                             Paatos{.nimi = "EscapeDown",
                                    .mika = 3,
                                    .p = 300,
                                    .o = 475,
                                    .s2 = 2,
                                    .pasu = 1,
                                    .s2_jalkeen = 1},
                             Paatos{.nimi = "EscapeDownRefusedNearBottom",
                                    .mika = 3,
                                    .p = 300,
                                    .o = 476,
                                    .s2 = 2,
                                    .pasu = 1,
                                    .s2_jalkeen = 2},
                             Paatos{.nimi = "EscapeLeft",
                                    .mika = 3,
                                    .p = 300,
                                    .o = 200,
                                    .s2 = 1,
                                    .pasu = 3,
                                    .s2_jalkeen = 3},
                             Paatos{.nimi = "EscapeDownAtRightEdgeMeetsSideEdge",
                                    .mika = 3,
                                    .p = 638,
                                    .o = 200,
                                    .s2 = 2,
                                    .pasu = 1,
                                    .s2_jalkeen = 3,
                                    .vaara_jalkeen = 1},
                             Paatos{.nimi = "EscapeIntoBlockedWay",
                                    .mika = 3,
                                    .p = 300,
                                    .o = 200,
                                    .s2 = 1,
                                    .pasu = 3,
                                    .kentta = {{299, 200, 4}},
                                    .s2_jalkeen = 3},
                             Paatos{.nimi = "NoEscapeBeforeFirstCircle",
                                    .mika = 3,
                                    .p = 300,
                                    .o = 200,
                                    .s2 = 2,
                                    .pasu = 0,
                                    .s2_jalkeen = 2},
                             Paatos{.nimi = "EscapeOnlyInLoopBreakingDecision",
                                    .mika = 1,
                                    .p = 300,
                                    .o = 200,
                                    .s2 = 2,
                                    .pasu = 4,
                                    .s2_jalkeen = 2}),
                         [](const ::testing::TestParamInfo<Paatos>& info) {
                           // Without this the cases would be named by their index, and a failure
                           // would not say which rule broke.
                           return info.param.nimi;
                         });

// ---------------------------------------------------------------------------------------
// The move check when Sulo is boxed in.

struct Laatikko {
  std::string nimi;
  int hx, hy;
  // The number of jumps left, and how far a jump reaches. With 3 and 25, a head at (200, 200) is
  // expected at (200, 225) with 2 left.
  int sulhyp, hypynpituus;
  std::vector<Piste> kentta;  // besides the four closed neighbours
  // When no landing spot is found, the position and direction stay as they were, yet sulhyp still
  // drops by one if it was above zero.
  int x_jalkeen, y_jalkeen, s2_jalkeen, sulhyp_jalkeen;
  bool tilarivi;  // the status line and border were redrawn
};

class LaatikkoTest : public ::testing::TestWithParam<Laatikko> {};

TEST_P(LaatikkoTest, JumpsOrRunsIntoTheBox) {
  const Laatikko& c = GetParam();
  kentalla([&] {
    // The heading is 2 in each row, which is why the rows without a landing expect s2 to be 2
    // afterwards.
    sulo(c.hx, c.hy, 2);
    // Closed by any colour from 1 to 11, the status line's too.
    maalaa({{c.hx, c.hy + 1, 3}, {c.hx, c.hy - 1, 11}, {c.hx + 1, c.hy, 1}, {c.hx - 1, c.hy, 9}});
    // These are the possible landing spots, closed one after another to force the next choice.
    maalaa(c.kentta);
    sulhyp = c.sulhyp;
    hypynpituus = c.hypynpituus;
    // Read before the call, since the rows differ in what lies there: 0 on an open spot, 12 on the
    // ground that the rightward row lands on, and 4 where the head stays put.
    const int laskupaikan_vari = dos::getpixel(c.x_jalkeen, c.y_jalkeen);
    ktark();
    EXPECT_EQ(x2[n2], c.x_jalkeen);
    EXPECT_EQ(y2[n2], c.y_jalkeen);
    EXPECT_EQ(s2, c.s2_jalkeen);
    EXPECT_EQ(sulhyp, c.sulhyp_jalkeen);
    // The step still needs the place the worm jumped from, so (p, o) must not follow the head
    // here.
    EXPECT_EQ(p, c.hx) << "the jump moves only the head slot";
    EXPECT_EQ(o, c.hy);
    // kentalla() draws neither the status line nor the border, so these two pixels are 0 unless
    // the routine has drawn them itself.
    EXPECT_EQ(dos::getpixel(150, 5), c.tilarivi ? 9 : 0);
    EXPECT_EQ(dos::getpixel(320, 10), c.tilarivi ? 4 : 0);
    // Neither the cells jumped over nor the landing spot are drawn.
    EXPECT_EQ(dos::getpixel(c.x_jalkeen, c.y_jalkeen), laskupaikan_vari);
    // The midpoint stands for the cells jumped over: from y 200 to 225 it is y 212, which must
    // still be empty. Without a landing the midpoint is the head itself, in colour 4.
    EXPECT_EQ(dos::getpixel((c.hx + c.x_jalkeen) / 2, (c.hy + c.y_jalkeen) / 2),
              c.x_jalkeen == c.hx && c.y_jalkeen == c.hy ? 4 : 0);
  });
}

// Spots are tried below, above, to the right and then to the left. Colours 2, 3, 4, 10 and 15
// refuse a landing, while 12 accepts one. After a landing below or above, Sulo faces back towards
// the box (4 or 1), but after one to the right or left it faces away from it (2 or 3). The row at
// y 470 reaches 495, past the last pixel row, which reads as free.
INSTANTIATE_TEST_SUITE_P(
    Jumps, LaatikkoTest,
    ::testing::Values(
        Laatikko{"LandsBelowHeadingUp", 200, 200, 3, 25, {}, 200, 225, 4, 2, true},
        Laatikko{"LandsAboveHeadingDown", 200, 200, 3, 25, {{200, 225, 3}}, 200, 175, 1, 2, true},
        Laatikko{"LandsRightOnOwnGround",
                 200,
                 200,
                 3,
                 25,
                 {{200, 225, 4}, {200, 175, 2}, {225, 200, 12}},
                 225,
                 200,
                 2,
                 2,
                 true},
        Laatikko{"LandsLeft",
                 200,
                 200,
                 1,
                 25,
                 {{200, 225, 4}, {200, 175, 2}, {225, 200, 10}},
                 175,
                 200,
                 3,
                 0,
                 true},
        Laatikko{"NoSpotFreeStillCountsAJump",
                 200,
                 200,
                 3,
                 25,
                 {{200, 225, 4}, {200, 175, 2}, {225, 200, 10}, {175, 200, 15}},
                 200,
                 200,
                 2,
                 2,
                 true},
        Laatikko{"LengthZeroFindsOwnHeadAndCountsAJump", 200, 200, 3, 0, {}, 200, 200, 2, 2, true},
        Laatikko{"OffTheSurfaceReadsFree", 200, 470, 3, 25, {}, 200, 495, 4, 2, true},
        Laatikko{"NoJumpsLeftChangesNothing", 200, 200, 0, 25, {}, 200, 200, 2, 0, false}),
    [](const ::testing::TestParamInfo<Laatikko>& info) { return info.param.nimi; });

// ---------------------------------------------------------------------------------------
// The move check when Sulo is not boxed in.

TEST(MoveCheck, OnlyBlockingColoursForceARepick) {
  kentalla([] {
    // Ahead lies an obstacle (3), which closes a neighbour but does not block the way.
    sulo(200, 200, 1);
    // Up is left open so that Sulo is not boxed in, which would start a jump instead, and so that
    // a re-pick can end nowhere but at 4.
    maalaa(ympari(200, 200, {4}));
    // Replaces the colour 4 that was just painted below the head, so the way down is closed by an
    // obstacle alone.
    dos::putpixel(200, 201, 3);
    ktark();
    EXPECT_EQ(s2, 1);
    // Vilppu's ground (10) blocks.
    dos::putpixel(200, 201, 10);
    // s2 is still 1 from the first call, so the only thing that differs between the two checks is
    // the colour ahead.
    ktark();
    EXPECT_EQ(s2, 4);
  });
}

TEST(MoveCheck, RepickRoutinesNeverKeepTheBlockedWay) {
  // From every blocked direction, the re-pick leads to the one way left open.
  for (int auki = 1; auki <= 4; ++auki) {
    // A new machine for each open way, as the walls of the previous one would otherwise close it.
    kentalla([&] {
      // Indexed by the direction found blocked, from 1 to 4. Slot 0 only fills the place of a code
      // that does not exist.
      void (*const uudet[5])() = {nullptr, ae, be, ce, de};
      for (int suljettu = 1; suljettu <= 4; ++suljettu) {
        // The way left open cannot also be the blocked one, so twelve of the sixteen pairs are
        // run.
        if (suljettu == auki) continue;
        // Sets s2 back to the blocked way, because the routine before it left s2 at the open one.
        sulo(200, 200, suljettu);
        maalaa(ympari(200, 200, {auki}));
        uudet[suljettu]();
        EXPECT_EQ(s2, auki) << "blocked " << suljettu;
      }
    });
  }
}

TEST(MoveCheck, RepickRoutinesDrawOneOfTheOtherThreeWays) {
  // Only the way just found blocked is closed, so the first draw stands: random(3) picks
  // from the other three directions in their order, never the blocked one.
  const int muut[5][3] = {{0, 0, 0}, {2, 3, 4}, {1, 3, 4}, {1, 2, 4}, {1, 2, 3}};
  void (*const uudet[5])() = {nullptr, ae, be, ce, de};
  for (int suljettu = 1; suljettu <= 4; ++suljettu) {
    for (unsigned siemen : {1u, 2u, 5u, 77u, 1000u, 4321u, 30000u, 65535u}) {
      SCOPED_TRACE("blocked " + std::to_string(suljettu) + ", seed " + std::to_string(siemen));
      kentalla([&] {
        sulo(200, 200, suljettu);
        std::set<int> auki = {1, 2, 3, 4};
        // Takes out the blocked way alone, so ympari() paints a single pixel. For 3 that is (199,
        // 200).
        auki.erase(suljettu);
        maalaa(ympari(200, 200, auki));
        dos::srand(siemen);
        // The expected way is worked out with the same generator: blocked 2 and a draw of 1 give
        // muut[2][1], which is 3.
        const int odotettu = muut[suljettu][dos::random(3)];
        // Seeded again so that the routine gets the very number used above. Without this it would
        // take the second number of the sequence.
        dos::srand(siemen);
        uudet[suljettu]();
        EXPECT_EQ(s2, odotettu);
      });
    }
  }
}

TEST(MoveCheck, CrowdedFieldEndsOnTheOnlyOpenWayFromEverySeed) {
  // Three of four ways blocked: each re-pick finds the open one with a chance of one in
  // three, so some seeds need long chains of re-picks. Every chain ends on the open way.
  kentalla([] {
    int pisin = 0;
    for (int auki = 1; auki <= 4; ++auki) {
      // Removes the walls of the previous round, among them the one that stood on the way now to
      // be left open.
      dos::cleardevice();
      sulo(200, 200, 1);
      maalaa(ympari(200, 200, {auki}));
      for (unsigned siemen = 0; siemen < 65536; ++siemen) {
        // The chain has to start on a blocked way, or no re-pick would happen. That is 1, except
        // when 1 is the open way.
        const int alku = auki == 1 ? 2 : 1;
        s2 = alku;
        // Each of the 65536 seeds is tried, so the result does not hang on a lucky sequence.
        dos::srand(siemen);
        ktark();
        // Stops at the first bad seed instead of reporting thousands. It leaves only the body, so
        // the check of the longest chain is then skipped too.
        ASSERT_EQ(s2, auki) << "seed " << siemen;
        // How many draws the chain took: replay it.
        dos::srand(siemen);
        int suunta = alku, arvonnat = 0;
        while (suunta != auki) {
          constexpr int muut[5][3] = {{0, 0, 0}, {2, 3, 4}, {1, 3, 4}, {1, 2, 4}, {1, 2, 3}};
          // Follows the routines' own rule, one random(3) for each re-pick. With 4 open and a
          // start at 1, a draw of 0 leads to 2 and a following draw of 2 leads to muut[2][2],
          // which is 4, making two draws.
          suunta = muut[suunta][dos::random(3)];
          ++arvonnat;
        }
        pisin = std::max(pisin, arvonnat);
      }
    }
    // Guards the test itself: if every chain were short, the loop above would prove little. Ten
    // draws or more need nine misses in a row, a chance of (2/3)^9 or about one in 38.
    EXPECT_GE(pisin, 10) << "the seeds should include long chains";
  });
}

// ---------------------------------------------------------------------------------------
// The step's probe and the clock.

TEST(Tietsikka, FirstStepAfterMenuDecidesFromTheOrigin) {
  kentalla([] {
    // Menu-time values: (p, o) = (0, 0), no target yet.
    p = o = 0;
    ex = ey = 0;
    kauem = 10;
    sulo(300, 200, 1);
    // Needed again because sulo() has just copied the head into (p, o), and the case is about a
    // decision made before the real position is known there.
    p = o = 0;
    tietsikka();
    // The periodic decision at (0, 0) met the left side edge and turned right; the probe
    // from the real head then found the way right open.
    EXPECT_EQ(s2, 2);
    EXPECT_EQ(nls, 0);
    // The copy from the head was made during the step, after the decision at the origin and in
    // time for the probe.
    EXPECT_EQ(p, 300);
    EXPECT_EQ(o, 200);
    EXPECT_EQ(vri[1], 0);
    EXPECT_EQ(vaara, 1);
  });
}

TEST(Tietsikka, PeriodicDecisionEvery17thStep) {
  kentalla([] {
    // Sulo is the nearer worm and the target lies straight to its right. Only the periodic
    // decision seeks the target, so the turn to 2 shows in which step that decision ran.
    kauem = 0;
    ex = 500;
    ey = 200;
    sulo(300, 200, 1);
    // Counts from zero, so sixteen steps pass quietly and the seventeenth decides. The head stays
    // where it is throughout, since tietsikka() steers but does not move.
    nls = 0;
    for (int askel = 1; askel < 17; ++askel) {
      tietsikka();
      ASSERT_EQ(s2, 1) << "step " << askel;
    }
    tietsikka();
    EXPECT_EQ(s2, 2);
    // The counter starts over after the periodic decision, which makes the interval repeat.
    EXPECT_EQ(nls, 0);
  });
}

TEST(Tietsikka, ProbeSeesDangerColoursAndBorders) {
  struct Tapaus {
    int hx, hy, s2, vari_edessa;
    bool vaara;
  };
  // Colours 1, 2, 3, 4, 9 and 10 ahead are danger, while 0, 11, 12 and 15 are not. The other rows
  // take each border from both sides: x 4 and 5, 639 and 638, y 9 and 10, 479 and 478. The row at
  // 638 heads right because, heading down, the side edge would leave vaara at 1 by itself.
  const Tapaus tapaukset[] = {
      {300, 200, 1, 0, false},  {300, 200, 1, 1, true},   {300, 200, 1, 2, true},
      {300, 200, 1, 3, true},   {300, 200, 1, 4, true},   {300, 200, 1, 9, true},
      {300, 200, 1, 10, true},  {300, 200, 1, 11, false}, {300, 200, 1, 12, false},
      {300, 200, 1, 15, false}, {4, 200, 1, 0, true},     {5, 200, 1, 0, false},
      {639, 200, 1, 0, true},   {638, 200, 2, 0, false},  {300, 9, 2, 0, true},
      {300, 10, 2, 0, false},   {300, 479, 3, 0, true},   {300, 478, 3, 0, false},
  };
  for (const Tapaus& c : tapaukset) {
    kentalla([&] {
      kauem = 10;
      // Keeps the periodic decision out of this single step, as that one ignores danger.
      nls = 0;
      sulo(c.hx, c.hy, c.s2);
      const int dx[5] = {0, 0, 1, -1, 0}, dy[5] = {0, 1, 0, 0, -1};
      // Painted after sulo() and one cell ahead in its direction, which is the cell whose colour
      // the probe stores in vri[1].
      dos::putpixel(c.hx + dx[c.s2], c.hy + dy[c.s2], c.vari_edessa);
      // Spy on the danger flag between the probe and the decision: a danger rule runs and
      // leaves a turned direction, a side-edge rule leaves vaara at 1, a quiet step leaves it.
      vaara = 0;
      tietsikka();
      EXPECT_EQ(vri[1], c.vari_edessa) << c.hx << "," << c.hy << " colour " << c.vari_edessa;
      if (c.vaara) {
        // A danger found by the probe does not stay at its raised value: the decision in the same
        // step acts on it and leaves 1.
        EXPECT_EQ(vaara, 1) << c.hx << "," << c.hy << " colour " << c.vari_edessa;
      } else {
        EXPECT_EQ(vaara, 0) << c.hx << "," << c.hy << " colour " << c.vari_edessa;
        // At x 5 the forced turn near the left border changes the direction without any danger, so
        // the heading is compared only farther in.
        if (c.hx > 10) {
          EXPECT_EQ(s2, c.s2);
        }
      }
    });
  }
}

// Sulo heading down into danger with both sides open: the side it turns to.
int puoli_sekunnilla(std::int64_t sekunti, int kertaa) {
  int puoli = 0;
  kentalla(
      [&] {
        for (int i = 0; i < kertaa; ++i) {
          // Wipes what the previous decision left on the field, so each repetition starts from the
          // same picture.
          dos::cleardevice();
          nls = 0;
          vaara = 0;
          sulo(300, 200, 1);
          dos::putpixel(300, 201, 4);
          tietsikka();
          // The first decision sets the side that the later ones in the same second have to
          // repeat.
          if (i == 0) puoli = s2;
          EXPECT_EQ(s2, puoli) << "decision " << i << " at second " << sekunti;
        }
        // Every decision draws from the start of the current second's sequence.
        dos::randomize();
        // Mirrors the choice between the two open sides: a draw of 0 gives 2, right, and a draw of
        // 1 gives 3, left. It matches only if the decision seeded the generator from the clock
        // just before drawing.
        EXPECT_EQ(puoli, dos::random(2) + 2);
      },
      sekunti);
  return puoli;
}

TEST(Tietsikka, SameSecondSameSideAndTheSideFollowsTheClock) {
  std::set<int> puolet;
  for (std::int64_t s = 0; s < 16; ++s) puolet.insert(puoli_sekunnilla(alkusekunti + s, 3));
  // Both sides have to turn up within the sixteen seconds, which rules out a choice that is fixed
  // and merely looks repeatable.
  EXPECT_EQ(puolet, (std::set<int>{2, 3}));
}

TEST(Tietsikka, ForcedTurnSurvivesTheReset) {
  // rpp is never reset: a pending turn is still taken in the next match.
  kentalla([] {
    kauem = 10;
    nls = 0;
    // Heading left at x 8 starts a pair of forced turns: down at once, then right, which waits in
    // rpp[2].
    sulo(8, 200, 3);
    tietsikka();
    EXPECT_EQ(s2, 1);
    EXPECT_EQ(rpp[2], 2);
    // Back to the menu and into a new match, far from the border.
    nollaus();
    dos::cleardevice();
    // The positions, the slot and the counter are put back by hand to give the new match a clean
    // round start. rpp is left alone on purpose, being what the case examines.
    x2.fill(filler);
    y2.fill(filler);
    n2 = 1;
    nls = 0;
    sulo(300, 200, 1);
    tietsikka();
    // On an open field far from the borders, with an ordinary step, no other rule asks for a turn,
    // so the 2 can come only from the pending one.
    EXPECT_EQ(s2, 2);
    // Taking the turn clears its slot, so it is not repeated in later steps.
    EXPECT_EQ(rpp[2], 0);
  });
}

TEST(Tietsikka, SteersClearOfTheBorderOverManySteps) {
  // Sulo alone in the bordered field, moved by the real movement step: the wall ahead is
  // seen in time, every time.
  kentalla([] {
    dos::setcolor(4);
    // The frame uses colour 4, which the probe takes for danger, and encloses the field from y 10
    // to 479 and x 0 to 639.
    dos::line(0, 10, 639, 10);
    dos::line(0, 10, 0, 479);
    dos::line(0, 479, 639, 479);
    dos::line(639, 479, 639, 10);
    x[n] = y[n] = -100;  // Vilppu is parked off the field
    kauem = 10;
    // Starts close above the bottom border and heading for it: the wall at y 479 is directly ahead
    // once Sulo reaches 478, after eighteen steps.
    sulo(320, 460, 1);
    for (int askel = 0; askel < 400; ++askel) {
      // Repeated before each step because pitet() may have changed the slot or its contents, and
      // Vilppu must not enter the field.
      x[n] = y[n] = -100;
      k1 = s2;
      tietsikka();
      k2 = s2;
      // The turn history may advance only in a step whose steering changed the direction, so k1
      // has to be taken before tietsikka() and k2 after it. Both come before pitet() moves the
      // worm in the new direction.
      if (k1 != k2) seuranta();
      pitet();
      ASSERT_NE(e, 11) << "step " << askel << " at " << x2[n2] << "," << y2[n2];
      // The waits add up to 4 seconds over the 400 steps, so the clock-seeded choices are not all
      // drawn from the same second.
      dos::delay(10);
    }
  });
}

}  // namespace
}  // namespace vilppu
