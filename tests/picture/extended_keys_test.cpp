// The whole program answered with arrows and function keys: every screen that waits for
// a key (the story, the title, the round end, the winner, the two exit pictures) waits for
// a key of its own, whatever key ended the screen before it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "datfile.h"
#include "game/game.h"
#include "picture_files.h"
#include "platform/headless/headless.h"
#include "platform/machine.h"

namespace {

constexpr std::uint16_t up_key = 0x4800;
constexpr std::uint16_t down_key = 0x5000;
constexpr std::uint16_t left_key = 0x4B00;
constexpr std::uint16_t right_key = 0x4D00;
constexpr std::uint16_t f1_key = 0x3B00;
constexpr std::uint16_t enter_key = 0x1C0D;
constexpr std::uint16_t esc_key = 0x011B;

// One screen that the program waited on, and how long it stayed before its key came.
struct Waited {
  dos::VideoMode mode;
  std::vector<std::uint8_t> pixels;  // mode 13h screens
  std::string row_1;                 // text screens
  std::int64_t from_ms = 0;
};

struct Played {
  int status = -1;
  std::vector<Waited> screens;
  std::int64_t round_end_key_ms = -1;
  std::int64_t winner_shown_ms = -1;
};

std::vector<std::uint8_t> mode13h_pixels(const dos::HeadlessHost& host) {
  std::vector<std::uint8_t> screen(320 * 200);
  for (int py = 0; py < 200; ++py)
    for (int px = 0; px < 320; ++px)
      screen[static_cast<std::size_t>(py * 320 + px)] =
          static_cast<std::uint8_t>(host.pixel(px, py));
  return screen;
}

// Plays one match of one round (Sulo runs into the bottom border) and leaves. Every key
// that answers a key wait outside the menu is `key`; `key_delay_ms` after the screen has
// come up. The menu gets its own keys: up four times and Enter, then Esc.
Played play(std::uint16_t key) {
  constexpr std::int64_t key_delay_ms = 300;
  vilppu::alkutila();
  dos::HeadlessHost host;
  Played run;
  bool start_sent = false, played = false, leave_sent = false, placed = false;
  auto answer = [&](dos::VideoMode mode) {
    Waited w{mode, {}, {}, host.now_ms()};
    if (mode == dos::VideoMode::mode13h) w.pixels = mode13h_pixels(host);
    if (mode == dos::VideoMode::text) w.row_1 = host.text_row(1);
    run.screens.push_back(std::move(w));
    host.key_after(key_delay_ms, key);
  };
  host.on_wait([&] {
    if (!host.script_empty()) return;
    const dos::VideoMode mode = host.mode();
    if (mode == dos::VideoMode::text) {
      const bool menu = host.text_row(15).find("Start the game!") != std::string::npos;
      if (!played) vilppu::blop = 0;  // a bare field, so that the round goes as placed
      if (menu && !played && !start_sent) {
        for (int i = 0; i < 4; ++i) host.key_after(10 + 10 * i, up_key);
        host.key_after(50, enter_key);
        start_sent = true;
      } else if (menu && played && !leave_sent) {
        host.key_after(10, esc_key);
        leave_sent = true;
      } else if (!menu && !start_sent) {
        answer(mode);  // the story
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
      if (e >= 11 && run.round_end_key_ms < 0) {
        run.round_end_key_ms = host.now_ms();
        answer(mode);  // the round-end message
      }
      return;
    }
    if (played && run.winner_shown_ms < 0) run.winner_shown_ms = host.now_ms();
    answer(mode);
  });
  run.status = dos::run(
      host, [] { vilppu::peli(); }, false);
  return run;
}

TEST(ExtendedKeys, EveryKeyWaitOfTheProgramWaitsForAWholeKeyOfItsOwn) {
  picture_test::WorkFolder folder;
  std::filesystem::copy_file(VILPPU_SHIPPED_DAT, folder.path() / "vilppu.dat");
  std::filesystem::copy_file(VILPPU_SHIPPED_STORY, folder.path() / "tarina.dat");
  const auto pictures = vilppudat::unpack(VILPPU_SHIPPED_DAT);

  for (const std::uint16_t key : {up_key, down_key, left_key, right_key, f1_key}) {
    SCOPED_TRACE(testing::Message() << "key 0x" << std::hex << key);
    const Played run = play(key);
    EXPECT_EQ(run.status, 0);
    // The story, the title, the round end, Vilppu's win and the two exit pictures.
    ASSERT_EQ(run.screens.size(), 6u);
    EXPECT_EQ(run.screens[0].mode, dos::VideoMode::text);
    EXPECT_EQ(run.screens[1].pixels, pictures[0].pixels) << "the title";
    EXPECT_EQ(run.screens[2].mode, dos::VideoMode::graphics) << "the round end";
    EXPECT_EQ(run.screens[3].pixels, pictures[2].pixels) << "Vilppu's win";
    EXPECT_EQ(run.screens[4].pixels, pictures[3].pixels) << "the first exit picture";
    EXPECT_EQ(run.screens[5].pixels, pictures[4].pixels) << "the second exit picture";
    // Each screen stood until the key sent to it: the next one came no sooner.
    for (std::size_t i = 1; i < run.screens.size(); ++i)
      EXPECT_GE(run.screens[i].from_ms - run.screens[i - 1].from_ms, 300) << "screen " << i;
    // The winner's picture came after the round end's key and its half-second pause.
    EXPECT_GE(run.winner_shown_ms - run.round_end_key_ms, 300 + 500);
  }
}

}  // namespace
