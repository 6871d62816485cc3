// replay: the recorder that a run writes itself into.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "platform/stream.h"
#include "replay/format.h"

namespace replay {

// Writes `bytes` to `path` the way the settings file is written: into a new file beside
// it, synced, then renamed over the old one, so that the old file stays whole until the
// new one is. False when it could not be written.
bool write_atomically(const std::string& path, std::span<const std::uint8_t> bytes);

// The settings in force, as a check of format version 3 holds them: the eight settings
// the file keeps, the ten keys and the menu's selected row. At the run's end the players
// setting is left out: a network host puts its own player's setting back as it leaves.
std::uint64_t settings_in_force(bool at_run_end);

// Collects the stream of a run and what it found of its files. Attach it after the
// machine's boot; save it at the run's end, however the run ended.
class Recorder final : public dos::stream::Sink, public dos::stream::Files {
 public:
  explicit Recorder(bool mouse_present);
  ~Recorder() override;
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Becomes the machine's sink and the file hook.
  void attach();
  // Marks the end with `status`, detaches, and returns the whole recording.
  Recording finish(int status);
  // What the run has found so far: the settings bytes it started with and its data files.
  const Header& header() const { return recording_.header; }

  void put(const dos::stream::Entry& entry) override;
  void on_read(const std::string& path, std::optional<std::vector<std::uint8_t>>& bytes) override;
  bool on_write(const std::string& path) override;

 private:
  Recording recording_;
  std::map<std::string, bool> seen_;
  bool attached_ = false;
  bool settings_read_ = false;
};

}  // namespace replay
