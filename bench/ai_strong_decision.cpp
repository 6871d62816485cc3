// The cost of one decision of the strong computer opponent, on the fields that real play
// gives it: every iteration plays one step of a round (the strong opponent steering
// Vilppu against the game's own steering Sulo, or the strong one alone with 25 blocks)
// and times the strong opponent's decision alone. Besides the mean (the benchmark's
// time), the counters give the median, the 99th percentile and the slowest decision in
// microseconds. With the fastest delay of 1 ms a step, a decision must stay well below
// that.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "game/ai_strong.h"
#include "game/game.h"
#include "platform/headless/headless.h"
#include "platform/pc.h"

namespace {

using namespace vilppu;

enum class Field { match, conquer, alone };

void new_round(Field f) {
  nollaus();
  aklui = 0;
  vil = sul = 0;
  pmoodi = f == Field::conquer ? 20 : 10;
  vilphyp = sulhyp = hypyt;
  kierroksen_alku();
}

void decisions(benchmark::State& state, Field f) {
  std::vector<double> us;
  us.reserve(static_cast<std::size_t>(state.max_iterations));
  dos::HeadlessHost host(1'700'000'000);
  host.set_starve_after_ms(INT64_MAX / 2'000'000);
  dos::run(host, [&] {
    alkutila();
    strong_reset();
    kpeli = 0;
    blop = f == Field::alone ? 25 : 2;
    int driver = 0, mode = 2;
    dos::initgraph(&driver, &mode, "");
    new_round(f);
    for (auto _ : state) {
      e = nok = 0;
      if (pelikert <= 100) ++pelikert;
      if (pelikert >= 100) pelikert = 1000;
      const int worm = f == Field::alone ? 2 : 1;
      if (f == Field::alone) x[n] = y[n] = -2000;
      const auto t0 = std::chrono::steady_clock::now();
      strong_steer(worm);
      const auto t1 = std::chrono::steady_clock::now();
      const double s = std::chrono::duration<double>(t1 - t0).count();
      state.SetIterationTime(s);
      us.push_back(s * 1e6);
      if (f != Field::alone) faithful_steer();
      pitet();
      ++laskur;
      if (etark == 1) exarv();
      const bool sulo_down = e == 11 || e == 50;
      const bool vilppu_down = (nok == 12 || nok == 50) && f != Field::alone;
      if ((sulo_down || vilppu_down) && pelikert > 10) new_round(f);
    }
  });
  std::sort(us.begin(), us.end());
  auto at = [&](double share) {
    if (us.empty()) return 0.0;
    const auto i = static_cast<std::size_t>(share * static_cast<double>(us.size() - 1));
    return us[i];
  };
  state.counters["p50_us"] = at(0.5);
  state.counters["p99_us"] = at(0.99);
  state.counters["max_us"] = us.empty() ? 0.0 : us.back();
}

void BM_StrongDecisionMatch(benchmark::State& state) {
  decisions(state, Field::match);
}
void BM_StrongDecisionConquer(benchmark::State& state) {
  decisions(state, Field::conquer);
}
void BM_StrongDecisionAlone25Blocks(benchmark::State& state) {
  decisions(state, Field::alone);
}

BENCHMARK(BM_StrongDecisionMatch)
    ->UseManualTime()
    ->Iterations(300'000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StrongDecisionConquer)
    ->UseManualTime()
    ->Iterations(300'000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StrongDecisionAlone25Blocks)
    ->UseManualTime()
    ->Iterations(300'000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
