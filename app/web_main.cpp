// app: the executable of the web page. Runs in the page's worker: boots the emulated PC on
// the page's host, runs the game recording itself into last.vlr, as the window's run does,
// and tells the page how it ended. `--opponent strong` chooses the computer opponent;
// started as `vilppu --watch FILE` it shows a recorded run instead, at its pace, with the
// window's keys for watching.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/ai_strong.h"
#include "game/game.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/web/web_host.h"
#include "replay/format.h"
#include "replay/paced_host.h"
#include "replay/player.h"
#include "replay/recorder.h"

namespace {

int play_game(dos::WebHost& host) {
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
  return status;
}

// The page has no folder to choose: a recording is watched in a folder of its own that
// holds the shipped data files the recorded run found, so that a run recorded without
// them (as the project's scripted ones are) plays too. A data file that differs from the
// recorded one is still refused, as in the window.
constexpr const char* watch_dir = "/watch";

void copy_file(const std::string& from, const std::string& to) {
  std::FILE* in = std::fopen(from.c_str(), "rb");
  if (in == nullptr) return;
  std::FILE* out = std::fopen(to.c_str(), "wb");
  if (out != nullptr) {
    char buffer[8192];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) std::fwrite(buffer, 1, n, out);
    std::fclose(out);
  }
  std::fclose(in);
}

void enter_watch_folder(const std::string& path) {
  ::mkdir(watch_dir, 0755);
  std::string error;
  const std::optional<replay::File> r = replay::load(path, error);
  for (const replay::DataFile& f : r ? r->header.files : std::vector<replay::DataFile>{}) {
    const std::string there = std::string(watch_dir) + "/" + f.name;
    ::unlink(there.c_str());
    if (f.present && replay::plain_file_name(f.name)) copy_file(f.name, there);
  }
  if (::chdir(watch_dir) != 0) std::fprintf(stderr, "vilppu: cannot enter %s\n", watch_dir);
}

int watch(dos::WebHost& host, const std::string& path) {
  enter_watch_folder(path);
  std::string error;
  const std::optional<replay::File> recording = replay::load_for_playing(path, error);
  if (!recording) {
    host.tell_page(error);
    return replay::status_bad_file;
  }
  // Another version's run is shown all the same, with a word that it may go otherwise.
  if (const std::string other = replay::other_version(recording->header); !other.empty()) {
    std::fprintf(stderr, "vilppu: %s: the rules may differ\n", other.c_str());
  }
  replay::PacedHost paced(host);
  host.set_key_filter(
      [&paced](dos::Key key, dos::Modifiers, bool repeat) { return paced.watch_key(key, repeat); });
  const replay::Outcome outcome = replay::play(*recording, paced);
  host.set_key_filter({});
  if (outcome.stopped) {
    host.tell_page("The replay was stopped.");
  } else if (!outcome.same) {
    host.tell_page("The replay differs: " + outcome.difference);
  } else {
    host.tell_page("The replay has ended: " + std::to_string(outcome.rounds) + " rounds, Vilppu " +
                   std::to_string(outcome.vilppu) + ", Sulo " + std::to_string(outcome.sulo) + ".");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Emscripten starts with a file-creation mask that takes every permission away, so a
  // file the program writes could not be read again; the usual mask instead.
  ::umask(022);
  // The page's options: who steers Sulo when one plays, or a recording to show.
  std::optional<std::string> watching;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view option = argv[i];
    if (option == "--opponent") {
      vilppu::opponent = vilppu::opponent_named(argv[i + 1]).value_or(vilppu::Opponent::faithful);
    } else if (option == "--watch") {
      watching = argv[i + 1];
    }
  }
  dos::WebHost host;
  const int status = watching ? watch(host, *watching) : play_game(host);
  host.finish(status);
  return status;
}
