// app: recording the game's run, and showing a recorded one in the window.
#include "app/replay_run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>

#include "app/options.h"
#include "game/game.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "replay/paced_host.h"
#include "replay/player.h"
#include "replay/recorder.h"

namespace vilppu::app {

int run_recorded(dos::SdlHost& host, const std::string& replay_path) {
  dos::boot(host);
  replay::Recorder recorder(true);
  recorder.attach();
  int status = exit_ok;
  bool ended = false;
  try {
    peli();
  } catch (const dos::ProgramExit& e) {
    status = e.status;
    ended = true;
  } catch (const std::exception& e) {
    // Nothing the game itself throws ends here; a failure of the machine underneath (out
    // of memory, a file system error) gets one clear line instead of an abort.
    std::fprintf(stderr, "vilppu: %s\n", e.what());
    status = exit_emergency;
  }
  const std::vector<std::uint8_t> bytes = replay::encode(recorder.finish(status));
  errno = 0;
  if (!replay::write_atomically(replay_path, bytes)) {
    // The file in full and the reason, as for every other file the game cannot write.
    const int err = errno;
    std::error_code ec;
    const std::filesystem::path shown = std::filesystem::absolute(replay_path, ec);
    std::fprintf(stderr, "vilppu: cannot write the replay %s: %s\n",
                 replay::shown_path(ec ? replay_path : shown.string()).c_str(),
                 err != 0 ? std::strerror(err) : "write error");
  }
  // The last text screen (the credits) stays on view until a key or a click, as it stayed
  // on the PC's screen after the program.
  if (ended) host.hold_last_screen();
  return status;
}

int watch_replay(dos::SdlHost& host, const std::string& path) {
  std::string error;
  const std::string shown = replay::shown_path(path);
  const std::optional<replay::File> recording = replay::load_for_playing(path, error);
  if (!recording) {
    std::fprintf(stderr, "vilppu: %s: %s\n", shown.c_str(), error.c_str());
    return exit_bad_replay;
  }
  // Another version's run is shown all the same, with a word that it may go otherwise.
  if (const std::string other = replay::other_version(recording->header); !other.empty())
    std::fprintf(stderr, "vilppu: %s: %s: the rules may differ\n", shown.c_str(), other.c_str());
  replay::PacedHost paced(host);
  host.set_key_filter(
      [&paced](dos::Key key, dos::Modifiers, bool repeat) { return paced.watch_key(key, repeat); });
  const replay::Outcome outcome = replay::play(*recording, paced);
  host.set_key_filter({});
  // A run that costs more than any file may make it cost is stopped, as --verify stops it.
  if (!outcome.too_long.empty()) {
    std::fprintf(stderr, "vilppu: %s: %s\n", shown.c_str(), outcome.too_long.c_str());
    return exit_bad_replay;
  }
  // Watching ends well however it ends; a run that went its own way is worth a line.
  if (!outcome.same && !outcome.stopped) {
    std::fprintf(stderr, "vilppu: %s: the replay differs: %s\n", shown.c_str(),
                 outcome.difference.c_str());
  }
  // A run that ended by itself leaves its last screen (the credits) on view until a key or
  // a click, as a played run does.
  if (!outcome.stopped && outcome.status >= 0 && outcome.difference.empty())
    host.hold_last_screen();
  return exit_ok;
}

}  // namespace vilppu::app
