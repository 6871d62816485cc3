// app: the executable. Opens the window, boots the emulated PC on it, runs the game and
// turns its exit into the process's status.
#include <cstdio>
#include <exception>
#include <memory>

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
  } catch (const std::exception& e) {
    // Nothing the game itself throws ends here; a failure of the machine underneath (out
    // of memory, a file system error) gets one clear line instead of an abort.
    std::fprintf(stderr, "vilppu: %s\n", e.what());
    return 1;
  }
  return 0;
}
