// app: the executable of the web page. Runs in the page's worker: boots the emulated PC on
// the page's host, runs the game recording itself into last.vlr, as the window's run does,
// and tells the page how it ended. `--opponent strong` chooses the computer opponent;
// started as `vilppu --replay FILE` it shows a recorded run instead, at its pace, with the
// window's keys for watching.
//
// A network match goes through the meeting server the page is connected to, the only
// place a page reaches: `--host`, `--join CODE` and `--watch CODE` run the window's own
// runs, with the server at its fixed address in the page (platform/web/web_net.h) and
// `--meet-port PORT` its port.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/net_run.h"
#include "app/net_ways.h"
#include "game/ai_strong.h"
#include "game/game.h"
#include "menu/menu.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/web/web_host.h"
#include "platform/web/web_net.h"
#include "replay/format.h"
#include "replay/paced_host.h"
#include "replay/player.h"
#include "replay/recorder.h"

namespace {

// The settings as the menu changes them: the eight match settings and the ten keys.
std::array<int, 18> settings_now() {
  using namespace vilppu;
  return {mox,  voitot, blop,   hypynpituus, hypyt, kpeli, mmo,    kieli,  yla1,
          ala1, vasen1, oikea1, hyppy1,      yla2,  ala2,  vasen2, oikea2, hyppy2};
}

// A browser may end without closing its pages (the desktop's logout, a killed browser):
// the page keeps the settings whenever they change in the menu, not only when the program
// is left. The page is told how many play, for its on-screen controls.
void keep_settings(dos::WebHost& host) {
  static std::optional<std::array<int, 18>> kept;
  const std::array<int, 18> now = settings_now();
  if (kept == now) return;
  // The first look, after the start-up read them, only takes note.
  if (kept) vilppu::tallennaasetukset();
  if (!kept || (*kept)[5] != now[5]) host.tell_page_value("players", now[5] != 0 ? 2 : 1);
  kept = now;
}

// The PC key with the BIOS code `code`, by itself or with Shift (a key setup may have
// chosen a capital letter); Key::none when no key gives it.
std::pair<dos::Key, dos::Modifiers> key_with_code(int code) {
  for (const bool shift : {false, true}) {
    dos::Modifiers mods;
    mods.shift = shift;
    for (int i = 1; i < static_cast<int>(dos::Key::count); ++i) {
      const auto key = static_cast<dos::Key>(i);
      if (dos::bios_code(key, mods) == static_cast<std::uint16_t>(code)) return {key, mods};
    }
  }
  return {dos::Key::none, {}};
}

// The page's on-screen controls press the worms' keys as the key setup has set them.
std::pair<dos::Key, dos::Modifiers> control_key(int set, int action) {
  using namespace vilppu;
  const std::array<int, 5> vilppu_keys = {yla1, ala1, vasen1, oikea1, hyppy1};
  const std::array<int, 5> sulo_keys = {yla2, ala2, vasen2, oikea2, hyppy2};
  if (action < 0 || action >= 5 || (set != 0 && set != 1)) return {dos::Key::none, {}};
  return key_with_code((set == 0 ? vilppu_keys : sulo_keys)[static_cast<std::size_t>(action)]);
}

int play_game(dos::WebHost& host) {
  dos::boot(host);
  host.set_rest_hook([&host] { keep_settings(host); });
  host.set_control_keys(control_key);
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

// A network match: how it is found, and where.
struct Online {
  enum class Mode { host, join, watch } mode = Mode::host;
  std::string code;
  std::uint16_t port = meet::default_port;
};

// What the program writes on its standard error while it runs, kept in a file so that its
// last line, the one that says why the match ended or did not begin, goes to the page
// too. Everything still reaches the console afterwards.
// The terminal's lines of a host ("Join code ...: the partner starts vilppu --meet ...")
// are not the page's: its code is on the game's bar, so standard output goes nowhere.
class KeptLines {
 public:
  KeptLines() {
    std::fflush(stderr);
    std::fflush(stdout);
    saved_ = ::dup(STDERR_FILENO);
    saved_out_ = ::dup(STDOUT_FILENO);
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (saved_ >= 0 && fd >= 0) ::dup2(fd, STDERR_FILENO);
    if (fd >= 0) ::close(fd);
    const int none = ::open("/dev/null", O_WRONLY);
    if (saved_out_ >= 0 && none >= 0) ::dup2(none, STDOUT_FILENO);
    if (none >= 0) ::close(none);
  }
  ~KeptLines() { restore(); }
  KeptLines(const KeptLines&) = delete;
  KeptLines& operator=(const KeptLines&) = delete;

  // Ends the keeping; the last line, without the program's name in front.
  std::string last_line() {
    restore();
    std::string all;
    if (std::FILE* f = std::fopen(path, "rb")) {
      char buffer[4096];
      std::size_t n = 0;
      while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) all.append(buffer, n);
      std::fclose(f);
    }
    std::fputs(all.c_str(), stderr);
    while (!all.empty() && all.back() == '\n') all.pop_back();
    std::string line = all.substr(all.rfind('\n') == std::string::npos ? 0 : all.rfind('\n') + 1);
    constexpr std::string_view name = "vilppu: ";
    if (line.starts_with(name)) line.erase(0, name.size());
    return line;
  }

 private:
  static constexpr const char* path = "/tmp/lines";
  void restore() {
    std::fflush(stderr);
    std::fflush(stdout);
    for (auto [saved, fd] :
         {std::pair{&saved_, STDERR_FILENO}, std::pair{&saved_out_, STDOUT_FILENO}}) {
      if (*saved < 0) continue;
      ::dup2(*saved, fd);
      ::close(*saved);
      *saved = -1;
    }
  }
  int saved_ = -1, saved_out_ = -1;
};

int play_online(dos::WebHost& host, const Online& online) {
  host.set_control_keys(control_key);
  vilppu::app::NetWays ways;
  ways.meet = meet::to_string(meet::Endpoint{dos::web::meeting_server_ip, online.port, 0});
  ways.upnp = false;
  ways.relay_only = true;
  KeptLines lines;
  int status = 0;
  switch (online.mode) {
    case Online::Mode::host:
      status = vilppu::app::run_hosted(host, 0, "last.vlr", nullptr, false, false, ways);
      break;
    case Online::Mode::join:
      status = vilppu::app::run_joined(host, online.code, "last.vlr", std::nullopt, ways);
      break;
    case Online::Mode::watch:
      status = vilppu::app::run_watched(host, online.code, "last.vlr", std::nullopt, ways);
      break;
  }
  // A guest's and a watcher's last line says why the match ended or never began; a host's
  // says why it could not host (its problems with the server are on the menu's bar).
  const std::string line = lines.last_line();
  if (!line.empty() && (online.mode != Online::Mode::host || status != 0)) host.tell_page(line);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // Emscripten starts with a file-creation mask that takes every permission away, so a
  // file the program writes could not be read again; the usual mask instead.
  ::umask(022);
  // The page's options: who steers Sulo when one plays, a recording to show, or a network
  // match.
  std::optional<std::string> watching;
  std::optional<Online> online;
  const auto online_now = [&online]() -> Online& {
    if (!online) online.emplace();
    return *online;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    const bool value = i + 1 < argc;
    if (option == "--host") {
      online_now().mode = Online::Mode::host;
    } else if (!value) {
      break;
    } else if (option == "--opponent") {
      vilppu::opponent = vilppu::opponent_named(argv[++i]).value_or(vilppu::Opponent::faithful);
    } else if (option == "--replay") {
      watching = argv[++i];
    } else if (option == "--join" || option == "--watch") {
      online_now().mode = option == "--join" ? Online::Mode::join : Online::Mode::watch;
      online_now().code = argv[++i];
    } else if (option == "--meet-port") {
      const int port = std::atoi(argv[++i]);
      if (port >= 1 && port <= 65535) online_now().port = static_cast<std::uint16_t>(port);
    }
  }
  dos::WebHost host;
  const int status = watching ? watch(host, *watching)
                     : online ? play_online(host, *online)
                              : play_game(host);
  host.finish(status);
  return status;
}
