// CPU used by the SDL window while the game waits: a key wait (getch) that blocks 5 s
// with no input, and 5 s of the menu's polling without pause (bioskey(1) in a loop).
// Prints user + system CPU time over wall time; the target is under 2% of one core.
// Runs under SDL_VIDEODRIVER (dummy when unset): xvfb-run -a ./measure_sdl_idle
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
};

template <typename Body>
Figure measure(Body body) {
  const double cpu0 = cpu_seconds();
  const auto t0 = std::chrono::steady_clock::now();
  body();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return {wall, cpu_seconds() - cpu0};
}

void report(const char* what, Figure f) {
  std::printf("%-34s wall %6.3f s  cpu %6.4f s  = %5.2f%% of a core\n", what, f.wall_s, f.cpu_s,
              100.0 * f.cpu_s / f.wall_s);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  const bool audio = !(argc > 1 && std::strcmp(argv[1], "--no-audio") == 0);
  try {
    dos::SdlHost::Options options;
    options.audio = audio;
    dos::SdlHost host(options);
    const char* driver_name = SDL_GetCurrentVideoDriver();
    std::printf("video driver %s, audio %s\n", driver_name ? driver_name : "?",
                audio ? "on" : "off");
    SDL_InitSubSystem(SDL_INIT_TIMER);
    dos::boot(host);
    dos::cprintf("Waiting for a key...");

    const SDL_TimerID timer = SDL_AddTimer(5000, press_enter, nullptr);
    report("key wait (getch), 5 s", measure([] { dos::getch(); }));
    SDL_RemoveTimer(timer);

    report("menu polling (bioskey(1)), 5 s", measure([&] {
             const std::int64_t end = host.now_ns() + 5'000'000'000;
             while (host.now_ns() < end) {
               if (dos::bioskey(1) != 0) dos::bioskey(0);
             }
           }));
  } catch (const dos::SdlUnavailable& e) {
    std::fprintf(stderr, "measure_sdl_idle: %s\n", e.what());
    return 2;
  }
  return 0;
}
