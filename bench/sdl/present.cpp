// Cost of one present of the SDL window (1280 x 960): a whole frame of each kind, the two
// pixels of a step of play, a whole changed row, and the menu's marker moving. Runs on the
// display there is (SDL_VIDEODRIVER chooses; dummy without a display); the drawing path is
// the one the host chooses (its own surface without a GPU).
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
    draw_pattern();
    host.present_now();
  }
  // Graphics mode, every pixel set.
  static void draw_pattern() {
    int driver = 0, mode = 0;
    dos::initgraph(&driver, &mode, "");
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) dos::putpixel(x, y, (x / 8 + y / 8) % 16);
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

// Presents per iteration, as a counter: 1 when every iteration showed a frame.
void count_shown(benchmark::State& state, int before) {
  state.counters["shown"] =
      benchmark::Counter(static_cast<double>(window().host.presents() - before) /
                         static_cast<double>(state.iterations()));
}

void BM_PresentFullFrame(benchmark::State& state) {
  Window& w = window();
  const int before = w.host.presents();
  for (auto _ : state) {
    w.host.redraw_whole();  // as after a mode switch, a resize or an expose
    benchmark::DoNotOptimize(w.host.present_now());
  }
  count_shown(state, before);
}
BENCHMARK(BM_PresentFullFrame)->Unit(benchmark::kMicrosecond);

// A step of play: both worm heads move one pixel, far apart on the field.
void BM_PresentTwoHeadsMoved(benchmark::State& state) {
  Window& w = window();
  const int before = w.host.presents();
  int i = 0;
  for (auto _ : state) {
    dos::putpixel(100 + i % 400, 60, 1 + i % 15);
    dos::putpixel(500 - i % 400, 420, 1 + (i + 7) % 15);
    ++i;
    benchmark::DoNotOptimize(w.host.present_now());
  }
  count_shown(state, before);
}
BENCHMARK(BM_PresentTwoHeadsMoved)->Unit(benchmark::kMicrosecond);

void BM_PresentOneRowChanged(benchmark::State& state) {
  Window& w = window();
  const int before = w.host.presents();
  int i = 0;
  for (auto _ : state) {
    dos::setcolor(1 + i % 15);
    dos::line(0, 240, 639, 240);
    ++i;
    benchmark::DoNotOptimize(w.host.present_now());
  }
  count_shown(state, before);
}
BENCHMARK(BM_PresentOneRowChanged)->Unit(benchmark::kMicrosecond);

void text_screen() {
  dos::closegraph();
  dos::clrscr();
  for (int i = 0; i < 24 * 80; ++i) dos::putch('A' + i % 26);
  window().host.present_now();
}

void graphics_screen() {
  Window::draw_pattern();
  window().host.present_now();
}

void BM_PresentTextScreen(benchmark::State& state) {
  Window& w = window();
  text_screen();
  const int before = w.host.presents();
  for (auto _ : state) {
    w.host.redraw_whole();
    benchmark::DoNotOptimize(w.host.present_now());
  }
  count_shown(state, before);
  graphics_screen();
}
BENCHMARK(BM_PresentTextScreen)->Unit(benchmark::kMicrosecond);

// The menu's marker moving: two cells of three rows change.
void BM_PresentTextCellsChanged(benchmark::State& state) {
  Window& w = window();
  text_screen();
  const int before = w.host.presents();
  int i = 0;
  for (auto _ : state) {
    dos::gotoxy(25, 7 + i % 12);
    dos::cprintf("   ");
    dos::gotoxy(25, 7 + (i + 1) % 12);
    dos::cprintf("==>");
    ++i;
    benchmark::DoNotOptimize(w.host.present_now());
  }
  count_shown(state, before);
  graphics_screen();
}
BENCHMARK(BM_PresentTextCellsChanged)->Unit(benchmark::kMicrosecond);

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
