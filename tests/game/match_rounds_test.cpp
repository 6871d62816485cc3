// A match of more than one round on the headless host: every round is set up afresh, so
// the second round has its border and obstacles, its grace period, its early pause, its
// first bonus target, claim discs of radius 50 and the computer's fresh decision count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program.h"

namespace vilppu {
namespace {

using testing::ProgramTest;
using testing::Worm;

using MatchRounds = ProgramTest;

bool border_whole() {
  for (int px = 0; px < 640; ++px)
    if (dos::getpixel(px, 10) != 4 || dos::getpixel(px, 479) != 4) return false;
  for (int py = 10; py < 480; ++py)
    if (dos::getpixel(0, py) != 4 || dos::getpixel(639, py) != 4) return false;
  return true;
}

int count_colour(int colour) {
  int found = 0;
  for (int py = 0; py < 480; ++py)
    for (int px = 0; px < 640; ++px) found += dos::getpixel(px, py) == colour;
  return found;
}

// Round 1: Sulo runs into the bottom border in step 19 and Vilppu scores.
void first_round(Worm& v, Worm& s) {
  v = {100, 100, 1};
  s = {400, 460, 1};
}

// Each round on a field with obstacles starts from a cleared screen with the border and
// the obstacles of the round, steps counted from 1 with the pause after the ninth and
// the first target after the first.
TEST_F(MatchRounds, TheSecondRoundIsSetUpLikeTheFirst) {
  settings = [] {
    blop = 3;
    mmo = 1;
    kpeli = 1;
    voitot = 2;
  };
  // The worms start in a free strip so that the obstacles do not end the rounds.
  worms = [](int, Worm& v, Worm& s) {
    first_round(v, s);
    return true;
  };
  struct Seen {
    bool border = false;
    int obstacle_cells = 0;
    int worm_cells = 0;
  };
  std::vector<Seen> seen;
  at_round_start = [&](int) {
    seen.push_back({border_whole(), count_colour(3), count_colour(2) + count_colour(10)});
    // The strip the worms run in is cleared of obstacles, with the border kept.
    dos::setfillstyle(1, 0);
    dos::bar(90, 90, 110, 478);
    dos::bar(390, 90, 410, 478);
  };
  EXPECT_EQ(run_program(), -2);

  ASSERT_EQ(rounds.size(), 2u);
  ASSERT_EQ(seen.size(), 2u);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    EXPECT_TRUE(seen[round].border);
    EXPECT_GT(seen[round].obstacle_cells, 0);
    EXPECT_EQ(seen[round].worm_cells, 0) << "the field was cleared";
    const auto& steps = rounds[round].steps;
    ASSERT_EQ(steps.size(), 19u);
    for (std::size_t i = 0; i < steps.size(); ++i) {
      EXPECT_EQ(steps[i].laskur, static_cast<int>(i) + 2);
      EXPECT_EQ(steps[i].pelikert, static_cast<int>(i) + 1);
    }
    // After the first step the target's tone, after the ninth the 2 s pause.
    EXPECT_EQ(steps[1].t_ms - steps[0].t_ms, 50 + 10);
    EXPECT_EQ(steps[9].t_ms - steps[8].t_ms, 2000 + 10);
    EXPECT_EQ(steps[2].t_ms - steps[1].t_ms, 10);
    EXPECT_EQ(rounds[round].e_at_end, 11);
  }
  EXPECT_EQ(rounds[1].vil_after, 2);
  EXPECT_EQ(winner_screens, 1);
}

// Conquer mode in every round: both zones and the border, and each worm starting inside
// its own zone. Vilppu runs into the bottom border first in both rounds.
TEST_F(MatchRounds, EveryConquerRoundHasItsZonesAndStarts) {
  settings = [] {
    mmo = 2;
    kpeli = 1;
    voitot = 2;
  };
  struct Seen {
    int left, strip, right;
    bool border;
    int vx, vy, sx, sy;
  };
  std::vector<Seen> seen;
  at_round_start = [&](int) {
    seen.push_back({dos::getpixel(50, 300), dos::getpixel(320, 300), dos::getpixel(600, 300),
                    border_whole(), x[n], y[n], x2[n2], y2[n2]});
  };
  EXPECT_EQ(run_program(), -2);
  ASSERT_EQ(seen.size(), 2u);
  for (const Seen& s : seen) {
    EXPECT_EQ(s.left, 12);
    EXPECT_EQ(s.strip, 0);
    EXPECT_EQ(s.right, 10);
    EXPECT_TRUE(s.border);
    EXPECT_EQ(s.vx, 540);
    EXPECT_EQ(s.vy, 380);
    EXPECT_EQ(s.sx, 100);
    EXPECT_EQ(s.sy, 100);
  }
  ASSERT_EQ(rounds.size(), 2u);
  EXPECT_EQ(rounds[1].sul_after, 2);
}

// A jump in the round's last step redraws the status line and the border in their own
// colours; the round-end message is white all the same.
TEST_F(MatchRounds, TheMessageIsWhiteAfterAJumpInTheLastStep) {
  const std::vector<std::uint8_t> expected = testing::expected_message("Sulo crashed");
  settings = [] {
    blop = 0;
    mmo = 1;
    kpeli = 1;
    kieli = 20;
  };
  worms = [](int, Worm& v, Worm& s) {
    first_round(v, s);
    return true;
  };
  bool typed = false;
  during_round = [&](int) {
    if (!typed && laskur == 19) {
      host().key_after(0, testing::enter_key);  // Vilppu's jump
      typed = true;
    }
  };
  EXPECT_EQ(run_program(), -2);
  ASSERT_EQ(rounds.size(), 1u);
  EXPECT_TRUE(typed);
  EXPECT_EQ(vilphyp, 9) << "the jump was made";
  EXPECT_EQ(rounds[0].message, expected);
}

// The grace period of the first ten steps holds for both worms in every round: round 1
// ends normally, then in round 2 one worm meets an obstacle cell in a given step.
struct GraceCase {
  int crasher;     // 1 Vilppu, 2 Sulo
  int crash_step;  // of round 2
  int round_end_step;
  int vil, sul;  // after round 2
};

TEST_F(MatchRounds, EachRoundHasItsGracePeriodForBothWorms) {
  const GraceCase cases[] = {
      {1, 5, 30, 2, 0}, {1, 10, 30, 2, 0}, {1, 11, 11, 1, 1},
      {2, 5, 30, 1, 1}, {2, 10, 30, 1, 1}, {2, 11, 11, 2, 0},
  };
  for (const GraceCase& c : cases) {
    SCOPED_TRACE((c.crasher == 1 ? "Vilppu" : "Sulo") + std::string(" crashes in step ") +
                 std::to_string(c.crash_step));
    fresh_run();
    settings = [] {
      blop = 0;
      mmo = 1;
      kpeli = 1;
      voitot = 2;
    };
    stop_at_round = 3;
    // In round 2 the crasher starts at (100, 100); the other worm reaches the bottom
    // border in step 30.
    worms = [&c](int round, Worm& v, Worm& s) {
      if (round == 1) {
        first_round(v, s);
      } else if (c.crasher == 1) {
        v = {100, 100, 1};
        s = {400, 449, 1};
      } else {
        v = {400, 449, 1};
        s = {100, 100, 1};
      }
      return true;
    };
    at_round_start = [&c](int round) {
      if (round == 2) dos::putpixel(100, 100 + c.crash_step, 3);
    };
    run_program();
    ASSERT_GE(rounds.size(), 2u);
    EXPECT_EQ(rounds[1].pelikert_at_end, c.round_end_step);
    EXPECT_EQ(rounds[1].vil_after, c.vil);
    EXPECT_EQ(rounds[1].sul_after, c.sul);
  }
}

// The claim disc of each worm has radius 50 at its first bonus of every round, although
// the first round's bonus let it grow. A white cell put in front of a worm is eaten like
// the target, and the disc is painted round the target's centre.
TEST_F(MatchRounds, ClaimDiscsStartAtRadius50EveryRound) {
  settings = [] {
    blop = 0;
    mmo = 1;
    kpeli = 1;
    voitot = 2;
  };
  worms = [](int, Worm& v, Worm& s) {
    first_round(v, s);
    return true;
  };
  struct Eat {
    int worm, after_step, colour;
  };
  const Eat eats[] = {{1, 3, 10}, {2, 6, 12}};
  struct Disc {
    int round, worm;
    bool inside = false, outside = false;
  };
  std::vector<Disc> discs;
  int planted = 0, checked = 0;  // eats of this round
  int centre_x = 0, centre_y = 0;
  at_round_start = [&](int) { planted = checked = 0; };
  during_round = [&](int round) {
    // The disc of the eat planted last, once the step that ate it is over.
    if (checked < planted && laskur == eats[planted - 1].after_step + 2) {
      const Eat& eat = eats[planted - 1];
      const int side = centre_x + 51 <= 639 ? 1 : -1;
      Disc d{round, eat.worm};
      d.inside = dos::getpixel(centre_x + side * 50, centre_y) == eat.colour;
      d.outside = dos::getpixel(centre_x + side * 51, centre_y) != eat.colour;
      discs.push_back(d);
      ++checked;
    }
    if (planted < 2 && laskur == eats[planted].after_step + 1) {
      // Both worms head down; the cell below the head is eaten in the next step.
      if (eats[planted].worm == 1) {
        dos::putpixel(x[n], y[n] + 1, 15);
      } else {
        dos::putpixel(x2[n2], y2[n2] + 1, 15);
      }
      centre_x = ex;
      centre_y = ey;
      ++planted;
    }
  };
  EXPECT_EQ(run_program(), -2);
  ASSERT_EQ(rounds.size(), 2u);
  ASSERT_EQ(discs.size(), 4u);
  for (const Disc& d : discs) {
    SCOPED_TRACE("round " + std::to_string(d.round) + ", worm " + std::to_string(d.worm));
    EXPECT_TRUE(d.inside);
    EXPECT_TRUE(d.outside);
  }
}

// One-player rounds: the computer's first step of every round makes a periodic decision
// and its turn history is written from entry 1 again.
TEST_F(MatchRounds, TheComputerStartsEveryRoundAfresh) {
  settings = [] {
    blop = 0;
    mmo = 1;
    kpeli = 0;
    voitot = 2;
  };
  // Vilppu runs into the bottom border in step 19 of both rounds; Sulo is steered.
  worms = [](int, Worm& v, Worm& s) {
    v = {100, 460, 1};
    s = {400, 100, 1};
    return true;
  };
  struct First {
    int nls, ii;
  };
  std::vector<First> first;
  during_round = [&](int round) {
    if (static_cast<int>(first.size()) < round && laskur == 2) first.push_back({nls, ii});
    // Late in round 1 the history stands far from its start.
    if (round == 1 && laskur == 15) ii = 60;
  };
  EXPECT_EQ(run_program(), -2);
  ASSERT_EQ(rounds.size(), 2u);
  ASSERT_EQ(first.size(), 2u);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    EXPECT_EQ(first[round].nls, 0);
    EXPECT_GE(first[round].ii, 1);
    EXPECT_LE(first[round].ii, 2);
  }
}

}  // namespace
}  // namespace vilppu
