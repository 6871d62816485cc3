// The end of a round and of a match: the crash message and the point, the round-end key
// wait and pause, and the winner's picture with its own palette and key wait, both on
// their own and in a whole program that has a picture file.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "codec.h"
#include "game/game.h"
#include "game/globals.h"
#include "platform/headless/headless.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "tests/arena/graphics_fixture.h"
#include "tests/game/program.h"
#include "tests/picture/picture_files.h"

namespace vilppu {
namespace {

constexpr std::uint16_t space_key = 0x3920;

class RoundEnd : public GraphicsTest {};

struct CrashCase {
  int e_in, nok_in, kieli_value;
  const char* text;  // "" when nothing is written
  int vil_gain, sul_gain;
  int e_out, nok_out;
};

TEST_F(RoundEnd, TheMessageThePointAndTheCrashStatesLeftBehind) {
  const CrashCase cases[] = {
      {50, 50, 20, "Double crash!", 0, 0, 0, 0},
      {50, 50, 10, "Tuplamunaus!", 0, 0, 0, 0},
      {50, 50, 30, "", 0, 0, 0, 0},  // a damaged language setting: no message at all
      {11, 0, 20, "Sulo crashed", 1, 0, 11, 0},
      {11, 0, 10, "Sulo munasi", 1, 0, 11, 0},
      {11, 0, 30, "Sulo crashed", 1, 0, 11, 0},
      {0, 12, 20, "Vilppu crashed", 0, 1, 0, 12},
      {0, 12, 10, "Vilppu munasi", 0, 1, 0, 12},
      {0, 12, 30, "Vilppu crashed", 0, 1, 0, 12},
  };
  for (const CrashCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.kieli_value) + " " + c.text);
    const std::vector<std::uint8_t> expected = testing::expected_message(c.text);
    alkutila();
    play([&] {
      e = c.e_in;
      nok = c.nok_in;
      kieli = c.kieli_value;
      vil = 2;
      sul = 3;
      x.fill(123);
      y.fill(45);
      x2.fill(67);
      y2.fill(89);
      pv1.fill(10);
      pv2.fill(12);
      dos::input_code(space_key);  // pressed during the last steps of the round
      const std::int64_t t0 = host_.now_ms();
      heippa();
      // The waiting key ends the wait at once; the pause follows all the same.
      EXPECT_EQ(host_.now_ms() - t0, 500);
      EXPECT_EQ(host_.mode(), dos::VideoMode::graphics);
      EXPECT_EQ(testing::message_mask([](int px, int py) { return dos::getpixel(px, py); }),
                expected);
      EXPECT_EQ(vil, 2 + c.vil_gain);
      EXPECT_EQ(sul, 3 + c.sul_gain);
      EXPECT_EQ(e, c.e_out);
      EXPECT_EQ(nok, c.nok_out);
      int left = 0;
      for (std::size_t i = 0; i < x.size(); ++i)
        left += x[i] != 0 || y[i] != 0 || x2[i] != 0 || y2[i] != 0 || pv1[i] != 0;
      EXPECT_EQ(left, 0);
      EXPECT_EQ(pv2[0], 12);  // Sulo's colours under the body are left alone
      EXPECT_EQ(pv2[2999], 12);
    });
  }
}

TEST_F(RoundEnd, TheMessageStaysUpUntilAKeyThenHalfASecond) {
  const std::vector<std::uint8_t> expected = testing::expected_message("Sulo crashed");
  play([&] {
    e = 11;
    kieli = 20;
    dos::setfillstyle(1, 3);
    dos::bar(280, 190, 460, 220);  // the field under the message is not cleared
    std::vector<std::uint8_t> shown;
    int vil_while_waiting = -1;
    host_.key_at(3000, space_key);
    host_.on_wait([&] {
      if (shown.empty() && host_.now_ms() < 3000) {
        shown = testing::message_mask([this](int px, int py) { return host_.pixel(px, py); });
        vil_while_waiting = vil;
      }
    });
    heippa();
    EXPECT_EQ(host_.now_ms(), 3500);
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(vil_while_waiting, 1);  // the point is given before the wait
    EXPECT_EQ(dos::getpixel(281, 191), 3);
    EXPECT_EQ(dos::getpixel(459, 219), 3);
  });
}

// ---------------------------------------------------------------------------------------
// The winner's picture.

// A picture whose palette entries all differ from each other and from the other winner's.
void fill_picture(OmaKuva& kuva, int seed) {
  for (int i = 0; i < 256; ++i) {
    kuva.pal[i][0] = static_cast<std::uint8_t>((i + seed) % 64);
    kuva.pal[i][1] = static_cast<std::uint8_t>((i / 64 + 4 * seed) % 64);
    kuva.pal[i][2] = static_cast<std::uint8_t>((63 - i % 64 + seed) % 64);
  }
  kuva.xres = 320;
  kuva.yres = 200;
  kuva.koko = 64000;
  kuva.kuva_size = 64000;
  kuva.kuva = std::make_unique<std::uint8_t[]>(64000);
  for (int i = 0; i < 64000; ++i) kuva.kuva[i] = static_cast<std::uint8_t>((i * 7 + seed) % 256);
}

struct WinnerSeen {
  bool seen = false;
  std::vector<std::uint8_t> pixels, dac;
  int vil = -1, sul = -1;
  std::int64_t t_ms = -1;
};

// What the 256-colour screen shows while the winner's key is awaited; answers the wait.
void watch_winner(dos::HeadlessHost& host, WinnerSeen& seen) {
  if (host.mode() != dos::VideoMode::mode13h || seen.seen) return;
  const dos::ScreenView view = dos::screen();
  seen.seen = true;
  seen.pixels.assign(view.pixels.begin(), view.pixels.end());
  seen.dac.assign(view.dac.begin(), view.dac.end());
  seen.vil = vil;
  seen.sul = sul;
  seen.t_ms = host.now_ms();
  host.key_after(0, space_key);
}

std::vector<std::uint8_t> palette_bytes(const OmaKuva& kuva) {
  return {&kuva.pal[0][0], &kuva.pal[0][0] + 256 * 3};
}

struct WinnerCase {
  bool vilppu_won;
  int eilataus_value;
};

TEST_F(RoundEnd, TheWinnersPictureWithAllItsColoursThenTextMode) {
  const WinnerCase cases[] = {{true, 0}, {false, 0}, {true, 100}, {false, 100}};
  for (const WinnerCase& c : cases) {
    SCOPED_TRACE(std::string(c.vilppu_won ? "Vilppu" : "Sulo") + " " +
                 std::to_string(c.eilataus_value));
    alkutila();
    WinnerSeen seen;
    dos::HeadlessHost host;
    dos::run(host, [&] {
      int driver = 0, mode = 2;
      dos::initgraph(&driver, &mode, "");
      fill_picture(vilpvoi, 1);
      fill_picture(sulvoi, 2);
      eilataus = c.eilataus_value;
      vil = c.vilppu_won ? 3 : 1;
      sul = c.vilppu_won ? 2 : 3;
      voitot = 3;
      host.on_wait([&] { watch_winner(host, seen); });
      c.vilppu_won ? vilppup() : sulop();
      EXPECT_EQ(host.mode(), dos::VideoMode::text);
    });
    ASSERT_TRUE(seen.seen) << "no key was awaited on the 256-colour screen";
    const OmaKuva& winner = c.vilppu_won ? vilpvoi : sulvoi;
    EXPECT_EQ(seen.dac, palette_bytes(winner));
    if (c.eilataus_value == 100) {
      EXPECT_EQ(seen.pixels, std::vector<std::uint8_t>(64000, 0));
    } else {
      EXPECT_EQ(seen.pixels,
                std::vector<std::uint8_t>(winner.kuva.get(), winner.kuva.get() + 64000));
    }
    // The reset came before the key wait.
    EXPECT_EQ(seen.vil, 0);
    EXPECT_EQ(seen.sul, 0);
    EXPECT_EQ(aklui, 1);
    EXPECT_TRUE(host.script_empty());
  }
}

// A whole program with a picture file: one win takes the match, and the winner's own
// picture is shown after the round-end key.
class MatchWithPictures : public ::testing::Test {
 protected:
  void SetUp() override { alkutila(); }

  static vilppudat::Picture picture(int number) {
    vilppudat::Picture p;
    for (int i = 0; i < 256; ++i) {
      p.palette[i] = {static_cast<std::uint8_t>((i + number) % 64),
                      static_cast<std::uint8_t>((i / 4 + 8 * number) % 64),
                      static_cast<std::uint8_t>((i * 3) % 64)};
    }
    p.pixels.resize(320 * 200);
    for (int py = 0; py < 200; ++py) {
      for (int px = 0; px < 320; ++px)
        p.pixels[py * 320 + px] =
            static_cast<std::uint8_t>((px / 10 + py / 10 * 3 + 40 * number) % 256);
    }
    return p;
  }

  picture_test::WorkFolder folder_;
};

TEST_F(MatchWithPictures, TheWinnersPictureFollowsTheRoundEndKey) {
  std::vector<vilppudat::Picture> pictures;
  for (int i = 1; i <= vilppudat::pictures_per_file; ++i) pictures.push_back(picture(i));
  const std::vector<std::uint8_t> file = vilppudat::encode_file(pictures);
  picture_test::write_bytes("vilppu.dat", std::string(file.begin(), file.end()));

  for (const bool vilppu_wins : {true, false}) {
    SCOPED_TRACE(vilppu_wins ? "Vilppu wins" : "Sulo wins");
    alkutila();
    dos::HeadlessHost host;
    bool in_game = false, placed = false, answered_round = false;
    std::int64_t round_key_ms = -1;
    int vil_at_round_end = -1, sul_at_round_end = -1;
    WinnerSeen seen;
    // A key for the story, one for the title picture, then the menu's way into a game.
    host.key_at(100, space_key);
    host.key_at(200, space_key);
    for (int i = 0; i < 4; ++i) host.key_at(300 + 10 * i, testing::up_key);
    host.key_at(340, testing::enter_key);
    host.on_wait([&] {
      switch (host.mode()) {
        case dos::VideoMode::text:
          if (!in_game) blop = 0;
          if (seen.seen) throw testing::Stop{};
          return;
        case dos::VideoMode::graphics:
          in_game = true;
          if (!placed && n == 1 && pn == 2 && x[2] == filler) {
            // Both head for the bottom wall; the one nearer to it crashes first.
            placed = true;
            x[n] = 100;
            y[n] = vilppu_wins ? 100 : 460;
            x2[n2] = 400;
            y2[n2] = vilppu_wins ? 460 : 100;
          }
          if (placed && !answered_round && x[2] == 0 && x2[2] == 0) {
            answered_round = true;  // the round end's key wait
            round_key_ms = host.now_ms();
            vil_at_round_end = vil;
            sul_at_round_end = sul;
            host.key_after(0, space_key);
          }
          return;
        case dos::VideoMode::mode13h:
          if (in_game) watch_winner(host, seen);
          return;
      }
    });
    int status = 0;
    try {
      status = dos::run(host, [] { peli(); });
    } catch (const testing::Stop&) {
      status = -2;
    }
    EXPECT_EQ(status, -2);
    EXPECT_EQ(eilataus, 0);
    ASSERT_TRUE(answered_round);
    ASSERT_TRUE(seen.seen);
    EXPECT_EQ(vil_at_round_end, vilppu_wins ? 1 : 0);
    EXPECT_EQ(sul_at_round_end, vilppu_wins ? 0 : 1);
    EXPECT_GE(seen.t_ms, round_key_ms + 500);
    // The file holds the title, Sulo's, Vilppu's, the information and the exit picture.
    const vilppudat::Picture& want = pictures[vilppu_wins ? 2 : 1];
    EXPECT_EQ(seen.pixels, want.pixels);
    std::vector<std::uint8_t> want_dac;
    for (const auto& entry : want.palette)
      want_dac.insert(want_dac.end(), entry.begin(), entry.end());
    EXPECT_EQ(seen.dac, want_dac);
  }
}

}  // namespace
}  // namespace vilppu
