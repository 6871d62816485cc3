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

// The newest format version this program writes and reads.
constexpr int format_version = 1;
// Files larger than this are not replays of ours.
constexpr std::size_t largest_file = 64u << 20;
// The most data files a replay lists, and the largest settings file it keeps.
constexpr std::size_t most_data_files = 16;
constexpr std::size_t largest_settings = 1u << 20;
// The settings file, whose bytes a replay keeps.
constexpr const char* settings_file = "vilppu.cfg";

// A data file the recorded run read, as it found it.
struct DataFile {
  std::string name;
  bool present = false;
  std::uint64_t size = 0;
  std::uint64_t hash = 0;  // stream::Hash of the bytes
  friend bool operator==(const DataFile&, const DataFile&) = default;
};

struct Header {
  int version = format_version;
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
// end entry.
struct Recording {
  Header header;
  std::vector<dos::stream::Entry> entries;
  friend bool operator==(const Recording&, const Recording&) = default;
};

// The file's bytes. The entries must be in order of position and end with an end entry.
std::vector<std::uint8_t> encode(const Recording& recording);

// Reads a file's bytes. On failure `error` says in one line what is wrong with them.
std::optional<Recording> decode(std::span<const std::uint8_t> bytes, std::string& error);

// A data file's name as a replay may hold it: a plain name in the game's folder.
bool plain_file_name(const std::string& name);

// The game's version that this build writes into its replays.
const char* game_version();

}  // namespace replay
