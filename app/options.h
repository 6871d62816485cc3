// app: the command line. Each option is one row of a table (its name, its argument and a
// line of help) with a function that stores it in CommandLine; adding an option is adding
// a field and a row.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vilppu::app {

// Exit statuses of the executable.
inline constexpr int exit_ok = 0;
inline constexpr int exit_emergency = 1;  // the game's own emergency exit, or a failure below it
inline constexpr int exit_no_display = 2;
inline constexpr int exit_replay_differs = 3;  // --verify: the played run is not the recorded one
inline constexpr int exit_usage = 64;          // a wrong command line (sysexits' EX_USAGE)
inline constexpr int exit_bad_replay = 65;     // a replay file that cannot be played (EX_DATAERR)
inline constexpr int exit_cannot_create =
    73;  // --record: the file cannot be written (EX_CANTCREAT)

// What the command line asked for.
struct CommandLine {
  bool help = false;
  bool version = false;
  bool fullscreen = false;
  std::optional<std::string> dir;     // --dir FOLDER: the game's folder, named outright
  std::optional<std::string> record;  // --record FILE: the run's replay there, not in last.vlr
  std::optional<std::string> replay;  // --replay FILE: watch a recorded run in the window
  std::optional<std::string> verify;  // --verify FILE: check a recorded run, no window
  std::optional<std::string> host;    // --host [PORT]: wait for a partner (empty: the default port)
  std::optional<std::string> join;    // --join HOST[:PORT][/CODE]: play the match of a host
  bool open = false;                  // --open: a host that asks for no join code
  std::optional<std::string> watch;   // --watch HOST[:PORT][/CODE]: watch the match of a host
  bool watch_code = false;            // --watch-code: a host's second code, for watchers only
  std::optional<std::string> code;    // --code CODE: the host's code, for --join or --watch
  std::optional<std::string> meet;    // --meet HOST[:PORT]: the meeting server
  bool no_upnp = false;               // --no-upnp: ask the router for no mapping
  std::optional<std::string> opponent;  // --opponent NAME: who steers Sulo for one player
};

enum class Argument {
  none,      // --flag
  required,  // --name VALUE or --name=VALUE
  optional,  // --name, --name VALUE (when the next word is not an option) or --name=VALUE
};

struct Option {
  std::string_view name;  // without the leading "--"
  Argument argument;
  std::string_view argument_name;  // shown in the help: FOLDER, FILE, [PORT]
  std::string_view help;           // one line
  // Stores the option; value is empty for Argument::none and for an optional argument
  // that was left out.
  void (*apply)(CommandLine&, std::optional<std::string_view> value);
};

// Every option the executable knows, in the order the help lists them.
std::span<const Option> options();

struct ParseResult {
  CommandLine command_line;
  std::string error;  // empty when the command line was understood
};

// Reads the arguments after the program name. The first fault ends the reading, and the
// error names it: "unknown option '--x'", "option '--dir' needs FOLDER", ...
ParseResult parse(std::span<const std::string_view> arguments,
                  std::span<const Option> table = options());
ParseResult parse(int argc, char** argv);

// The --help text: usage, the options, the files and their folders, the exit statuses
// and the window keys.
std::string help_text(std::string_view program);
std::string version_text();

}  // namespace vilppu::app
