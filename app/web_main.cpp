// app: the executable of the web page. Runs in the page's worker: boots the emulated PC on
// the page's host, runs the game recording itself into last.vlr, as the window's run does,
// and tells the page how it ended.
#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <string_view>
#include <vector>

#include "game/ai_strong.h"
#include "game/game.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/web/web_host.h"
#include "replay/format.h"
#include "replay/recorder.h"

int main(int argc, char** argv) {
  // The page's choice of opponent comes as the one option it passes.
  if (argc == 3 && std::string_view(argv[1]) == "--opponent") {
    vilppu::opponent = vilppu::opponent_named(argv[2]).value_or(vilppu::Opponent::faithful);
  }
  // Emscripten starts with a file-creation mask that takes every permission away, so a
  // file the program writes could not be read again; the usual mask instead.
  ::umask(022);
  dos::WebHost host;
  dos::boot(host);
  replay::Recorder recorder(true);
  recorder.attach();
  int status = 0;
  try {
    vilppu::peli();
  } catch (const dos::ProgramExit& e) {
    status = e.status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vilppu: %s\n", e.what());
    status = 1;
  }
  const std::vector<std::uint8_t> bytes = replay::encode(recorder.finish(status));
  if (!replay::write_atomically("last.vlr", bytes)) {
    std::fprintf(stderr, "vilppu: cannot write the replay last.vlr\n");
  }
  host.finish(status);
  return status;
}
