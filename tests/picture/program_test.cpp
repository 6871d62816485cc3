// The whole program on the headless host, from start-up through the title, a match, the
// winner's picture and the exit screens to status 0, with the shipped files and without.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "datfile.h"
#include "game/game.h"
#include "picture_files.h"
#include "platform/headless/headless.h"
#include "platform/machine.h"
#include "platform/machine_state.h"

namespace {

constexpr std::uint16_t space_key = 0x3920;
constexpr std::uint16_t up_key = 0x4800;
constexpr std::uint16_t enter_key = 0x1C0D;
constexpr std::uint16_t esc_key = 0x011B;

struct Played {
  int status = -1;
  std::vector<std::vector<std::uint8_t>> pictures;  // each mode 13h screen a key waited on
  std::vector<std::vector<std::uint8_t>> palettes;  // the DAC at that moment
  std::vector<std::string> text_rows_1_and_3;       // row 1 and row 3 of every text screen seen
  std::string last_row_15;
};

// Plays the program with a script that follows what is on the screen: a key for every
// text screen before the menu, the menu's way into a game, one round in which Sulo runs
// into the bottom border and a key for its end, a key for every picture, and Esc in the
// menu after the match.
Played play() {
  vilppu::alkutila();
  dos::HeadlessHost host;
  Played run;
  bool start_sent = false, played = false, leave_sent = false, placed = false,
       crash_key_sent = false;
  host.on_wait([&] {
    const dos::VideoMode mode = host.mode();
    if (mode == dos::VideoMode::text) {
      const std::string r1 = host.text_row(1), r3 = host.text_row(3);
      if (run.text_rows_1_and_3.empty() || run.text_rows_1_and_3.back() != r1 + r3)
        run.text_rows_1_and_3.push_back(r1 + r3);
      if (!host.script_empty()) return;
      const bool menu = host.text_row(15).find("Start the game!") != std::string::npos;
      if (!played) vilppu::blop = 0;  // a bare field, so that the round goes as placed
      if (menu && !played && !start_sent) {
        for (int i = 0; i < 4; ++i) host.key_after(10 + 10 * i, up_key);
        host.key_after(50, enter_key);
        start_sent = true;
      } else if (menu && played && !leave_sent) {
        host.key_after(10, esc_key);
        leave_sent = true;
      } else if (!menu && !played) {
        host.key_after(10, space_key);
      }
      return;
    }
    if (mode == dos::VideoMode::graphics) {
      played = true;
      using namespace vilppu;
      if (!placed && n == 1 && pn == 2 && x[2] == filler && x2[2] == filler) {
        x[n] = 100, y[n] = 100, s1 = 1;
        x2[n2] = 400, y2[n2] = 460, s2 = 1;
        placed = true;
      }
      // One key for the round end, once Sulo has crashed.
      if (!crash_key_sent && e >= 11) {
        host.key_after(0, space_key);
        crash_key_sent = true;
      }
      return;
    }
    std::vector<std::uint8_t> screen(320 * 200);
    for (int py = 0; py < 200; ++py)
      for (int px = 0; px < 320; ++px)
        screen[static_cast<std::size_t>(py * 320 + px)] =
            static_cast<std::uint8_t>(host.pixel(px, py));
    const auto dac = dos::screen().dac;
    if (run.pictures.empty() || run.pictures.back() != screen) {
      run.pictures.push_back(std::move(screen));
      run.palettes.emplace_back(dac.begin(), dac.end());
    }
    if (host.script_empty()) host.key_after(10, space_key);
  });
  run.status = dos::run(
      host, [] { vilppu::peli(); }, false);
  run.last_row_15 = host.text_row(15);
  return run;
}

bool shows(const std::vector<std::uint8_t>& screen, const vilppudat::Picture& picture) {
  return screen == picture.pixels;
}

bool palette_from(const std::vector<std::uint8_t>& dac, const vilppudat::Picture& picture,
                  int entries) {
  for (int e = 0; e < entries; ++e)
    for (int c = 0; c < 3; ++c)
      if (dac[static_cast<std::size_t>(e * 3 + c)] !=
          picture.palette[static_cast<std::size_t>(e)][static_cast<std::size_t>(c)])
        return false;
  return true;
}

TEST(WholeProgram, WithTheShippedFilesEveryPictureAndTheStoryIsShown) {
  picture_test::WorkFolder folder;
  std::filesystem::copy_file(VILPPU_SHIPPED_DAT, folder.path() / "vilppu.dat");
  std::filesystem::copy_file(VILPPU_SHIPPED_STORY, folder.path() / "tarina.dat");
  const auto pictures = vilppudat::unpack(VILPPU_SHIPPED_DAT);

  const Played run = play();
  EXPECT_EQ(run.status, 0);
  // The title, Vilppu's win (Sulo ran into the border), then the two exit pictures.
  ASSERT_EQ(run.pictures.size(), 4u);
  EXPECT_TRUE(shows(run.pictures[0], pictures[0]));
  EXPECT_TRUE(palette_from(run.palettes[0], pictures[0], 250));
  // The title's last six entries keep the colours of the mode switch.
  const auto& bios = dos::detail::vga_default_dac();
  EXPECT_TRUE(std::equal(bios.begin() + 250 * 3, bios.end(), run.palettes[0].begin() + 250 * 3));
  EXPECT_TRUE(shows(run.pictures[1], pictures[2]));
  EXPECT_TRUE(palette_from(run.palettes[1], pictures[2], 256));
  EXPECT_TRUE(shows(run.pictures[2], pictures[3]));
  EXPECT_TRUE(palette_from(run.palettes[2], pictures[3], 256));
  EXPECT_TRUE(shows(run.pictures[3], pictures[4]));
  EXPECT_TRUE(palette_from(run.palettes[3], pictures[4], 256));

  bool story = false, warning = false;
  for (const auto& rows : run.text_rows_1_and_3) {
    story |= rows.find("Once upon a time") != std::string::npos;
    warning |= rows.find("WARNING") != std::string::npos;
  }
  EXPECT_TRUE(story);
  EXPECT_FALSE(warning);
  EXPECT_NE(run.last_row_15.find("(c) The Vilppu vs. Sulo team"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "vilppu.cfg"));
}

TEST(WholeProgram, WithoutAnyDataFileThePicturesStayBlackAndOnlyTheWinnerWaits) {
  picture_test::WorkFolder folder;
  const Played run = play();
  EXPECT_EQ(run.status, 0);
  // Only the winner's screen waits for a key; it is black in an all-zero palette.
  ASSERT_EQ(run.pictures.size(), 1u);
  EXPECT_EQ(run.pictures[0], std::vector<std::uint8_t>(64000, 0));
  for (std::size_t i = 0; i < 256 * 3; ++i) ASSERT_EQ(run.palettes[0][i], 0) << i;
  bool warning = false;
  for (const auto& rows : run.text_rows_1_and_3)
    warning |= rows.find("WARNING, VILPPU.DAT NOT FOUND!") == 0;
  EXPECT_TRUE(warning);
  EXPECT_NE(run.last_row_15.find("(c) The Vilppu vs. Sulo team"), std::string::npos);
}

}  // namespace
