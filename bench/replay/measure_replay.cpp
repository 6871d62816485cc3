// Records ten minutes of scripted play on the headless host in each mode and prints the
// replay's size per minute, then checks each recording as --verify does and prints how
// many times faster than real time that ran.
//   measure_replay [minutes (default 10)]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/headless/headless.h"
#include "platform/headless/work_folder.h"
#include "replay/player.h"
#include "tests/replay/scenarios.h"

namespace {

using namespace vilppu::replays;

// Matches to 25 wins, the settings from the file: the steering keys of both worms pressed
// as a pair of players would (a turn every 0.6 s each), a jump now and then, and a Space
// every second for the round ends.
Scenario play(const char* name, int mox, int kpeli, int mmo, std::int64_t minutes) {
  Scenario s = starting(name, name);
  s.settings = std::string{static_cast<char>(mox), 25, 4, 25, 10, static_cast<char>(kpeli),
                           static_cast<char>(mmo), 20} +
               "\n18432 20480 19200 19712 7181 4471 11640 7777 8292 3849";
  std::int64_t t = 400;
  menu_to(s, t, 1, 9);
  s.keys.emplace_back(t += 60, key::enter);
  const std::int64_t end = minutes * 60'000;
  const std::uint16_t vilppu[] = {key::right, key::down, key::left, key::up};
  const std::uint16_t sulo[] = {key::d, key::x, key::a, key::w};
  int i = 0;
  for (std::int64_t at = 4000; at < end; at += 300, ++i) {
    if (i % 2 == 0) {
      s.keys.emplace_back(at, i % 40 == 0 ? key::enter : vilppu[(i / 2) % 4]);
    } else if (kpeli == 1) {
      s.keys.emplace_back(at, i % 40 == 1 ? key::tab : sulo[(i / 2) % 4]);
    }
  }
  s.clicking = {{3000, end}};
  s.keys.emplace_back(end, key::esc);
  s.keys.emplace_back(end + 1000, key::esc);
  s.keys.emplace_back(end + 2000, key::esc);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t minutes = argc > 1 ? std::atoll(argv[1]) : 10;
  const Scenario runs[] = {
      play("obstacles, two players, delay 10", 10, 1, 1, minutes),
      play("obstacles, two players, delay 1", 1, 1, 1, minutes),
      play("conquer, one player, delay 10", 10, 0, 2, minutes),
      play("conquer, one player, delay 1", 1, 0, 2, minutes),
  };
  for (const Scenario& s : runs) {
    const dos::WorkFolder folder;
    dos::HeadlessHost host(s.start_wall_seconds);
    host.set_starve_after_ms(24LL * 3600 * 1000);
    const replay::Recording r = record(s, host);
    const std::vector<std::uint8_t> bytes = replay::encode(r);
    int rounds = 0, keys = 0;
    for (const auto& e : r.entries) {
      rounds += e.kind == dos::stream::Kind::check && e.code <= dos::stream::vilppu_crashed;
      keys += e.kind == dos::stream::Kind::key;
    }
    const double played_min = static_cast<double>(r.entries.back().t_ms) / 60'000.0;

    dos::HeadlessHost checker;
    checker.set_starve_after_ms(24LL * 3600 * 1000);
    const auto start = std::chrono::steady_clock::now();
    const replay::Outcome o = replay::play(r, checker);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf(
        "%s: %.1f min, %d rounds, %d keys, %llu queries: %zu bytes, %.1f KB per minute, "
        "%.1f KB per 10 min; checked in %.3f s = %.0f times real time (%s)\n",
        s.name.c_str(), played_min, rounds, keys,
        static_cast<unsigned long long>(r.entries.back().at), bytes.size(),
        static_cast<double>(bytes.size()) / 1000.0 / played_min,
        static_cast<double>(bytes.size()) / 100.0 / played_min, seconds,
        played_min * 60.0 / seconds, o.same ? "same" : o.difference.c_str());
  }
  return 0;
}
