// A whole-program fixture: runs the game from its start-up on the headless host, in an
// empty folder (no settings, picture or story file), starts a game from the menu and
// lets a test place the worms at every round start and watch the rounds end.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/game.h"
#include "platform/headless/headless.h"
#include "platform/headless/work_folder.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace vilppu::testing {

constexpr std::uint16_t space_key = 0x3920;
constexpr std::uint16_t up_key = 0x4800;
constexpr std::uint16_t enter_key = 0x1C0D;
constexpr std::uint16_t esc_key = 0x011B;

// Thrown from the wait hook to end a run.
struct Stop {};

struct Worm {
  int x_px, y_px, suunta;
};

// What the fixture saw of one round.
struct Round {
  std::int64_t first_step_ms = -1;
  int pelikert_at_end = 0;
  int e_at_end = 0, nok_at_end = 0;
  int vil_after = -1, sul_after = -1;  // at the round-end pause
  int pig_at_end = 0, pig2_at_end = 0;
  std::vector<std::uint8_t> message;  // colour-15 mask of the message area at the pause
  std::int64_t start_tone_ms = -1;    // when the 8000 Hz start signal was heard
  bool bar_drawn_at_tone = false;     // the status line was on the screen by then
  struct Step {
    int laskur, pelikert;
    std::int64_t t_ms;
  };
  std::vector<Step> steps;
};

// The message area: the round-end texts stand at (300, 200), 8 pixels a character.
constexpr int message_left = 300, message_top = 200, message_width = 8 * 16, message_height = 8;

inline std::vector<std::uint8_t> message_mask(const std::function<int(int, int)>& pixel) {
  std::vector<std::uint8_t> mask;
  for (int py = message_top; py < message_top + message_height; ++py)
    for (int px = message_left; px < message_left + message_width; ++px)
      mask.push_back(pixel(px, py) == 15);
  return mask;
}

// The mask of a text drawn alone as the round end draws it.
inline std::vector<std::uint8_t> expected_message(const char* text) {
  dos::HeadlessHost host;
  std::vector<std::uint8_t> mask;
  dos::run(host, [&] {
    int driver = 0, mode = 2;
    dos::initgraph(&driver, &mode, "");
    dos::settextjustify(0, 2);
    dos::setcolor(15);
    dos::outtextxy(message_left, message_top, text);
    mask = message_mask([](int px, int py) { return dos::getpixel(px, py); });
  });
  return mask;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_run();
    folder_.emplace();
  }

  void TearDown() override { folder_.reset(); }

  // Settings put in place while the program is in text mode before its first game, as if
  // the settings file had held them. Runs after the defaults have been loaded.
  std::function<void()> settings;
  // The worms of round `round` (from 1); without it the arena's start positions stand.
  std::function<bool(int round, Worm& vilppu, Worm& sulo)> worms;
  // Called once per round just before its first step, after the worms are placed.
  std::function<void(int round)> at_round_start;
  // Called at every wait or poll during the steps of a round.
  std::function<void(int round)> during_round;
  // Called at every wait while the title picture is up, before a match; the run's
  // scripted keys do not include the key that ends the title.
  std::function<void()> at_title;
  // End the run once a match has ended and the menu is back (default), or at the start
  // of this round.
  int stop_at_round = 0;
  bool stop_after_match = true;
  // Whether the machine has a mouse driver that answers the reset.
  bool mouse_present = true;

  std::vector<Round> rounds;
  int winner_screens = 0;
  bool winner_screen_black = true;
  bool winner_saw_scores_reset = true;
  std::vector<std::string> text_rows_seen;

  // Forgets what earlier runs saw and puts the game state back to program start, for a
  // test that runs the program more than once.
  void fresh_run() {
    alkutila();
    host_ = std::make_unique<dos::HeadlessHost>();
    rounds.clear();
    winner_screens = 0;
    winner_screen_black = true;
    winner_saw_scores_reset = true;
    text_rows_seen.clear();
    mouse_present = true;
    game_started_ = in_match_ = round_open_ = round_over_ = paused_ = winner_waiting_ = false;
  }

  dos::HeadlessHost& host() { return *host_; }

  // Types the menu's way into a game: the selection up from row 1 to "start the game"
  // (row 9), then Enter.
  void start_game_keys(std::int64_t after_ms) {
    for (int i = 0; i < 4; ++i) host_->key_after(after_ms + 10 * i, up_key);
    host_->key_after(after_ms + 40, enter_key);
  }

  // Runs the program: a key for the missing-picture warning (unless the folder holds a
  // picture file), a key for the story, then a game. Returns the exit status, or -2 when
  // the fixture stopped the run.
  int run_program() {
    if (!std::filesystem::exists("vilppu.dat")) host_->key_at(100, space_key);
    host_->key_at(200, space_key);
    start_game_keys(300);
    host_->on_wait([this] { watch(); });
    try {
      return dos::run(
          *host_, [] { peli(); }, mouse_present);
    } catch (const Stop&) {
      return -2;
    }
  }

  std::unique_ptr<dos::HeadlessHost> host_;

 private:
  static bool ring_fresh() { return n == 1 && pn == 2 && x[2] == filler && x2[2] == filler; }
  static bool rings_cleared() { return x[2] == 0 && y[2] == 0 && x2[2] == 0 && y2[2] == 0; }

  void watch() {
    const dos::VideoMode mode = host_->mode();
    if (mode == dos::VideoMode::text) {
      if (!game_started_ && settings) settings();
      round_open_ = false;
      if (in_match_) {
        in_match_ = false;
        if (stop_after_match && winner_screens > 0) throw Stop{};
      }
      if (text_rows_seen.empty() || text_rows_seen.back() != host_->text_row(1))
        text_rows_seen.push_back(host_->text_row(1));
      return;
    }
    if (mode == dos::VideoMode::mode13h) {
      if (!in_match_) {
        if (!game_started_ && at_title) at_title();
        return;
      }
      if (!winner_waiting_) {
        winner_waiting_ = true;
        ++winner_screens;
        for (int py = 0; py < 200; ++py)
          for (int px = 0; px < 320; ++px) winner_screen_black &= host_->pixel(px, py) == 0;
        for (std::uint8_t v : dos::screen().dac) winner_screen_black &= v == 0;
        winner_saw_scores_reset &= vil == 0 && sul == 0;
        host_->key_after(0, space_key);
      }
      return;
    }

    // Graphics: a match is on.
    game_started_ = true;
    in_match_ = true;
    winner_waiting_ = false;
    if (ring_fresh()) {
      if (!round_open_) {
        round_open_ = true;
        round_over_ = false;
        paused_ = false;
        rounds.emplace_back();
        const int round = static_cast<int>(rounds.size());
        if (round == stop_at_round) throw Stop{};
        Worm v{x[n], y[n], s1}, s{x2[n2], y2[n2], s2};
        if (worms && worms(round, v, s)) {
          x[n] = v.x_px;
          y[n] = v.y_px;
          s1 = v.suunta;
          x2[n2] = s.x_px;
          y2[n2] = s.y_px;
          s2 = s.suunta;
        }
        if (at_round_start) at_round_start(round);
      }
      Round& now = rounds.back();
      if (dos::speaker_hz() == 8000 && now.start_tone_ms < 0) {
        now.start_tone_ms = host_->now_ms();
        now.bar_drawn_at_tone = host_->pixel(0, 0) == 9 && host_->pixel(639, 9) == 9;
      }
      return;
    }
    if (!round_open_) return;
    Round& now = rounds.back();
    const int round = static_cast<int>(rounds.size());

    if (rings_cleared()) {
      // The pause after the round-end key: the message is on the screen.
      if (!paused_) {
        paused_ = true;
        round_open_ = false;
        now.vil_after = vil;
        now.sul_after = sul;
        now.message = message_mask([this](int px, int py) { return host_->pixel(px, py); });
      }
      return;
    }

    if (now.first_step_ms < 0) now.first_step_ms = host_->now_ms();
    if (now.steps.empty() || now.steps.back().laskur != laskur)
      now.steps.push_back({laskur, pelikert, host_->now_ms()});
    if (!round_over_ && (e == 50 || ((e >= 11 || nok >= 12) && pelikert > 10))) {
      round_over_ = true;
      now.pelikert_at_end = pelikert;
      now.e_at_end = e;
      now.nok_at_end = nok;
      now.pig_at_end = pig;
      now.pig2_at_end = pig2;
      host_->key_after(0, space_key);  // for the round-end key wait
      return;
    }
    if (!round_over_ && during_round) during_round(round);
  }

  std::optional<dos::WorkFolder> folder_;
  bool game_started_ = false;
  bool in_match_ = false;
  bool round_open_ = false;
  bool round_over_ = false;
  bool paused_ = false;
  bool winner_waiting_ = false;
};

}  // namespace vilppu::testing
