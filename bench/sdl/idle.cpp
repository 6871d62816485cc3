// CPU used by the SDL window while the game waits: a key wait (getch) that blocks 5 s
// with no input, 5 s of the menu's polling without pause (bioskey(1) in a loop), and 5 s
// of play-like steps (a key poll, a pixel, delay(mox)) at mox 10 and 1. Prints user + system
// CPU time over wall time (the audio thread included unless --no-audio). Runs on the display there
// is (SDL_VIDEODRIVER chooses; dummy without a display), so it can be run in a virtual X server:
// xvfb-run -a ./measure_sdl_idle
#include <SDL.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/sdl/sdl_host.h"

namespace {

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A timer that types Enter into the window's event queue.
Uint32 press_enter(Uint32, void*) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.scancode = SDL_SCANCODE_RETURN;
  e.key.keysym.sym = SDLK_RETURN;
  SDL_PushEvent(&e);
  return 0;
}

struct Figure {
  double wall_s, cpu_s;
  int presents;
};

dos::SdlHost* window = nullptr;

template <typename Body>
Figure measure(Body body) {
  const int presents0 = window->presents();
  const double cpu0 = cpu_seconds();
  const auto t0 = std::chrono::steady_clock::now();
  body();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return {wall, cpu_seconds() - cpu0, window->presents() - presents0};
}

void report(const char* what, Figure f) {
  std::printf("%-34s wall %6.3f s  cpu %6.4f s  = %5.2f%% of a core, %4d frames shown\n", what,
              f.wall_s, f.cpu_s, 100.0 * f.cpu_s / f.wall_s, f.presents);
}

}  // namespace

int main(int argc, char** argv) {
  // SDL's dummy driver when there is no display to measure on.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    setenv("SDL_VIDEODRIVER", "dummy", 0);
  const bool audio = !(argc > 1 && std::strcmp(argv[1], "--no-audio") == 0);
  try {
    dos::SdlHost::Options options;
    options.audio = audio;
    dos::SdlHost host(options);
    window = &host;
    const char* driver_name = SDL_GetCurrentVideoDriver();
    std::printf("video driver %s, drawn on the %s, audio %s\n", driver_name ? driver_name : "?",
                host.drawing_name(), audio ? "on" : "off");
    SDL_InitSubSystem(SDL_INIT_TIMER);
    dos::boot(host);
    dos::cprintf("Waiting for a key...");
    // The first frame sets up the renderer (shaders and all): not part of any wait.
    host.present_now();

    const SDL_TimerID timer = SDL_AddTimer(5000, press_enter, nullptr);
    report("key wait (getch), 5 s", measure([] { dos::getch(); }));
    SDL_RemoveTimer(timer);

    report("menu polling (bioskey(1)), 5 s", measure([&] {
             const std::int64_t end = host.now_ns() + 5'000'000'000;
             while (host.now_ns() < end) {
               if (dos::bioskey(1) != 0) dos::bioskey(0);
             }
           }));

    int gd = 0, gm = 0;
    dos::initgraph(&gd, &gm, "");
    for (const int mox : {10, 1}) {
      char what[64];
      std::snprintf(what, sizeof what, "play steps at mox %d, 5 s", mox);
      report(what, measure([&] {
               const std::int64_t end = host.now_ns() + 5'000'000'000;
               for (int i = 0; host.now_ns() < end; ++i) {
                 if (dos::bioskey(1) != 0) dos::bioskey(0);
                 dos::putpixel(i % 640, 20 + (i / 640) % 400, 1 + (i + mox) % 15);
                 dos::delay(mox);
               }
             }));
    }
  } catch (const dos::SdlUnavailable& e) {
    std::fprintf(stderr, "measure_sdl_idle: %s\n", e.what());
    return 2;
  }
  return 0;
}
