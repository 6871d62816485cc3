// Pacing of the SDL window: 1,000 steps of "draw one pixel, delay(D)" for D = 1, 4, 10
// and 25 ms, presenting at display rate as the game does. Prints the measured period of a
// step divided by D; 1.00 is exact. Runs on the display there is (SDL_VIDEODRIVER chooses;
// dummy without a display), so it can be run in a virtual X server:
// xvfb-run -a -s "-screen 0 1920x1080x24" ./measure_sdl_pacing
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/sdl/sdl_host.h"

int main(int argc, char** argv) {
  // SDL's dummy driver when there is no display to measure on.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    setenv("SDL_VIDEODRIVER", "dummy", 0);
  const int steps = argc > 1 ? std::atoi(argv[1]) : 1000;
  try {
    dos::SdlHost host;
    const char* driver_name = SDL_GetCurrentVideoDriver();
    std::printf("video driver %s, drawn on the %s, frame period %.2f ms, %d steps\n",
                driver_name ? driver_name : "?", host.drawing_name(), host.frame_period_ns() / 1e6,
                steps);
    dos::boot(host);
    int gd = 0, gm = 0;
    dos::initgraph(&gd, &gm, "");
    std::printf("%5s %12s %10s %12s\n", "D ms", "period ms", "period/D", "presents/s");
    for (const int d_ms : {1, 4, 10, 25}) {
      const int presents_before = host.presents();
      const auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < steps; ++i) {
        dos::putpixel(i % 640, 20 + (i / 640) % 400 + 4 * d_ms, 1 + i % 15);
        dos::delay(d_ms);
      }
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const double period_ms = seconds * 1000.0 / steps;
      std::printf("%5d %12.4f %10.4f %12.1f\n", d_ms, period_ms, period_ms / d_ms,
                  (host.presents() - presents_before) / seconds);
    }
  } catch (const dos::SdlUnavailable& e) {
    std::fprintf(stderr, "measure_sdl_pacing: %s\n", e.what());
    return 2;
  }
  return 0;
}
