// The graphics surface's hot operations: getpixel and putpixel (the collision map's every
// probe and every worm cell), and a floodfill of the largest circle the arena draws.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "platform/headless/headless.h"
#include "platform/pc.h"

namespace {

void start_graphics(dos::HeadlessHost& host) {
  dos::boot(host);
  int driver = 0, mode = 2;
  dos::initgraph(&driver, &mode, "");
}

// One putpixel per iteration, walking the whole surface (a few cells off it too, as the
// worms' filler coordinates are).
void BM_putpixel(benchmark::State& state) {
  dos::HeadlessHost host;
  start_graphics(host);
  int x = 0, y = 0, c = 1;
  for (auto _ : state) {
    dos::putpixel(x, y, c);
    if (++x == 644) {
      x = 0;
      if (++y == 480) y = 0;
      c = (c + 1) & 15;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_putpixel);

// One getpixel per iteration over a surface with something drawn on it.
void BM_getpixel(benchmark::State& state) {
  dos::HeadlessHost host;
  start_graphics(host);
  for (int i = 0; i < 640 * 480; i += 7) dos::putpixel(i % 640, i / 640, i & 15);
  int x = 0, y = 0;
  std::uint32_t sum = 0;
  for (auto _ : state) {
    sum += static_cast<std::uint32_t>(dos::getpixel(x, y));
    if (++x == 644) {
      x = 0;
      if (++y == 480) y = 0;
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_getpixel);

// The four probes round a worm's head that one step of the computer opponent makes.
void BM_getpixel_probe4(benchmark::State& state) {
  dos::HeadlessHost host;
  start_graphics(host);
  int x = 1, y = 11;
  int sum = 0;
  for (auto _ : state) {
    sum += dos::getpixel(x + 1, y) + dos::getpixel(x - 1, y) + dos::getpixel(x, y + 1) +
           dos::getpixel(x, y - 1);
    if (++x == 639) {
      x = 1;
      if (++y == 479) y = 11;
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_getpixel_probe4);

// floodfill of a radius-79 circle from its centre. The fill covers the disc whatever its
// pixels hold, so every iteration does the whole work again.
void BM_floodfill_disc79(benchmark::State& state) {
  dos::HeadlessHost host;
  start_graphics(host);
  dos::setcolor(12);
  dos::circle(320, 240, 79);
  int c = 1;
  for (auto _ : state) {
    dos::setfillstyle(1, c);
    dos::floodfill(320, 240, 12);
    c = c == 9 ? 1 : c + 1;
  }
  benchmark::DoNotOptimize(dos::getpixel(320, 240));
}
BENCHMARK(BM_floodfill_disc79)->Unit(benchmark::kMicrosecond);

// The same disc drawn and filled as the arena does it: outline, then fill.
void BM_circle_and_floodfill79(benchmark::State& state) {
  dos::HeadlessHost host;
  start_graphics(host);
  for (auto _ : state) {
    dos::setcolor(12);
    dos::circle(320, 240, 79);
    dos::setfillstyle(1, 9);
    dos::floodfill(320, 240, 12);
  }
  benchmark::DoNotOptimize(dos::getpixel(320, 240));
}
BENCHMARK(BM_circle_and_floodfill79)->Unit(benchmark::kMicrosecond);

// fillellipse, the disc the bonus target and the claimed ground use.
void BM_fillellipse20(benchmark::State& state) {
  dos::HeadlessHost host;
  start_graphics(host);
  for (auto _ : state) dos::fillellipse(320, 240, 20, 20);
  benchmark::DoNotOptimize(dos::getpixel(320, 240));
}
BENCHMARK(BM_fillellipse20)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
