// Scripted runs of the whole program, recorded on the headless host: the committed
// replays are made from them, and the tests record them afresh.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "game/game.h"
#include "platform/headless/headless.h"
#include "platform/pc.h"
#include "replay/format.h"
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
  std::function<void(dos::HeadlessHost&)> watch;               // at every wait (tracing)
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

// Runs the scenario with a recorder attached; the current folder is the game's.
inline replay::Recording record(const Scenario& s, dos::HeadlessHost& host) {
  alkutila();
  for (const auto& [t, code] : s.keys) host.key_at(t, code);
  for (const auto& [t, x, y, b] : s.mouse) host.mouse_at(t, x, y, b);
  for (const auto& [from, to] : s.clicking)
    for (std::int64_t t = from; t < to; t += s.click_ms) host.key_at(t, key::space);
  host.on_wait([&] {
    if (s.watch) s.watch(host);
  });
  replay::Recorder recorder(s.mouse_present);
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
