// Cost of one present of the SDL window: a whole 640 x 480 frame, and a frame in which
// one row changed. Runs on the display there is (SDL_VIDEODRIVER chooses; dummy without
// a display).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/sdl/sdl_host.h"

namespace {

struct Window {
  dos::SdlHost host;
  Window() : host(options()) {
    dos::boot(host);
    int driver = 0, mode = 0;
    dos::initgraph(&driver, &mode, "");
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) dos::putpixel(x, y, (x / 8 + y / 8) % 16);
    }
    host.present_now();
  }
  static dos::SdlHost::Options options() {
    dos::SdlHost::Options o;
    o.window_w = 1280;
    o.window_h = 960;
    o.audio = false;
    return o;
  }
};

Window& window() {
  static Window w;
  return w;
}

void BM_PresentFullFrame(benchmark::State& state) {
  Window& w = window();
  for (auto _ : state) {
    dos::mark_all_dirty();
    benchmark::DoNotOptimize(w.host.present_now());
  }
}
BENCHMARK(BM_PresentFullFrame)->Unit(benchmark::kMicrosecond);

void BM_PresentOneRowChanged(benchmark::State& state) {
  Window& w = window();
  int i = 0;
  for (auto _ : state) {
    dos::putpixel(i % 640, 240, i % 16);
    ++i;
    benchmark::DoNotOptimize(w.host.present_now());
  }
}
BENCHMARK(BM_PresentOneRowChanged)->Unit(benchmark::kMicrosecond);

void BM_PresentTextScreen(benchmark::State& state) {
  Window& w = window();
  dos::closegraph();
  dos::clrscr();
  for (int i = 0; i < 24 * 80; ++i) dos::putch('A' + i % 26);
  w.host.present_now();
  for (auto _ : state) {
    dos::mark_all_dirty();
    benchmark::DoNotOptimize(w.host.present_now());
  }
  int driver = 0, mode = 0;
  dos::initgraph(&driver, &mode, "");
}
BENCHMARK(BM_PresentTextScreen)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // SDL's dummy driver when there is no display to measure on.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    setenv("SDL_VIDEODRIVER", "dummy", 0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
