// The whole program on the headless host: start-up, the step loop's count, pauses and
// grace period, round ends and their scores, match ends, the leave key and the
// emergency exit.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "program.h"

namespace vilppu {
namespace {

using testing::ProgramTest;
using testing::Round;
using testing::Worm;

using Program = ProgramTest;

// Worm placements of one round. Both worms head for the bottom border at y = 479 unless
// they are set to meet; the one nearer to it crashes first.
enum class Ending { sulo_crashes, vilppu_crashes, double_crash };

bool place(Ending ending, Worm& v, Worm& s) {
  switch (ending) {
    case Ending::sulo_crashes:  // in step 19
      v = {100, 100, 1};
      s = {400, 460, 1};
      break;
    case Ending::vilppu_crashes:  // in step 19
      v = {100, 460, 1};
      s = {400, 100, 1};
      break;
    case Ending::double_crash:  // the heads meet in step 10
      v = {200, 300, 1};
      s = {200, 320, 4};
      break;
  }
  return true;
}

void plain_field() {
  blop = 0;
  mmo = 1;
  kpeli = 1;
}

// With or without a mouse driver: the banner, the mouse flag, and the menu played by
// keys into the first round.
TEST_F(Program, StartsUpWithTheBannerAndEntersTheFirstRound) {
  for (bool mouse : {true, false}) {
    SCOPED_TRACE(mouse ? "mouse" : "no mouse");
    fresh_run();
    mouse_present = mouse;
    stop_at_round = 1;
    settings = plain_field;
    EXPECT_EQ(run_program(), -2);
    ASSERT_EQ(rounds.size(), 1u);
    const std::string banner =
        std::string(11, ' ') + "Vilppu vs. Sulo final release  (c) The Vilppu vs. Sulo team 2026";
    const auto shown =
        std::find_if(text_rows_seen.begin(), text_rows_seen.end(),
                     [&](const std::string& row) { return row.rfind(banner, 0) == 0; });
    EXPECT_NE(shown, text_rows_seen.end());
    EXPECT_EQ(onkohiiri, mouse ? 1 : 0);
    EXPECT_EQ(host().mode(), dos::VideoMode::graphics);
  }
}

// A picture file of five plain pictures: picture i is all colour 10 * i, its palette
// entry e is (e + i, e, i) modulo 64.
void write_picture_file() {
  std::string file;
  for (int i = 1; i <= 5; ++i) {
    file += "320 200\n";
    for (int entry = 0; entry < 256; ++entry) {
      file += static_cast<char>(100 + (entry + i) % 64);
      file += static_cast<char>(100 + entry % 64);
      file += static_cast<char>(100 + i);
    }
    file += 'N';
    file += static_cast<char>(10 * i);
    file += "64000 ";
  }
  std::FILE* f = std::fopen("vilppu.dat", "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(file.data(), 1, file.size(), f);
  std::fclose(f);
}

// With a picture file the title picture follows the story's key and waits for its own;
// then the title's record takes the file's last picture and the file is closed.
TEST_F(Program, TheTitlePictureWaitsForAKeyAndMakesWayForTheExitPicture) {
  write_picture_file();
  stop_at_round = 1;
  settings = plain_field;
  int title_waits = 0;
  bool title_shown = true, palette_right = true;
  std::vector<std::uint8_t> default_dac;
  {
    dos::HeadlessHost other;
    dos::run(other, [&] {
      dos::init256();
      const auto dac = dos::screen().dac;
      default_dac.assign(dac.begin(), dac.end());
    });
  }
  at_title = [&] {
    if (title_waits++ > 0) return;
    for (int py = 0; py < 200; py += 7)
      for (int px = 0; px < 320; px += 7) title_shown &= host().pixel(px, py) == 10;
    const auto dac = dos::screen().dac;
    for (int entry = 0; entry < 256; ++entry) {
      const std::size_t at = 3 * static_cast<std::size_t>(entry);
      if (entry < 250) {
        palette_right &=
            dac[at] == (entry + 1) % 64 && dac[at + 1] == entry % 64 && dac[at + 2] == 1;
      } else {
        // The mode switch's colours stay in the last six entries.
        palette_right &=
            std::equal(dac.begin() + static_cast<long>(at), dac.begin() + static_cast<long>(at) + 3,
                       default_dac.begin() + static_cast<long>(at));
      }
    }
    EXPECT_EQ(hnappi, 0);
    EXPECT_NE(tdk, nullptr);
    host().key_after(0, testing::space_key);
  };
  EXPECT_EQ(run_program(), -2);
  EXPECT_GE(title_waits, 1);
  EXPECT_TRUE(title_shown);
  EXPECT_TRUE(palette_right);
  EXPECT_EQ(eilataus, 0);
  EXPECT_EQ(tdk, nullptr);
  ASSERT_NE(sulokuva.kuva, nullptr);
  EXPECT_EQ(sulokuva.kuva[0], 50);
  EXPECT_EQ(sulokuva.pal[0][2], 5);
  ASSERT_NE(ominfo.kuva, nullptr);
  EXPECT_EQ(ominfo.kuva[0], 40);
  EXPECT_EQ(rounds.size(), 1u);
}

TEST_F(Program, TheStepLoopCountsPausesAndSoundsTheStartSignal) {
  settings = plain_field;
  worms = [](int, Worm& v, Worm& s) {
    v = {100, 20, 1};
    s = {400, 329, 1};  // crashes in step 150
    return true;
  };
  std::int64_t set_up_ms = -1;
  at_round_start = [&](int) { set_up_ms = host().now_ms(); };
  EXPECT_EQ(run_program(), -2);

  ASSERT_EQ(rounds.size(), 1u);
  const Round& r = rounds[0];
  EXPECT_EQ(r.e_at_end, 11);
  EXPECT_EQ(r.nok_at_end, 0);
  EXPECT_EQ(r.pelikert_at_end, 1000);
  EXPECT_EQ(r.vil_after, 1);
  EXPECT_EQ(r.sul_after, 0);

  // Each record is taken after a step: laskur has counted it, pelikert is that step's.
  ASSERT_EQ(r.steps.size(), 150u);
  std::vector<std::int64_t> at_step(152, -1);
  for (const Round::Step& st : r.steps) {
    const int made = st.laskur - 1;
    EXPECT_EQ(st.pelikert, made <= 99 ? made : 1000) << "step " << made;
    at_step[static_cast<std::size_t>(made)] = st.t_ms;
  }
  // The first step is followed by the target's 50 ms tone, the ninth by the 2 s pause;
  // otherwise steps come mox = 10 ms apart.
  EXPECT_EQ(at_step[2] - at_step[1], 50 + 10);
  EXPECT_EQ(at_step[9] - at_step[8], 10);
  EXPECT_EQ(at_step[10] - at_step[9], 2000 + 10);
  EXPECT_EQ(at_step[11] - at_step[10], 10);
  EXPECT_EQ(at_step[150] - at_step[149], 10);

  // The start positions' 2 s pause, then the status line, then the 8000 Hz signal.
  EXPECT_TRUE(r.bar_drawn_at_tone);
  EXPECT_GE(r.start_tone_ms, set_up_ms + 2000);
  EXPECT_LT(r.start_tone_ms, at_step[1]);
  const auto& tones = host().tones();
  const auto signal = std::find_if(tones.begin(), tones.end(),
                                   [](const dos::HeadlessHost::Tone& t) { return t.hz == 8000; });
  ASSERT_NE(signal, tones.end());
  ASSERT_NE(signal + 1, tones.end());
  EXPECT_EQ((signal + 1)->hz, 0);
  EXPECT_EQ((signal + 1)->t_ms - signal->t_ms, 50);

  EXPECT_EQ(winner_screens, 1);
}

TEST_F(Program, AStepDelayOfZeroBecomesFive) {
  settings = [] {
    plain_field();
    mox = 0;
  };
  int mox_at_start = -1;
  at_round_start = [&](int) { mox_at_start = mox; };
  worms = [](int, Worm& v, Worm& s) { return place(Ending::sulo_crashes, v, s); };
  EXPECT_EQ(run_program(), -2);
  EXPECT_EQ(mox_at_start, 5);
  ASSERT_EQ(rounds.size(), 1u);
  ASSERT_GE(rounds[0].steps.size(), 5u);
  EXPECT_EQ(rounds[0].steps[4].t_ms - rounds[0].steps[3].t_ms, 5);
}

struct GraceCase {
  int crash_step;  // Vilppu's head meets an obstacle cell in this step
  int round_end_step;
  int vil, sul;
};

// Sulo reaches the bottom border in step 30; a crash of Vilppu before that counts only
// after the first ten steps.
TEST_F(Program, ASingleCrashInTheFirstTenStepsIsIgnored) {
  const std::vector<GraceCase> cases = {{5, 30, 1, 0}, {10, 30, 1, 0}, {11, 11, 0, 1}};
  for (const GraceCase& c : cases) {
    SCOPED_TRACE("crash in step " + std::to_string(c.crash_step));
    fresh_run();
    settings = plain_field;
    worms = [](int, Worm& v, Worm& s) {
      v = {100, 100, 1};
      s = {400, 449, 1};
      return true;
    };
    at_round_start = [&](int) { dos::putpixel(100, 100 + c.crash_step, 3); };
    EXPECT_EQ(run_program(), -2);
    ASSERT_EQ(rounds.size(), 1u);
    EXPECT_EQ(rounds[0].pelikert_at_end, c.round_end_step);
    EXPECT_EQ(rounds[0].vil_after, c.vil);
    EXPECT_EQ(rounds[0].sul_after, c.sul);
    EXPECT_EQ(winner_screens, 1);
  }
}

TEST_F(Program, ADoubleCrashScoresNothingAndAnotherRoundFollows) {
  settings = plain_field;  // one win takes the match
  worms = [](int round, Worm& v, Worm& s) {
    return place(round == 1 ? Ending::double_crash : Ending::sulo_crashes, v, s);
  };
  EXPECT_EQ(run_program(), -2);
  ASSERT_EQ(rounds.size(), 2u);
  EXPECT_EQ(rounds[0].e_at_end, 50);
  EXPECT_EQ(rounds[0].nok_at_end, 50);
  EXPECT_EQ(rounds[0].pelikert_at_end, 10);  // inside the grace period, and still the end
  EXPECT_EQ(rounds[0].vil_after, 0);
  EXPECT_EQ(rounds[0].sul_after, 0);
  EXPECT_EQ(rounds[1].vil_after, 1);
  EXPECT_EQ(winner_screens, 1);
}

struct MessageCase {
  int kieli_value;
  Ending ending;
  const char* text;  // nullptr: nothing is written
  int vil, sul;
};

TEST_F(Program, TheRoundEndTellsWhoCrashedAndScoresTheSurvivor) {
  const std::vector<MessageCase> cases = {
      {20, Ending::double_crash, "Double crash!", 0, 0},
      {10, Ending::double_crash, "Tuplamunaus!", 0, 0},
      {20, Ending::sulo_crashes, "Sulo crashed", 1, 0},
      {10, Ending::sulo_crashes, "Sulo munasi", 1, 0},
      {20, Ending::vilppu_crashes, "Vilppu crashed", 0, 1},
      {10, Ending::vilppu_crashes, "Vilppu munasi", 0, 1},
      {30, Ending::double_crash, nullptr, 0, 0},
      {30, Ending::sulo_crashes, "Sulo crashed", 1, 0},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(std::string("language ") + std::to_string(c.kieli_value) + ", " +
                 (c.text ? c.text : "no message"));
    const std::vector<std::uint8_t> expected =
        c.text ? testing::expected_message(c.text) : testing::expected_message("");
    fresh_run();
    settings = [&] {
      plain_field();
      kieli = c.kieli_value;
    };
    worms = [&](int round, Worm& v, Worm& s) {
      return place(round == 1 ? c.ending : Ending::sulo_crashes, v, s);
    };
    EXPECT_EQ(run_program(), -2);
    ASSERT_GE(rounds.size(), 1u);
    EXPECT_EQ(rounds[0].pig_at_end + rounds[0].pig2_at_end, 300) << "a worm ate the target";
    EXPECT_EQ(rounds[0].message, expected);
    EXPECT_EQ(rounds[0].vil_after, c.vil);
    EXPECT_EQ(rounds[0].sul_after, c.sul);
  }
}

TEST_F(Program, TheSurvivorsPointsAddUpUntilOneWormHasTheWins) {
  settings = [] {
    plain_field();
    voitot = 2;
  };
  worms = [](int round, Worm& v, Worm& s) {
    return place(round == 2 ? Ending::vilppu_crashes : Ending::sulo_crashes, v, s);
  };
  EXPECT_EQ(run_program(), -2);
  ASSERT_EQ(rounds.size(), 3u);
  EXPECT_EQ(rounds[0].vil_after, 1);
  EXPECT_EQ(rounds[0].sul_after, 0);
  EXPECT_EQ(rounds[1].vil_after, 1);
  EXPECT_EQ(rounds[1].sul_after, 1);
  EXPECT_EQ(rounds[2].vil_after, 2);
  EXPECT_EQ(winner_screens, 1);
}

// One win takes the match: after the round-end key, the winner's screen (black without a
// picture file) waits for its own key with the scores already reset.
TEST_F(Program, AMatchOfOneWinEndsWithTheWinnersScreenAndItsKeyWait) {
  for (Ending ending : {Ending::sulo_crashes, Ending::vilppu_crashes}) {
    fresh_run();
    settings = plain_field;
    worms = [&](int, Worm& v, Worm& s) { return place(ending, v, s); };
    EXPECT_EQ(run_program(), -2);
    EXPECT_EQ(rounds.size(), 1u);
    EXPECT_EQ(winner_screens, 1);
    EXPECT_TRUE(winner_screen_black);
    EXPECT_TRUE(winner_saw_scores_reset);
    EXPECT_EQ(eilataus, 100);
    EXPECT_EQ(host().mode(), dos::VideoMode::text);
  }
}

TEST_F(Program, TheLeaveKeyAbandonsTheMatchAndTheNextGameStartsAfresh) {
  settings = [] {
    plain_field();
    voitot = 3;
    hypyt = 10;
  };
  worms = [](int, Worm& v, Worm& s) {
    v = {100, 100, 1};
    s = {400, 100, 1};
    return true;
  };
  int jumps_after_jump = -1;
  bool jumped = false, left = false;
  during_round = [&](int) {
    if (laskur == 5 && !jumped) {
      jumped = true;
      host().key_after(0, testing::enter_key);  // Vilppu's jump
    }
    if (laskur == 20 && !left) {
      left = true;
      jumps_after_jump = vilphyp;
      host().key_after(0, testing::esc_key);
      start_game_keys(1000);
    }
  };
  stop_at_round = 2;
  EXPECT_EQ(run_program(), -2);
  EXPECT_EQ(jumps_after_jump, 9);
  EXPECT_EQ(rounds.size(), 2u);
  EXPECT_EQ(vilphyp, 10);
  EXPECT_EQ(sulhyp, 10);
  EXPECT_EQ(vil, 0);
  EXPECT_EQ(sul, 0);
  EXPECT_EQ(poisvilppusta, 0);
  EXPECT_EQ(winner_screens, 0);
}

// A number of wins above 33 can only come from a damaged settings file: the first round
// is set up and shown, and its first step ends the program.
TEST_F(Program, MoreThan33WinsEndTheProgramWithStatus1AfterTheRoundIsSetUp) {
  for (bool pictures : {false, true}) {
    SCOPED_TRACE(pictures ? "with pictures" : "without pictures");
    fresh_run();
    if (pictures) write_picture_file();
    at_title = [this] { host().key_after(0, testing::space_key); };
    settings = [] {
      plain_field();
      voitot = 34;
    };
    ::testing::internal::CaptureStdout();
    const int status = run_program();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 1);
    ASSERT_EQ(rounds.size(), 1u);
    EXPECT_TRUE(rounds[0].bar_drawn_at_tone);
    EXPECT_GE(rounds[0].start_tone_ms, 0);
    EXPECT_TRUE(rounds[0].steps.empty());
    EXPECT_EQ(host().mode(), dos::VideoMode::text);
    EXPECT_EQ(host().text_row(1).rfind("Unexpected error... please try again", 0), 0u);
    EXPECT_EQ(host().text_row(1).substr(36), std::string(80 - 36, ' '));
    // On standard output the message is the last thing written, with no line end.
    const std::string message = "Unexpected error... please try again";
    ASSERT_GE(out.size(), message.size());
    EXPECT_EQ(out.substr(out.size() - message.size()), message);
    if (pictures) {
      EXPECT_EQ(out, message);
    }
    EXPECT_EQ(pelikert, 1);
    EXPECT_EQ(n, 0);  // reset
    for (const OmaKuva* kuva : {&sulokuva, &ominfo, &sulvoi, &vilpvoi})
      EXPECT_EQ(kuva->kuva, nullptr);
  }
}

TEST_F(Program, QuittingTheWindowEndsTheProgramWithStatus0) {
  settings = plain_field;
  host().quit_at(3000);
  EXPECT_EQ(run_program(), 0);
}

// The reset between matches stores exactly its list and leaves the rest alone.
TEST(Nollaus, StoresItsListAndLeavesTheRestAlone) {
  alkutila();
  mox = 7;
  voitot = 4;
  blop = 9;
  hypynpituus = 11;
  hypyt = 3;
  kpeli = 0;
  mmo = 2;
  kieli = 10;
  eilataus = 100;
  onkohiiri = 1;
  vilphyp = 5;
  sulhyp = 6;
  pmoodi = 20;
  aklui = 1;
  nok = 12;
  pelikert = 1000;
  poisvilppusta = 100;
  onko = 10;
  rpp = {1, 2, 3, 4};
  nls = 3;
  kuinkauan = 99;
  pig = pig2 = 350;
  kauem = pasu = ex = ey = er = p = o = x3 = y3 = siemen = vaara = 8;
  vri.fill(8);
  sm.fill(8);
  r = 3.5;
  val1 = val2 = eta1 = eta2 = 2.5L;
  xaa = yaa = xbb = ybb = 8;
  g = t = j = k = 8;
  zeta = 8;
  pv1.fill(8);
  pv2.fill(8);
  ii = pn = pn2 = n = n2 = k1 = k2 = 8;
  ek = ep = laskur = etark = 8;
  sul = vil = 8;
  s1 = s2 = 8;
  x.fill(8);
  y.fill(8);
  x2.fill(8);
  y2.fill(8);
  b = e = 8;

  nollaus();

  for (int v : {nls, pig, pig2, kauem, pasu,   ex,    ey,  er,  p,    o,  x3, y3,  siemen, vaara,
                xaa, yaa, xbb,  ybb,   g,      t,     j,   k,   zeta, ii, pn, pn2, n,      n2,
                k1,  k2,  ek,   ep,    laskur, etark, sul, vil, s1,   s2, b,  e})
    EXPECT_EQ(v, 0);
  EXPECT_EQ(kuinkauan, 17);
  EXPECT_EQ(r, 0.0);
  EXPECT_EQ(val1 + val2 + eta1 + eta2, 0.0L);
  for (const auto* a : {&x, &y, &x2, &y2, &pv1})
    EXPECT_TRUE(std::all_of(a->begin(), a->end(), [](int v) { return v == 0; }));
  EXPECT_TRUE(std::all_of(vri.begin(), vri.end(), [](int v) { return v == 0; }));
  EXPECT_TRUE(std::all_of(sm.begin(), sm.end(), [](int v) { return v == 0; }));

  // Left alone.
  EXPECT_TRUE(std::all_of(pv2.begin(), pv2.end(), [](int v) { return v == 8; }));
  const std::vector<int> kept = {mox,    voitot, blop,     hypynpituus, hypyt,         kpeli,
                                 mmo,    kieli,  eilataus, onkohiiri,   vilphyp,       sulhyp,
                                 pmoodi, aklui,  nok,      pelikert,    poisvilppusta, onko};
  EXPECT_EQ(kept,
            (std::vector<int>{7, 4, 9, 11, 3, 0, 2, 10, 100, 1, 5, 6, 20, 1, 12, 1000, 100, 10}));
  EXPECT_EQ(rpp, (std::array<int, 4>{1, 2, 3, 4}));
}

}  // namespace
}  // namespace vilppu
