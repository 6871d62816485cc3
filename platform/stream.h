// platform: the input stream, the one boundary through which the outside world reaches
// the emulated PC.
//
// A run of the program is a function of what the machine answers it from outside: the
// keys that reach the BIOS buffer and the shift state, the mouse driver's position and
// buttons, the clock's seconds (every time() and randomize()) and a request to quit.
// Each of those is an Entry, placed by the *query* during which it arrived: the machine
// counts the program's queries to the outside (every delay or sleep, every key wait,
// every keyboard or mouse poll, every clock read: each call that crosses into the host),
// so a position is how far the program has run, never a wall-clock time. A query that
// finds nothing new costs no entry; a clock read only costs one when the seconds changed.
//
// The machine talks to two small objects:
//
//   Sink    gets every entry the run produces, in order: with the host's live input, each
//           key, mouse change and quit as it arrives and each new clock reading; and in
//           every mode the program's own check entries (one at each round end: its result
//           and a hash of what a player could see) and the end of the run. A recorder
//           writes them to a file; a verifier compares them with a recorded run.
//   Source  when set, answers the program instead of the host: at each query the machine
//           asks it for the entries placed there and applies them exactly as the host's
//           input would have been. The host's own input then does not reach the program;
//           it is offered to the source instead (a replay ignores it, a network match
//           sends it to the peer). A window close or Ctrl+C still ends the run at once.
//
// The same stream fed to the same program (same settings bytes, same data files, same
// mouse driver) gives the same run, on any host. Positions and the clock are the whole
// truth; Entry::t_ms is only the pace a window replay shows it at.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace dos::stream {

enum class Kind : std::uint8_t {
  key = 0,            // a BIOS key code reached the keyboard buffer: `code`
  modifiers = 1,      // the shift state changed: `code` holds Modifier bits
  mouse_move = 2,     // the pointer moved to driver coordinates `x`, `y` (before clamping)
  mouse_buttons = 3,  // the buttons held changed: `code` bit 0 left, 1 right, 2 middle
  quit = 4,           // the window was closed or Ctrl+C came
  clock = 5,          // time() answers `value` seconds from this query on
  check = 6,          // the program's round end: `code` result, `x` Vilppu's and `y`
                      // Sulo's score after it, `value` the hash of the visible state
  end = 7,            // the run ended here with exit status `x`
};
constexpr int kind_count = 8;

// Bits of a modifiers entry.
enum Modifier : std::uint16_t { shift = 1, ctrl = 2, alt = 4, caps_lock = 8, num_lock = 16 };

// Results of a check entry.
// `run_end` checks the run at its last query, however it ended; `match_left` a round left
// by Esc, before the menu's reset.
enum Result : std::uint16_t {
  double_crash = 0,
  sulo_crashed = 1,
  vilppu_crashed = 2,
  run_end = 3,
  match_left = 4,
};

struct Entry {
  Kind kind = Kind::key;
  std::uint64_t at = 0;   // the query it belongs to; the first query of a run is 1
  std::int64_t t_ms = 0;  // host time since the stream was attached (pace only)
  std::uint16_t code = 0;
  std::int32_t x = 0, y = 0;
  std::uint64_t value = 0;
  // A check's other halves. `game_ms`: the program's own time when it was made, the
  // milliseconds of every delay and sleep it asked for since the stream was attached (the
  // speed it ran at). `seen`: what the screen showed before it, sampled once a second of
  // that time and folded together since the start. `settings`: a hash of the settings in
  // force (set by the replay's recorder and player, which know the program's settings).
  std::int64_t game_ms = 0;
  std::uint64_t seen = 0;
  std::uint64_t settings = 0;
  friend bool operator==(const Entry&, const Entry&) = default;
};

// What kind of query the machine is answering: a source that cannot know the answer yet
// (a network peer) needs it, and a key wait must end with a key or a quit.
enum class Query : std::uint8_t {
  delay,     // delay() or sleep(): input that came meanwhile waits in the buffer
  key_wait,  // getch() or bioskey(0) with an empty buffer: ends only with a key or a quit
  poll,      // kbhit(), bioskey(1), the mouse driver's read
  clock,     // time() or randomize()
};

class Sink {
 public:
  virtual ~Sink() = default;
  virtual void put(const Entry& entry) = 0;
};

class Source {
 public:
  virtual ~Source() = default;
  // The next entry placed at query `at`, or nothing when no more belong to it. Called
  // for every query in order, repeatedly until it answers nothing. For a key wait the
  // entries must hold a key or a quit; a source that has none to give (its stream is
  // over) throws Ended. A source may block here until it knows.
  virtual std::optional<Entry> take(std::uint64_t at, Query query) = 0;
  // Input the host delivered while this source answers the program.
  virtual void offer(const Entry& /*entry*/) {}
};

// Thrown into the program (from a query) when the source's stream is over.
struct Ended : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The program's files as a stream sees them: the settings file is part of a run's
// start, the data files must be the same ones for a run to repeat.
class Files {
 public:
  virtual ~Files() = default;
  // True when the hook gives this file's bytes itself: the disk is not read for it.
  virtual bool supplies(const std::string& /*path*/) { return false; }
  // A file opened for reading: `bytes` holds what is on disk (nothing when it could not
  // be opened, or when the hook supplies it); the hook may note it or replace it.
  virtual void on_read(const std::string& path,
                       std::optional<std::vector<std::uint8_t>>& bytes) = 0;
  // A file about to be written: false keeps the program's writing in memory only.
  virtual bool on_write(const std::string& path) = 0;
};

// FNV-1a, 64 bits: the hash of files and of check entries.
struct Hash {
  std::uint64_t value = 0xcbf29ce484222325ull;
  void add(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) {
      value ^= p[i];
      value *= 0x100000001b3ull;
    }
  }
  void add_int(std::int64_t v) {
    std::uint8_t b[8];
    for (int i = 0; i < 8; ++i)
      b[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i));
    add(b, sizeof b);
  }
};

}  // namespace dos::stream
