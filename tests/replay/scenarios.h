// Scripted runs of the whole program, recorded on the headless host: the committed
// replays are made from them, and the tests record them afresh.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "game/game.h"
#include "platform/headless/headless.h"
#include "platform/pc.h"
#include "replay/format.h"
#include "replay/player.h"
#include "replay/recorder.h"

namespace vilppu::replays {

namespace key {
constexpr std::uint16_t space = 0x3920, enter = 0x1C0D, esc = 0x011B, tab = 0x0F09;
constexpr std::uint16_t up = 0x4800, down = 0x5000, left = 0x4B00, right = 0x4D00;
constexpr std::uint16_t w = 0x1177, x = 0x2D78, a = 0x1E61, d = 0x2064;
constexpr std::uint16_t i = 0x1769, k = 0x256B, j = 0x246A, l = 0x266C, u = 0x1675;
constexpr std::uint16_t q = 0x1071;
}  // namespace key

// A scripted run: keys at virtual times, and a Space every `click_ms` in the clicking
// spans, which takes the program past every "press a key" screen.
struct Scenario {
  std::string name;
  std::string about;
  std::vector<std::pair<std::int64_t, std::uint16_t>> keys;
  std::vector<std::pair<std::int64_t, std::int64_t>> clicking;  // [from, to) with clicks
  std::int64_t click_ms = 400;
  std::int64_t start_wall_seconds = 1'700'000'000;
  bool mouse_present = true;
  std::vector<std::tuple<std::int64_t, int, int, int>> mouse;  // t, x, y, buttons
  std::int64_t quit_at = -1;                                   // the close button
  std::string settings;  // the settings file's bytes at the start (none when empty)
  std::function<void(dos::HeadlessHost&)> watch;  // at every wait (tracing)
};

// The menu's keys from its first row: to row `row` and Enter (rows 1-12).
inline void menu_to(Scenario& s, std::int64_t& t, int from_row, int row) {
  while (from_row < row) {
    s.keys.emplace_back(t += 60, key::down);
    ++from_row;
  }
  while (from_row > row) {
    s.keys.emplace_back(t += 60, key::up);
    --from_row;
  }
}

// The start-up screens without a picture file: the warning and the story, a key each;
// the menu is up from 200 ms.
inline Scenario starting(std::string name, std::string about) {
  Scenario s;
  s.name = std::move(name);
  s.about = std::move(about);
  s.keys = {{100, key::space}, {200, key::space}};
  return s;
}

// The scripted runs that the committed replays hold (see tests/replay/data/README).
inline std::vector<Scenario> all() {
  std::vector<Scenario> out;
  {
    // Two players in obstacle mode to two wins: steering, jumps of both worms, the
    // round ends and the winner's screen, then Esc in the menu and the exit screens.
    Scenario s = starting("two_players_obstacles", "two players, obstacles, jumps, two wins, exit");
    std::int64_t t = 400;
    menu_to(s, t, 1, 5);
    s.keys.emplace_back(t += 60, key::right);  // two wins
    menu_to(s, t, 5, 9);
    s.keys.emplace_back(t += 60, key::enter);
    for (std::int64_t round = 0; round < 3; ++round) {
      const std::int64_t r0 = 5000 + round * 6000;
      s.keys.insert(s.keys.end(), {{r0 + 300, key::right},
                                   {r0 + 500, key::d},
                                   {r0 + 900, key::enter},
                                   {r0 + 1100, key::tab},
                                   {r0 + 1500, key::down},
                                   {r0 + 1700, key::x},
                                   {r0 + 2300, key::left},
                                   {r0 + 2400, key::a}});
    }
    s.clicking = {{3000, 26000}};
    s.keys.emplace_back(27000, key::esc);
    s.keys.emplace_back(28000, key::esc);  // in case a key wait took the first
    out.push_back(std::move(s));
  }
  {
    // One player in conquer mode: the computer steers Sulo; the match is left by Esc
    // during a round, the game by Esc in the menu.
    Scenario s = starting("one_player_conquer", "one player, conquer zones, Esc in a round");
    std::int64_t t = 400;
    s.keys.emplace_back(t += 60, key::right);  // conquer mode
    menu_to(s, t, 1, 2);
    s.keys.emplace_back(t += 60, key::right);  // one player
    menu_to(s, t, 2, 5);
    s.keys.emplace_back(t += 60, key::right);  // two wins
    s.keys.emplace_back(t += 60, key::right);  // three wins
    menu_to(s, t, 5, 9);
    s.keys.emplace_back(t += 60, key::enter);
    for (std::int64_t round = 0; round < 2; ++round) {
      const std::int64_t r0 = 5000 + round * 6000;
      s.keys.insert(s.keys.end(), {{r0 + 200, key::right},
                                   {r0 + 1400, key::down},
                                   {r0 + 2600, key::left},
                                   {r0 + 3800, key::up},
                                   {r0 + 5000, key::right}});
    }
    s.clicking = {{3000, 15000}};
    s.keys.emplace_back(16000, key::esc);  // leaves the match during its third round
    s.keys.emplace_back(17000, key::esc);  // leaves the game
    s.start_wall_seconds = 1'712'345'678;
    out.push_back(std::move(s));
  }
  {
    // The key setup: new keys for both worms, a match with them in Finnish, and the
    // window's close button during a round.
    Scenario s = starting("key_setup_quit", "key setup, Finnish, close button during a round");
    std::int64_t t = 400;
    menu_to(s, t, 1, 11);
    s.keys.emplace_back(t += 60, key::enter);
    for (std::uint16_t k :
         {key::i, key::k, key::j, key::l, key::u, key::w, key::x, key::a, key::d, key::q})
      s.keys.emplace_back(t += 100, k);
    t += 400;
    // The menu is back with the key setup's row selected.
    menu_to(s, t, 11, 10);
    s.keys.emplace_back(t += 60, key::enter);  // Finnish
    menu_to(s, t, 10, 9);
    s.keys.emplace_back(t += 60, key::enter);
    const std::int64_t r0 = t + 3500;
    s.keys.insert(s.keys.end(), {{r0 + 300, key::l},
                                 {r0 + 800, key::u},
                                 {r0 + 1200, key::k},
                                 {r0 + 1500, key::q},
                                 {r0 + 1700, key::d}});
    s.clicking = {{t + 1000, r0 + 2500}};
    s.quit_at = r0 + 2500;
    s.mouse_present = false;
    out.push_back(std::move(s));
  }
  {
    // The mouse in the menu: the pointer moved over the start row and clicked; a plain
    // run to the first round end and Esc back to the menu and out.
    Scenario s = starting("mouse_menu", "mouse in the menu, one round, exit");
    s.mouse = {{500, 100, 50, 0}, {700, 300, 112, 0}, {800, 300, 112, 1}, {900, 300, 112, 0}};
    s.clicking = {{3000, 9000}};
    s.keys.emplace_back(10000, key::esc);
    s.keys.emplace_back(11000, key::esc);
    out.push_back(std::move(s));
  }
  {
    // One player on an open field: Vilppu circles, the computer goes for the bonus
    // targets and eats them (Sulo grows), until a worm crashes.
    Scenario s = starting("bonus_targets", "one player, no obstacles, bonus targets eaten");
    s.settings = std::string{10, 1, 0, 25, 10, 0, 1, 20} +
                 "\n18432 20480 19200 19712 7181 4471 11640 7777 8292 3849";
    std::int64_t t = 400;
    menu_to(s, t, 1, 9);
    s.keys.emplace_back(t += 60, key::enter);
    const std::uint16_t circle[] = {key::left, key::up, key::right, key::down};
    for (int i = 0; i < 40; ++i) s.keys.emplace_back(4200 + i * 1500, circle[i % 4]);
    s.clicking = {{3000, 66000}};
    s.keys.emplace_back(67000, key::esc);
    s.keys.emplace_back(68000, key::esc);
    out.push_back(std::move(s));
  }
  {
    // A settings file that asks for 40 wins: the match ends at its first step with the
    // emergency exit and status 1.
    Scenario s = starting("emergency_exit", "settings file with 40 wins, emergency exit");
    s.settings = std::string{10, 40, 2, 25, 10, 1, 1, 20} +
                 "\n18432 20480 19200 19712 7181 4471 11640 7777 8292 3849";
    std::int64_t t = 400;
    menu_to(s, t, 1, 9);
    s.keys.emplace_back(t += 60, key::enter);
    out.push_back(std::move(s));
  }
  return out;
}

// A match begun from the menu and left by Esc at once, `matches` times over: each costs
// the checker a set-up of the field and little else, the cheapest way to make it work.
inline Scenario begun_and_left(int matches) {
  Scenario s = starting("begun_and_left", "matches begun and left at once");
  std::int64_t t = 100;
  for (int i = 0; i < matches; ++i) {
    // The menu comes back with its first row selected. Esc during the pause at the tenth
    // step, after the start's words, the set-up and its pause: read at the next step, before
    // a worm that stands in a block crashes.
    t += 300;
    menu_to(s, t, 1, 9);
    s.keys.emplace_back(t += 60, key::enter);
    s.keys.emplace_back(t += 4000, key::esc);
  }
  s.keys.emplace_back(t += 1000, key::esc);  // from the menu: the exit screens
  s.mouse_present = false;
  s.clicking = {{t + 500, t + 4000}};
  return s;
}

// Runs the scenario with a recorder attached; the current folder is the game's.
inline replay::Recording record(const Scenario& s, dos::HeadlessHost& host) {
  alkutila();
  std::remove(replay::settings_file);  // what an earlier run in the folder left
  if (!s.settings.empty()) {
    std::FILE* f = std::fopen(replay::settings_file, "wb");
    std::fwrite(s.settings.data(), 1, s.settings.size(), f);
    std::fclose(f);
  }
  for (const auto& [t, code] : s.keys) host.key_at(t, code);
  for (const auto& [t, x, y, b] : s.mouse) host.mouse_at(t, x, y, b);
  if (s.quit_at >= 0) host.quit_at(s.quit_at);
  for (const auto& [from, to] : s.clicking)
    for (std::int64_t t = from; t < to; t += s.click_ms) host.key_at(t, key::space);
  host.on_wait([&] {
    if (s.watch) s.watch(host);
  });
  replay::Recorder recorder(s.mouse_present);
  const replay::QuietStdout quiet;
  const int status = dos::run(
      host,
      [&] {
        recorder.attach();
        peli();
      },
      s.mouse_present);
  host.on_wait({});
  return recorder.finish(status);
}

}  // namespace vilppu::replays
