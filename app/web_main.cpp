// app: the executable of the web page. Runs in the page's worker: boots the emulated PC on
// the page's host, runs the game and tells the page how it ended.
#include <cstdio>
#include <exception>

#include "game/game.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/web/web_host.h"

int main() {
  dos::WebHost host;
  int status = 0;
  try {
    dos::boot(host);
    vilppu::peli();
  } catch (const dos::ProgramExit& e) {
    status = e.status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vilppu: %s\n", e.what());
    status = 1;
  }
  host.finish(status);
  return status;
}
