// app: the command line.
#include "app/options.h"

#include <array>

#ifndef VILPPU_VERSION
// Turns the argument words into a CommandLine and writes the help and version texts. One table
// drives both directions: parse looks each word up in it and lets the row's function store the
// value, while help_text prints the same rows in order. The argument kind in a row decides whether
// parse takes a value, and that check has to come before the row's function runs. Parsing stops at
// the first fault, with the reason in the result's error.
#define VILPPU_VERSION "0"
#endif

namespace vilppu::app {

namespace {

// The functions capture nothing, which is what lets them convert to the plain function pointer in
// Option. Those of required options dereference the value untested, relying on parse to refuse a
// missing one first. A row marked required by mistake as none would therefore dereference an empty
// optional.
const std::array option_table{
    Option{"help", Argument::none, "", "show this help and end",
           [](CommandLine& c, std::optional<std::string_view>) { c.help = true; }},
    Option{"version", Argument::none, "", "show the version and end",
           [](CommandLine& c, std::optional<std::string_view>) { c.version = true; }},
    Option{"dir", Argument::required, "FOLDER",
           "use FOLDER as the game's folder (settings, screenshots, own data files)",
           [](CommandLine& c, std::optional<std::string_view> v) { c.dir = std::string(*v); }},
    Option{"fullscreen", Argument::none, "", "start in full screen (Alt+Enter switches back)",
           [](CommandLine& c, std::optional<std::string_view>) { c.fullscreen = true; }},
    Option{"record", Argument::required, "FILE", "record the run into FILE instead of last.vlr",
           [](CommandLine& c, std::optional<std::string_view> v) { c.record = std::string(*v); }},
    Option{"replay", Argument::required, "FILE",
           "show the run recorded in FILE (Space pause, Right fast, Esc end)",
           [](CommandLine& c, std::optional<std::string_view> v) { c.replay = std::string(*v); }},
    Option{"verify", Argument::required, "FILE",
           "play the run recorded in FILE without a window and check every round",
           [](CommandLine& c, std::optional<std::string_view> v) { c.verify = std::string(*v); }},
    Option{"host", Argument::optional, "[PORT]",
           "play over the network: wait in the menu for a partner on PORT (7474)",
           [](CommandLine& c, std::optional<std::string_view> v) {
             // The empty string keeps "--host without a port" apart from "no --host", which leaves
             // the field unset.
             c.host = v ? std::string(*v) : std::string();
           }},
    Option{"open", Argument::none, "",
           "with --host: let anyone in without the join code (a network you trust)",
           [](CommandLine& c, std::optional<std::string_view>) { c.open = true; }},
    Option{"join", Argument::required, "HOST[:PORT][/CODE]",
           "play over the network: steer Sulo in the match of the game at HOST",
           [](CommandLine& c, std::optional<std::string_view> v) { c.join = std::string(*v); }},
    Option{"watch", Argument::required, "HOST[:PORT][/CODE]",
           "watch the match of the game at HOST (or by its code alone through --meet), "
           "without a way into it",
           [](CommandLine& c, std::optional<std::string_view> v) { c.watch = std::string(*v); }},
    Option{"watch-code", Argument::none, "",
           "with --host: a second code that lets watchers in, shown beside the join code",
           [](CommandLine& c, std::optional<std::string_view>) { c.watch_code = true; }},
    Option{"code", Argument::required, "CODE",
           "with --join or --watch: the code the host shows (ABCD-EFGH)",
           [](CommandLine& c, std::optional<std::string_view> v) { c.code = std::string(*v); }},
    Option{"meet", Argument::required, "HOST[:PORT]",
           "with --host, --join or --watch: the meeting server that finds the host by its "
           "code",
           [](CommandLine& c, std::optional<std::string_view> v) { c.meet = std::string(*v); }},
    Option{"no-upnp", Argument::none, "", "with --host: ask the router for no mapping of the port",
           [](CommandLine& c, std::optional<std::string_view>) { c.no_upnp = true; }},
    Option{"opponent", Argument::required, "NAME",
           "who steers Sulo when one plays: faithful (the game's own) or strong",
           [](CommandLine& c, std::optional<std::string_view> v) { c.opponent = std::string(*v); }},
};

// Names must match in full; a shortened "--full" does not find "fullscreen". The pointer returned
// refers into the table, so it holds only as long as the table does.
const Option* find_option(std::span<const Option> table, std::string_view name) {
  for (const Option& o : table) {
    if (o.name == name) return &o;
  }
  return nullptr;
}

std::string quoted(std::string_view s) {
  std::string q(1, '\'');
  q.append(s);
  q += '\'';
  return q;
}

}  // namespace

// The span stays valid for the whole run after initialization, since the table has static storage.
std::span<const Option> options() {
  return option_table;
}

// The table is a parameter, so the same reading works on another set of rows. Options are applied
// as they are met: after a fault, command_line still holds those before it, so error must be
// looked at first. When an option with a value is repeated, the last one wins: "--dir a --dir b"
// leaves "b".
ParseResult parse(std::span<const std::string_view> arguments, std::span<const Option> table) {
  ParseResult r;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view word = arguments[i];
    // A bare "--" is refused too, not taken as the end of the options. A word with a leading dash
    // is called an unknown option, and everything else, the empty word included, an unexpected
    // argument.
    if (!word.starts_with("--") || word.size() == 2) {
      r.error = word.starts_with("-") ? "unknown option " + quoted(word)
                                      : "unexpected argument " + quoted(word);
      return r;
    }
    std::string_view name = word.substr(2);
    std::optional<std::string_view> value;
    // Only the first '=' splits the word, so "--dir=a=b" gives the name "dir" and the value "a=b".
    if (const auto eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    const Option* o = find_option(table, name);
    if (!o) {
      r.error = "unknown option " + quoted("--" + std::string(name));
      return r;
    }
    // Used for optional arguments only: in "--host --open" the second word stays an option, while
    // in "--host 7474" it becomes the port.
    const bool next_is_value = i + 1 < arguments.size() && !arguments[i + 1].starts_with("-");
    switch (o->argument) {
      case Argument::none:
        // An '=' with nothing after it also counts as a value, so "--open=" is refused.
        if (value) {
          r.error = "option " + quoted("--" + std::string(name)) + " takes no argument";
          return r;
        }
        break;
      case Argument::required:
        // A required argument takes the next word whatever it starts with: "--record -x" records
        // into "-x". Advancing i here keeps the loop from reading that word again as an option.
        if (!value) {
          if (i + 1 >= arguments.size()) {
            r.error = "option " + quoted(word) + " needs " + std::string(o->argument_name);
            return r;
          }
          value = arguments[++i];
        }
        // Catches both "--dir=" and an empty next word, so a required option never stores an empty
        // string.
        if (value->empty()) {
          r.error = "option " + quoted("--" + std::string(name)) + " needs " +
                    std::string(o->argument_name);
          return r;
        }
        break;
      case Argument::optional:
        // With nothing to take, value stays unset and the row's function decides what that means.
        if (!value && next_is_value) value = arguments[++i];
        break;
    }
    // By now value fits the row's kind: unset for none, set and not empty for required, either for
    // optional.
    o->apply(r.command_line, value);
  }
  return r;
}

// Starts at 1 to skip the program's name. The words are views into argv, and the result copies
// what it keeps into strings, so it outlives both them and this vector.
ParseResult parse(int argc, char** argv) {
  std::vector<std::string_view> words;
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
  return parse(words);
}

std::string help_text(std::string_view program) {
  std::string t = "Usage: " + std::string(program) + " [OPTION]...\n";
  t += "Vilppu vs. Sulo final release: a worm game for one or two players.\n\nOptions:\n";
  for (const Option& o : option_table) {
    std::string left = "  --";
    left.append(o.name);
    if (!o.argument_name.empty()) {
      left += ' ';
      left.append(o.argument_name);
    }
    // The help column starts at 22. "  --help" has 8 characters and is padded up to it; "  --join
    // HOST[:PORT][/CODE]" has 27, so two spaces part it from its help instead of the text being
    // cut.
    if (left.size() < 22) {
      left.resize(22, ' ');
    } else {
      left += "  ";
    }
    t += left + std::string(o.help) + "\n";
  }
  // A raw string, so quotes and line breaks print as they stand. The text must not contain a
  // closing parenthesis directly followed by a double quote, which would end it early. The exit
  // statuses are written out by hand here and must be kept in step with the constants.
  t += R"(
Files:
  vilppu.cfg   the settings and keys; written when the game is left
  vilppu.dat   the pictures (optional)
  tarina.dat   the intro story (optional)
  last.vlr     the replay of the latest run, written whenever a run ends
  vilppu-net.cfg  network settings of the program's own, one a line, never
               written by it: "meet = HOST[:PORT]" (the meeting server, which
               VILPPU_MEET and --meet come before), "upnp = no"
  vilppu-<time>.png  screenshots (F12, Shift+F12)
All are in the game's folder: the current folder when it holds any of the first
three files (in any case); otherwise, as when started from the desktop's menu,
$XDG_DATA_HOME/vilppu (by default ~/.local/share/vilppu), made on the first
start; --dir names it outright (never a folder of the installed game). A data
file the game's folder lacks is read from the installed share/vilppu/ folder,
which the game never writes over; installed with the prefix ~/.local, that
folder is the per-user folder itself. A file that cannot be written is told in
one line on standard error.

Exit status:
  0   left normally (the menu, the window's close button, Ctrl+C, SIGTERM or
      SIGHUP: the settings are saved and the run's replay kept)
  1   the game's emergency exit, or a failure underneath the game
  2   no window could be opened (no display)
  3   --verify: the played run differs from the recorded one, or the file was
      recorded by another version of the game
  64  a wrong command line
  65  a replay file that is damaged, truncated, of a newer version, too long to
      check or not a replay (or not a file at all), or whose data files differ
      from those of the recorded run
  69  --join: no match came about (no answer, refused, another version, no host
      with the code at the meeting server)
  73  --record: the file cannot be written (found out before the run)

Window keys:
  Alt+Enter  full screen on / off
  F12        save a screenshot of the screen as shown in the game's folder (the
             window's title says where); Shift+F12 saves the raw frame
  the window's close button, Ctrl+C in the terminal, a kill or a logout ends the
  game at once

Gamepads: the first steers Vilppu, the second Sulo (d-pad or left stick, south
button jumps), a third waits until one of them goes; Start is Enter, Back is
Esc.
)";
  return t;
}

// The version is joined to its neighbours as adjacent string literals, so a build that defines
// VILPPU_VERSION has to give it with its quotes.
std::string version_text() {
  return "vilppu " VILPPU_VERSION "\n";
}

}  // namespace vilppu::app
