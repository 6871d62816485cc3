// app: the executable. Reads the command line, settles the game's folder, opens the
// window, boots the emulated PC on it, runs the game and turns its exit into the process's
// status.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "app/game_folder.h"
#include "app/net_run.h"
#include "app/options.h"
#include "app/pad_keys.h"
#include "app/replay_run.h"
#include "game/ai_strong.h"
#include "game/game.h"
#include "net/enet_link.h"
#include "net/join_code.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/read_fallback.h"
#include "platform/sdl/sdl_gamepad.h"
#include "platform/sdl/sdl_host.h"
#include "replay/player.h"

#ifndef VILPPU_INSTALLED_DATA
#define VILPPU_INSTALLED_DATA ""
#endif

namespace fs = std::filesystem;
using namespace vilppu::app;

namespace {

struct Folders {
  Environment env;  // env.installed: the installed data folder, when there is one
  fs::path game;
};

Folders find_folders(const CommandLine& cl) {
  Folders f;
  Environment& env = f.env;
  std::error_code ec;
  env.current = fs::current_path(ec);
  if (ec) env.current = ".";
  env.dir = cl.dir;
  env.xdg_data_home = std::getenv("XDG_DATA_HOME");
  env.home = std::getenv("HOME");
  const fs::path exe = executable_path();
  env.installed = installed_data_folder(exe, VILPPU_INSTALLED_DATA);
  if (env.installed) env.programs = installed_program_folder(exe, *env.installed);
  f.game = choose_game_folder(env);
  return f;
}

// Makes the game's folder when it is missing and runs there. False, with one line on
// stderr, when it cannot be made or entered.
bool enter(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    std::fprintf(stderr, "vilppu: cannot make the game's folder %s: %s\n", folder.c_str(),
                 ec.message().c_str());
    return false;
  }
  if (::chdir(folder.c_str()) != 0) {
    std::fprintf(stderr, "vilppu: cannot use the game's folder %s: %s\n", folder.c_str(),
                 std::strerror(errno));
    return false;
  }
  // What an interrupted write of the settings or the replay left behind.
  remove_stale_temporaries(".");
  return true;
}

// For a run that writes nothing (--verify): reads from the game's folder when it is
// there, and makes no folder when it is not. A missing game's folder holds no files, so
// the data are read from the installed tree alone.
bool look_into(const fs::path& folder, const std::optional<fs::path>& installed) {
  std::error_code ec;
  const fs::path where = fs::is_directory(folder, ec) ? folder
                         : installed                  ? *installed
                                                      : fs::path("/");
  if (::chdir(where.c_str()) != 0) {
    std::fprintf(stderr, "vilppu: cannot use the game's folder %s: %s\n", where.c_str(),
                 std::strerror(errno));
    return false;
  }
  return true;
}

// Whether a replay can be written at `path`, asked before anything is played: the replay
// is written into a new file beside it and put in its place, so that must be possible.
// The reason, empty when it is.
std::string cannot_write(const fs::path& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return std::strerror(EISDIR);
  fs::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  std::string probe = (folder / ".vilppu-probe-XXXXXX").string();
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  ::unlink(probe.c_str());
  return {};
}

// What is wrong with the command line's join code options, or nothing.
std::string join_code_fault(const CommandLine& cl) {
  if (cl.open && !cl.host) return "--open goes with --host";
  if (cl.watch_code && !cl.host) return "--watch-code goes with --host";
  if (cl.watch_code && cl.open) return "--watch-code asks for a code, --open for none";
  if (cl.code && !cl.join && !cl.watch) return "--code goes with --join or --watch";
  if (cl.meet && !cl.host && !cl.join && !cl.watch)
    return "--meet goes with --host, --join or --watch";
  if (cl.no_upnp && !cl.host) return "--no-upnp goes with --host";
  if (!cl.join && !cl.watch) return {};
  std::string address, typed;
  net::split_join_address(cl.join ? *cl.join : *cl.watch, address, typed);
  // The transport speaks IPv4 only.
  if (net::ipv6_address(address)) return "IPv6 addresses are not supported yet";
  if (cl.code && !typed.empty()) return "give the join code once: HOST/CODE or --code CODE";
  if (cl.code) typed = *cl.code;
  if (!typed.empty() && !net::parse_join_code(typed)) return bad_code_text;
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  const ParseResult args = parse(argc, argv);
  if (!args.error.empty()) {
    std::fprintf(stderr, "vilppu: %s\n", args.error.c_str());
    return exit_usage;
  }
  const CommandLine& cl = args.command_line;
  if (cl.opponent) {
    const std::optional<vilppu::Opponent> o = vilppu::opponent_named(*cl.opponent);
    if (!o) {
      std::fprintf(stderr, "vilppu: option '--opponent' takes faithful or strong, not '%s'\n",
                   cl.opponent->c_str());
      return exit_usage;
    }
    vilppu::opponent = *o;
    // A network match has two players and no computer: the option would only mark the
    // recording with an opponent that never played.
    if (cl.host || cl.join || cl.watch) {
      std::fputs("vilppu: --opponent is for one player; a network match has two\n", stderr);
      return exit_usage;
    }
  }
  const Folders folders = find_folders(cl);
  if (cl.help) {
    std::string text = help_text("vilppu");
    text += "\nHere the game's folder is " + folders.game.string() + "\nand the installed data " +
            (folders.env.installed ? "folder is " + folders.env.installed->string()
                                   : "folder is missing") +
            ".\n";
    std::fputs(text.c_str(), stdout);
    return exit_ok;
  }
  if (cl.version) {
    std::fputs(version_text().c_str(), stdout);
    return exit_ok;
  }

  // Pads press the keys bound in the settings, as they stand at each press.
  dos::set_pad_keys(pad_keys);

  if (const std::optional<Refusal> no = refused_game_folder(folders.game, folders.env)) {
    // Only --dir can name one: the installed tree is never written.
    if (no->exact) {
      std::fprintf(stderr, "vilppu: option '--dir' names the installed %s folder %s\n", no->what,
                   no->folder.c_str());
    } else {
      std::fprintf(stderr,
                   "vilppu: option '--dir' names a folder inside the installed %s folder %s\n",
                   no->what, no->folder.c_str());
    }
    return exit_usage;
  }
  const int asked = (cl.record ? 1 : 0) + (cl.replay ? 1 : 0) + (cl.verify ? 1 : 0);
  if (asked > 1) {
    std::fprintf(stderr, "vilppu: --record, --replay and --verify go one at a time\n");
    return exit_usage;
  }
  const int network = (cl.host ? 1 : 0) + (cl.join ? 1 : 0) + (cl.watch ? 1 : 0);
  if (network > 0 && (cl.replay || cl.verify || network > 1)) {
    std::fprintf(stderr, "vilppu: --host, --join and --watch go alone (or with --record)\n");
    return exit_usage;
  }
  if (const std::string why = join_code_fault(cl); !why.empty()) {
    std::fprintf(stderr, "vilppu: %s\n", why.c_str());
    return exit_usage;
  }
  std::uint16_t host_port = net::default_port;
  if (cl.host && !cl.host->empty()) {
    std::string name;
    if (!net::split_address("host:" + *cl.host, name, host_port)) {
      std::fprintf(stderr, "vilppu: --host needs a port number from 1 to 65535, not '%s'\n",
                   cl.host->c_str());
      return exit_usage;
    }
  }
  // Files named on the command line are where the user stood, not in the game's folder.
  auto from_here = [](const std::string& name) {
    std::error_code ec;
    const fs::path p = fs::absolute(name, ec);
    return ec ? name : p.string();
  };
  if (cl.verify) {
    const std::string file = from_here(*cl.verify);
    if (!look_into(folders.game, folders.env.installed)) return exit_emergency;
    if (folders.env.installed) dos::set_read_fallback(folders.env.installed->string());
    return replay::verify(file, stdout, stderr);
  }
  const std::string replay_file = cl.replay ? from_here(*cl.replay) : "";
  const std::string record_file = cl.record ? from_here(*cl.record) : "last.vlr";
  if (cl.record) {
    // Found out now, not after the whole run is played and lost.
    if (const std::string why = cannot_write(record_file); !why.empty()) {
      std::fprintf(stderr, "vilppu: cannot write the replay %s: %s\n", record_file.c_str(),
                   why.c_str());
      return exit_cannot_create;
    }
  }

  std::unique_ptr<dos::SdlHost> host;
  try {
    host = std::make_unique<dos::SdlHost>();
  } catch (const dos::SdlUnavailable& e) {
    std::fprintf(stderr, "vilppu: %s\n", e.what());
    return exit_no_display;
  }
  // The folder is made only once there is a window: a start without a display leaves
  // nothing behind.
  if (!enter(folders.game)) return exit_emergency;
  if (folders.env.installed) dos::set_read_fallback(folders.env.installed->string());
  if (cl.fullscreen) host->toggle_fullscreen();
  if (cl.replay) return watch_replay(*host, replay_file);
  // Read in the game's folder, where the network settings file is.
  const NetWays ways = net_ways(cl.meet, cl.no_upnp);
  if (cl.host)
    return run_hosted(*host, host_port, record_file, nullptr, cl.open, cl.watch_code, ways);
  if (cl.join) return run_joined(*host, *cl.join, record_file, cl.code, ways);
  if (cl.watch) {
    // A held key toggles the watcher's pause or speed once, not at every repeat.
    host->set_key_filter([](dos::Key, dos::Modifiers, bool repeat) { return repeat; });
    return run_watched(*host, *cl.watch, record_file, cl.code, ways);
  }
  return run_recorded(*host, record_file);
}
