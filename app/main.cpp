// app: the executable. Opens the window, boots the emulated PC on it, runs the game and
// turns its exit into the process's status.
#include <cstdio>

#include "game/game.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/sdl/sdl_host.h"

int main() {
  std::unique_ptr<dos::SdlHost> host;
  try {
    host = std::make_unique<dos::SdlHost>();
  } catch (const dos::SdlUnavailable& e) {
    std::fprintf(stderr, "vilppu: %s\n", e.what());
    return 2;
  }
  try {
    dos::boot(*host);
    vilppu::peli();
  } catch (const dos::ProgramExit& e) {
    return e.status;
  }
  return 0;
}
