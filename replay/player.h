// replay: playing a recorded run back, on the headless host to check it or in a window
// to watch it.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/host.h"
#include "replay/format.h"

namespace replay {

// Exit statuses of --verify and --replay.
constexpr int status_differs = 3;
constexpr int status_bad_file = 65;

// While it lives, what the played program writes to the terminal goes nowhere: a replay's
// output is the checker's line alone.
class QuietStdout {
 public:
  QuietStdout();
  ~QuietStdout();
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int saved_ = -1;
};

// Reads and checks a replay file; on failure `error` says what is wrong in one line. What
// is not a regular file (a folder, a pipe, a device) and a file over the largest size are
// refused before a byte is read.
std::optional<File> load(const std::string& path, std::string& error);

// The names of the recorded data files that the current folder holds otherwise (or
// holds where the run found none, or lacks).
std::vector<std::string> differing_data_files(const Header& header);

// load() and the data files' check together: the line for a bad file, or nothing.
std::optional<File> load_for_playing(const std::string& path, std::string& error);

// Empty when the file was recorded by this version of the game; else a few words that say
// by which ("recorded by vilppu 0.9, this is vilppu 1.0").
std::string other_version(const Header& header);

// What a played run may cost before the checker stops it (the fields drawn and the
// program's own time); tests make them smaller.
struct Bounds {
  std::uint64_t setups = most_setups;
  std::int64_t game_ms = most_game_ms;
};

struct Outcome {
  bool same = false;         // every check and the end came as recorded
  int rounds = 0;            // round ends that came as recorded
  int vilppu = 0, sulo = 0;  // of those, the rounds each worm won
  int status = 0;            // the played run's exit status
  bool stopped = false;      // the window was closed (or Esc) before the run ended
  std::string difference;    // when not the same: the first difference, in one line
  std::string too_long;      // the run went past a bound and was stopped: the line why
};

// Boots a machine on `host` with the recorded mouse driver and runs `program` (the game
// from its start when empty) on the recorded stream, checking every round end and the
// end. The settings file is neither read nor written: the run sees the recorded bytes.
// The check at the run's end, when the file has one, is compared once the run ends.
Outcome play(const Recording& recording, dos::Host& host, const std::function<void()>& program = {},
             const Bounds& bounds = {});
// The same from a file's bytes, its entries read as they are needed.
Outcome play(const File& file, dos::Host& host, const std::function<void()>& program = {},
             const Bounds& bounds = {});

// The words "replay ok" is followed by for a file of an older format, which holds fewer
// checks: " (old format: ... are not checked)", or nothing for the newest.
const char* partly_checked(int version);

// vilppu --verify FILE: plays the file on the headless host at full speed. Prints
// "replay ok: ..." to `out` and returns 0, or the first difference to `err` and 3 (3 as
// well for a file of another version of the game, whose rules may differ), or what is
// wrong with the file and 65 (65 as well for a run that goes past the bounds). A file of an
// older format says "replay ok" with the words of partly_checked().
int verify(const std::string& path, std::FILE* out, std::FILE* err, const Bounds& bounds = {});

}  // namespace replay
