// The steering keys, the jumps and the status line, with keys typed straight into the
// keyboard buffer between steps.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "field.h"

namespace vilppu {
namespace {

using testing::FieldTest;
using testing::rings;
using testing::step;

using Keys = FieldTest;

// Each code has the scan code in its high byte and the character in its low byte, as the BIOS
// reports keys. The arrows have no character, so their low byte is 0, while Sulo's 0x1177 is w.
constexpr int up1 = 0x4800, down1 = 0x5000, right1 = 0x4D00, left1 = 0x4B00, jump1 = 0x1C0D;
constexpr int up2 = 0x1177, down2 = 0x2D78, right2 = 0x2064, left2 = 0x1E61, jump2 = 0x0F09;

void type(int code) {
  dos::input_code(static_cast<std::uint16_t>(code));
}

// bioskey(1) only looks at the waiting key and leaves it in the buffer, so this check can be
// repeated without using anything up.
bool buffer_empty() {
  return dos::bioskey(1) == 0;
}

// Directions are 1 down, 2 right, 3 left and 4 up. The order in after must match the order of the
// two key arrays in the test below, because one index runs through all three.
struct TurnCase {
  int from;
  std::array<int, 4> after;  // after up, right, left, down
};

TEST_F(Keys, EachWormTurnsButNeverReversesInPlace) {
  // In each row the reverse of from leaves the direction as it was: from 1 (down), up gives 1,
  // while right gives 2 and left gives 3.
  const std::vector<TurnCase> cases = {
      {1, {1, 2, 3, 1}}, {2, {4, 2, 2, 1}}, {3, {4, 3, 3, 1}}, {4, {4, 2, 3, 4}}};
  const std::array<int, 4> vilppu_keys = {up1, right1, left1, down1};
  const std::array<int, 4> sulo_keys = {up2, right2, left2, down2};
  play([&] {
    for (const TurnCase& c : cases) {
      for (std::size_t key = 0; key < 4; ++key) {
        SCOPED_TRACE("from " + std::to_string(c.from) + ", key " + std::to_string(key));
        // Both worms start the same way, so a key that reached the wrong worm would show up as a
        // change in the other direction.
        s1 = s2 = c.from;
        type(vilppu_keys[key]);
        nappain();
        EXPECT_EQ(s1, c.after[key]);
        EXPECT_EQ(s2, c.from);
        EXPECT_TRUE(buffer_empty());

        s1 = s2 = c.from;
        type(sulo_keys[key]);
        nappain();
        EXPECT_EQ(s2, c.after[key]);
        EXPECT_EQ(s1, c.from);
        EXPECT_TRUE(buffer_empty());
      }
    }
  });
}

TEST_F(Keys, TwoQuickTurnsAreMadeInTwoSteps) {
  play([] {
    // The worm starts to the right, where left alone would be refused. The first step must take
    // only the up key: if it took both, s1 would already be 3 and the row would still be 100.
    rings(100, 100, 2, 400, 100, 1);
    type(up1);
    type(left1);
    step();
    EXPECT_EQ(s1, 4);
    EXPECT_EQ(x[n], 100);
    EXPECT_EQ(y[n], 99);
    step();
    EXPECT_EQ(s1, 3);
    EXPECT_EQ(x[n], 99);
    EXPECT_EQ(y[n], 99);
    step();
    EXPECT_EQ(x[n], 98);
    EXPECT_EQ(nok, 0);
    EXPECT_TRUE(buffer_empty());
  });
}

struct SharedCodeCase {
  const char* name;
  std::function<void(int)> bind;  // assigns the shared code to the actions
  int kpeli_value;
  int s1_from, s2_from;
  int s1_to, s2_to;
  int vilppu_jumps_left, sulo_jumps_left;  // from 10
};

// Actions sharing a code are tried one after another, each against the direction the previous one
// left. In the second case Vilppu faces 3, up makes it 4, and right is then allowed and gives 2;
// tested against the original 3, right would be refused.
TEST_F(Keys, OneCodeBoundToSeveralActionsDrivesThemAllInOrder) {
  constexpr int shared = 0x2C7A;  // z
  const std::vector<SharedCodeCase> cases = {
      {"up refused, right taken", [](int c) { yla1 = oikea1 = c; }, 1, 1, 1, 2, 1, 10, 10},
      {"up, then right: the last allowed wins", [](int c) { yla1 = oikea1 = c; }, 1, 3, 1, 2, 1, 10,
       10},
      {"left refused, down taken", [](int c) { vasen1 = ala1 = c; }, 1, 2, 1, 1, 1, 10, 10},
      {"both worms' up", [](int c) { yla1 = yla2 = c; }, 1, 1, 2, 1, 4, 10, 10},
      {"both worms' up, one player", [](int c) { yla1 = yla2 = c; }, 0, 2, 2, 4, 2, 10, 10},
      {"turn, then jump", [](int c) { oikea1 = hyppy1 = c; }, 1, 1, 1, 2, 1, 9, 10},
      {"both jumps", [](int c) { hyppy1 = hyppy2 = c; }, 1, 1, 1, 1, 1, 9, 9},
      {"Vilppu's jump and Sulo's turn", [](int c) { hyppy1 = vasen2 = c; }, 1, 1, 1, 1, 3, 9, 10},
  };
  for (const SharedCodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // bind overwrites shared bindings, and a leftover would spoil later cases: "both jumps"
    // expects s1 to stay 1, but an oikea1 still bound to the shared code would turn it to 2.
    alkutila();
    play([&] {
      rings(300, 300, c.s1_from, 200, 200, c.s2_from);
      c.bind(shared);
      kpeli = c.kpeli_value;
      vilphyp = sulhyp = 10;
      type(shared);
      nappain();
      EXPECT_EQ(s1, c.s1_to);
      EXPECT_EQ(s2, c.s2_to);
      EXPECT_EQ(vilphyp, c.vilppu_jumps_left);
      EXPECT_EQ(sulhyp, c.sulo_jumps_left);
      // A jump goes the way the worm faces once its turns are made.
      if (c.vilppu_jumps_left == 9) {
        // The sum shows that the head moved by the jump length in total; the next check shows
        // along which axis. In "turn, then jump" the worm turns from 1 to 2 first, so x goes from
        // 300 to 325 and y stays.
        EXPECT_EQ(x[n] + y[n], 600 + hypynpituus);
        EXPECT_EQ(s1 == 2 ? x[n] : y[n], 325);
      }
      if (c.sulo_jumps_left == 9) {
        EXPECT_EQ(y2[n2], 225);
      }
      EXPECT_TRUE(buffer_empty());
    });
  }
}

TEST_F(Keys, AJumpCrossesTheBorderAndLandsInTheStatusLine) {
  play([] {
    dos::setcolor(4);
    dos::line(0, 10, 639, 10);
    tilarivi();
    rings(300, 30, 4, 500, 300, 1);
    // With a jump length of 25 the head goes from row 30 to row 5, and the same step then moves it
    // on to row 4, inside the bar.
    vilphyp = 10;
    type(jump1);
    step();
    EXPECT_EQ(nok, 0);
    EXPECT_EQ(y[n], 4);
    EXPECT_EQ(dos::getpixel(300, 4), 2);
    EXPECT_EQ(vilphyp, 9);
    // Nothing in between is tested or painted: the border stays whole.
    EXPECT_EQ(dos::getpixel(300, 10), 4);
    EXPECT_EQ(dos::getpixel(300, 20), 0);
    // These steps take the head from row 4 up to row 0 without a crash, although the bar is
    // painted there. Only the step after them, which leaves the screen, sets nok.
    for (int i = 0; i < 4; ++i) {
      step();
      EXPECT_EQ(nok, 0) << "row " << y[n];
    }
    EXPECT_EQ(y[n], 0);
    step();
    EXPECT_EQ(nok, 12);
  });
}

TEST_F(Keys, AJumpOffTheScreenIsACrash) {
  play([] {
    // The jump takes row 20 to -5 and the step's own move makes it -6. One remaining jump is
    // enough to make it.
    rings(300, 20, 4, 500, 300, 1);
    vilphyp = 1;
    type(jump1);
    step();
    EXPECT_EQ(y[n], -6);
    EXPECT_EQ(nok, 12);
  });
}

TEST_F(Keys, AJumpWithoutJumpsLeftDoesNothingAndDrawsNothing) {
  play([] {
    rings(300, 300, 1, 500, 300, 1);
    vilphyp = 0;
    type(jump1);
    nappain();
    EXPECT_EQ(y[n], 300);
    EXPECT_EQ(vilphyp, 0);
    // The bar would paint this corner with colour 9, so 0 shows that the refused jump did not
    // redraw the status line.
    EXPECT_EQ(dos::getpixel(0, 0), 0);
    EXPECT_TRUE(buffer_empty());
  });
}

TEST_F(Keys, AJumpOfLengthZeroUsesAJumpAndRedrawsTheStatusLine) {
  play([] {
    hypynpituus = 0;
    rings(300, 300, 1, 500, 300, 1);
    sulhyp = 3;
    type(jump2);
    step();
    // The one row gained is the step's ordinary move; the jump itself adds 0.
    EXPECT_EQ(y2[n2], 301);
    EXPECT_EQ(sulhyp, 2);
    EXPECT_EQ(dos::getpixel(0, 0), 9);
  });
}

// Esc is taken out and ends the call at once: a key typed behind it stays waiting, and
// Sulo's keys are not looked at.
TEST_F(Keys, EscLeavesTheMatch) {
  play([] {
    rings(300, 300, 1, 500, 300, 1);
    type(0x011B);
    type(right1);
    nappain();
    EXPECT_EQ(poisvilppusta, 100);
    EXPECT_EQ(dos::bioskey(1), right1);
    EXPECT_EQ(s1, 1);
    // Takes out the right key left waiting above, so that the second half starts with an empty
    // buffer.
    dos::bioskey(0);

    poisvilppusta = 0;
    // Sulo's up now shares the Esc code. Facing 2, Sulo would be allowed to turn to 4, so an
    // unchanged s2 shows that the key was not tried for him.
    yla2 = 0x011B;
    s2 = 2;
    type(0x011B);
    nappain();
    EXPECT_EQ(poisvilppusta, 100);
    EXPECT_EQ(s2, 2);
    EXPECT_TRUE(buffer_empty());
  });
}

TEST_F(Keys, InAOnePlayerGameSulosKeysAreUsedUpWithoutEffect) {
  play([] {
    kpeli = 0;
    sulhyp = 5;
    rings(300, 300, 1, 500, 300, 1);
    // Sulo faces 1, so right and left would turn him in a two-player game; up would be refused in
    // any case.
    for (int code : {up2, right2, left2, jump2}) {
      type(code);
      nappain();
      EXPECT_EQ(s2, 1);
      EXPECT_EQ(sulhyp, 5);
      EXPECT_TRUE(buffer_empty());
    }
  });
}

// Keys that mean nothing, and keys whose code is below 100 as a signed 16-bit number,
// are taken out in the step that sees them, so the next key works in the next step.
TEST_F(Keys, AKeyThatMeansNothingIsUsedUpAndTheNextOneWorks) {
  // As signed 16-bit numbers 0x8400 is -31744 and 0xFF00 is -256, while 0x0035 is 53. 0x3920 is
  // space, an ordinary positive code with no action bound to it.
  for (int code : {0x3920, 0x0035, 0x0001, 0x8400, 0xFF00}) {
    SCOPED_TRACE("code " + std::to_string(code));
    alkutila();
    play([&] {
      rings(300, 300, 1, 500, 300, 1);
      type(code);
      type(right1);
      nappain();
      EXPECT_EQ(s1, 1);
      nappain();
      EXPECT_EQ(s1, 2);
      EXPECT_TRUE(buffer_empty());
    });
  }
}

// The status line drawn by the game against one drawn here from the layout: the bar, and
// each text at its place.
std::vector<int> status_rows() {
  std::vector<int> pixels;
  // Row 10 is included so that the border line is compared along with the bar in rows 0 to 9.
  for (int py = 0; py <= 10; ++py)
    for (int px = 0; px < 640; ++px) pixels.push_back(dos::getpixel(px, py));
  return pixels;
}

// Clears the screen before drawing, so the game's own rows must be read with status_rows before
// this is called. The two heights are parameters because the texts sit differently at round start
// and after a jump.
std::vector<int> reference(int sulo_y, int title_y, const char* sulo, const char* vilppu) {
  dos::cleardevice();
  dos::setfillstyle(1, 9);
  dos::bar(0, 0, 639, 9);
  dos::settextjustify(0, 2);
  dos::setcolor(11);
  dos::outtextxy(10, sulo_y, sulo);
  dos::outtextxy(520, 2, vilppu);
  dos::outtextxy(200, title_y, "Vilppu vs. Sulo final release");
  dos::setcolor(4);
  dos::line(0, 10, 639, 10);
  return status_rows();
}

TEST_F(Keys, TheStatusLineAtRoundStartAndAfterAJump) {
  play([] {
    voitot = 3;
    vil = 2;
    sul = 1;
    vilphyp = 7;
    sulhyp = 12;
    rings(300, 300, 1, 500, 300, 1);

    dos::setcolor(4);
    dos::line(0, 10, 639, 10);
    tilarivi();
    const std::vector<int> at_start = status_rows();
    EXPECT_EQ(at_start, reference(0, 2, "Sulo   1/3  12", "Vilppu 2/3  7"));
    EXPECT_EQ(std::string(fast), "Vilppu vs. Sulo final release");

    // A claim disc over the border and the bar, then Vilppu's jump.
    dos::cleardevice();
    dos::setfillstyle(1, 10);
    // The disc covers part of row 10 and of the bar, so the comparison below matches only if the
    // jump repaints both.
    dos::fillellipse(320, 10, 50, 50);
    type(jump1);
    nappain();
    const std::vector<int> after_jump = status_rows();
    EXPECT_EQ(after_jump, reference(2, 1, "Sulo   1/3  12", "Vilppu 2/3  6"));
    // Guards the two comparisons: the layouts must really differ, or a mix-up between them would
    // go unnoticed.
    EXPECT_NE(after_jump, at_start);

    // The whole border is back.
    dos::cleardevice();
    dos::setfillstyle(1, 12);
    // Fills the whole screen with another colour, so that each pixel of colour 4 counted below
    // comes from putsahypm.
    dos::bar(0, 0, 639, 479);
    putsahypm(2);
    EXPECT_EQ(testing::count_in_row(10, 4), 640);
    EXPECT_EQ(testing::count_in_row(479, 4), 640);
    // The side borders run from row 10 to row 479, which makes 470 pixels.
    EXPECT_EQ(testing::count_in_column(0, 4), 470);
    EXPECT_EQ(testing::count_in_column(639, 4), 470);
    EXPECT_EQ(dos::getcolor(), 4);
  });
}

TEST_F(Keys, PutsahypmDrawsNothingForAnyOtherWorm) {
  play([] {
    for (int kumpi : {0, 3, -1}) {
      dos::setcolor(15);
      putsahypm(kumpi);
      // The drawing colour still changes from 15 to 11, even though neither the bar's corner nor
      // the border's corner is painted.
      EXPECT_EQ(dos::getcolor(), 11);
      EXPECT_EQ(dos::getpixel(0, 0), 0);
      EXPECT_EQ(dos::getpixel(0, 10), 0);
    }
  });
}

}  // namespace
}  // namespace vilppu
