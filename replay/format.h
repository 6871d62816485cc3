// replay: recorded runs of the program, their file, and playing them back.
//
// Owns: the replay file (format.h: what a file holds, its writer and its reader), the
// recorder that every run writes into (recorder.h), and playing a file back on a host
// with the check of every round (player.h). Built on the input stream of
// platform/stream.h; the file format is described in docs/REPLAY.md.
// May include: platform, platform/headless, game (only to run the program).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/stream.h"

namespace replay {

// The newest format version this program writes and reads. Version 3 checks also carry
// the program's own time, the settings in force and the screens between checks. Files of
// version 2 (without those) and version 1 (without the check at the run's end and of a
// match left) are still read and played, and said to be checked only in part.
constexpr int format_version = 3;
// Files larger than this are not replays of ours.
constexpr std::size_t largest_file = 64u << 20;
// The most data files a replay lists, and the largest settings file it keeps.
constexpr std::size_t most_data_files = 16;
constexpr std::size_t largest_settings = 1u << 20;
// The settings file, whose bytes a replay keeps.
constexpr const char* settings_file = "vilppu.cfg";

// What a replay's run may hold, however long its file: what the checker plays through in a
// few seconds (bench/replay/measure_replay_bounds). Some two hours of a menu left waiting,
// a day of play, far more input than hands give.
constexpr std::uint64_t most_queries = 1ull << 24;
constexpr std::uint64_t most_inputs = 1ull << 20;  // keys, shift states, mouse changes, quits
constexpr std::uint64_t most_rounds = 1ull << 12;  // round-end checks
// What the played run itself may cost, whatever its file holds (a match begun and left at
// once costs a set-up of the field and little else): the fields drawn, each set-up of the
// field counting one (a round one, a match begun one more) and every 8 round blocks one
// more; and the program's own time, which the screen is sampled by. Past either the
// checker stops, and the run is too long to check.
constexpr std::uint64_t most_setups = 1ull << 13;
constexpr std::uint64_t fills_a_setup = 8;
constexpr std::int64_t most_game_ms = 24ll * 3600 * 1000;
// Queries a run may make before its first entry, and after each entry before the next one
// (version 2: the recorder writes the clock at least once a second).
constexpr std::uint64_t free_queries = 1ull << 20;
constexpr std::uint64_t queries_per_entry = 1ull << 16;

// A data file the recorded run read, as it found it.
struct DataFile {
  std::string name;
  bool present = false;
  std::uint64_t size = 0;
  std::uint64_t hash = 0;  // stream::Hash of the bytes
  friend bool operator==(const DataFile&, const DataFile&) = default;
};

struct Header {
  int version = format_version;  // 1 to 3; the writer writes it too
  std::string game_version;
  bool mouse_present = true;
  // The computer steered Sulo with the strong opponent (game/ai_strong.h) where it steers
  // him at all; false for the game's own.
  bool strong_opponent = false;
  std::optional<std::vector<std::uint8_t>> settings;  // nothing: there was no settings file
  std::vector<DataFile> files;
  friend bool operator==(const Header&, const Header&) = default;
};

// A whole recorded run: the stream in order, check entries included, ending with its
// end entry (in version 2 after the check of the run's end, when the run made a query).
struct Recording {
  Header header;
  std::vector<dos::stream::Entry> entries;
  friend bool operator==(const Recording&, const Recording&) = default;
};

// Reads from a span of bytes and can never reach past it: every read takes its bytes off
// the front of what is left, and a length is only ever compared with what is left. The
// first failure sticks, and so does its cause; after it every read gives zeros.
class SpanReader {
 public:
  explicit SpanReader(std::span<const std::uint8_t> bytes) : left_(bytes), size_(bytes.size()) {}
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  bool at_end() const { return left_.empty(); }
  std::size_t pos() const { return size_ - left_.size(); }
  std::size_t left() const { return left_.size(); }
  void fail(const std::string& why) {
    if (error_.empty()) error_ = why;
  }

  // The next `n` bytes; an empty span, and "truncated", when fewer are left.
  std::span<const std::uint8_t> take(std::uint64_t n);
  std::uint8_t byte();
  std::uint64_t varint();
  std::uint64_t fixed(int bytes);
  std::vector<std::uint8_t> block(std::uint64_t size);
  std::string text();  // a length byte and that many bytes

 private:
  std::span<const std::uint8_t> left_;
  std::size_t size_;
  std::string error_;
};

namespace detail {
// Move-to-front list of recent key codes, kept the same way by the writer and the reader.
class RecentKeys {
 public:
  static constexpr int size = 31;
  int find(std::uint16_t code) const;
  std::uint16_t at(int i) const { return codes_[static_cast<std::size_t>(i)]; }
  int used() const { return used_; }
  void use(std::uint16_t code);

 private:
  std::uint16_t codes_[size]{};
  int used_ = 0;
};
}  // namespace detail

// Reads a file's entries one at a time from its bytes (those after the header), keeping
// only what the next one is written from.
class EntryReader {
 public:
  EntryReader(std::span<const std::uint8_t> bytes, int version) : in_(bytes), version_(version) {}
  // The next entry; nothing after the end entry or on damage (then ok() is false).
  std::optional<dos::stream::Entry> next();
  bool ok() const { return in_.ok(); }
  const std::string& error() const { return in_.error(); }
  std::size_t pos() const { return in_.pos(); }

 private:
  SpanReader in_;
  int version_;
  detail::RecentKeys keys_;
  std::uint64_t at_ = 0;
  std::int64_t t_ms_ = 0, mouse_x_ = 0, mouse_y_ = 0, clock_ = 0, game_ms_ = 0;
  bool ended_ = false;
};

// A replay file read whole and found sound: its header and, kept as the file's own bytes
// (a few bytes an entry), its entries, read again one at a time whenever they are needed.
struct File {
  Header header;
  std::vector<std::uint8_t> bytes;
  std::size_t entries_from = 0, entries_to = 0;  // where the entries lie in `bytes`
  dos::stream::Entry end;                        // the last entry
  std::uint64_t entry_count = 0, inputs = 0, rounds = 0;
  EntryReader entries() const {
    return EntryReader(std::span(bytes).subspan(entries_from, entries_to - entries_from),
                       header.version);
  }
};

// The file's bytes. The entries must be in order of position and end with an end entry.
// Written in the header's version.
std::vector<std::uint8_t> encode(const Recording& recording);

// Reads a file's bytes and checks all of it. On failure `error` says in one line what is
// wrong with them.
std::optional<File> read(std::vector<std::uint8_t> bytes, std::string& error);

// The same, every entry read into the recording.
std::optional<Recording> decode(std::span<const std::uint8_t> bytes, std::string& error);
Recording expand(const File& file);

// A data file's name as a replay may hold it: a plain name in the game's folder.
bool plain_file_name(const std::string& name);

// The game's version that this build writes into its replays.
const char* game_version();

// A game version read from a file, fit for a message's one line: what is not a printable
// ASCII character shows as '?'.
std::string shown_version(const std::string& version);

// A path for a message's one line: control bytes (a newline, ESC) and the backslash
// written as escapes (\n, \x1b, \\), the rest as it is.
std::string shown_path(const std::string& path);

}  // namespace replay
