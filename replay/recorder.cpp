// replay: the recorder and the atomic file write.
#include "replay/recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "game/ai_strong.h"
#include "game/globals.h"
#include "platform/file_io.h"
#include "platform/machine.h"

namespace replay {

// Collects a run's stream and the state of its files into a Recording, and stores bytes on disk in
// one step. Once attached, a Recorder receives entries through put() and file reads through
// on_read(), until finish() adds the closing check and the end entry and detaches it.
// settings_in_force() is shared with the player, so both sides hash the same values.
bool write_atomically(const std::string& path, std::span<const std::uint8_t> bytes) {
  // In the target's own folder, so that the rename stays within one file system.
  std::string temp = path + ".tmp-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  // The mask can only be read by setting it, so it is put straight back. mkstemp() creates a
  // private file; with a mask of 022 it becomes 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  bool ok = dos::write_fully(fd, bytes.data(), bytes.size());
  // Synced before the rename, so the new name never stands for data not yet written out.
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

std::uint64_t settings_in_force(bool at_run_end) {
  using namespace vilppu;
  dos::stream::Hash h;
  // The order and number of values are part of the hash: changing either makes existing version 3
  // recordings differ. At the run's end a 0 holds the players setting's place.
  for (const int v :
       {mox, voitot, blop, hypynpituus, hypyt, at_run_end ? 0 : kpeli, mmo, kieli, yla1, ala1,
        vasen1, oikea1, hyppy1, yla2, ala2, vasen2, oikea2, hyppy2, kursori})
    h.add_int(v);
  return h.value;
}

Recorder::Recorder(bool mouse_present) {
  recording_.header.game_version = game_version();
  recording_.header.mouse_present = mouse_present;
  // Read once, here, so the opponent has to be chosen before the recorder is built.
  recording_.header.strong_opponent = vilppu::opponent == vilppu::Opponent::strong;
}

Recorder::~Recorder() {
  // Covers a run that never reached finish(): the machine must not keep pointers to a destroyed
  // recorder.
  if (attached_) {
    dos::set_stream(nullptr, nullptr);
    dos::set_file_hook(nullptr);
  }
}

void Recorder::attach() {
  dos::set_stream(nullptr, this);
  dos::set_file_hook(this);
  attached_ = true;
}

Recording Recorder::finish(int status) {
  const bool ended =
      !recording_.entries.empty() && recording_.entries.back().kind == dos::stream::Kind::end;
  // The run checked as it ends, however it ends: the rounds left unfinished, the menu and
  // the exit screens are checked too.
  if (!ended) {
    // Added directly instead of through put(), which would hash the settings with the players
    // setting included.
    recording_.entries.push_back(dos::end_check());
    recording_.entries.back().settings = settings_in_force(true);
  }
  if (attached_) {
    // Called while still attached, so that an end entry can arrive through put().
    dos::stream_end(status);
    dos::set_stream(nullptr, nullptr);
    dos::set_file_hook(nullptr);
    attached_ = false;
  }
  // If no end entry arrived, one is made with the position and time of the last entry.
  if (recording_.entries.empty() || recording_.entries.back().kind != dos::stream::Kind::end) {
    dos::stream::Entry end{dos::stream::Kind::end};
    end.x = status;
    if (!recording_.entries.empty()) {
      end.at = recording_.entries.back().at;
      end.t_ms = recording_.entries.back().t_ms;
    }
    recording_.entries.push_back(end);
  }
  return recording_;
}

void Recorder::put(const dos::stream::Entry& entry) {
  recording_.entries.push_back(entry);
  if (entry.kind == dos::stream::Kind::check)
    recording_.entries.back().settings = settings_in_force(false);
}

void Recorder::on_read(const std::string& path, std::optional<std::vector<std::uint8_t>>& bytes) {
  if (path == settings_file) {
    // The settings as the run started with them; later reads see what the run wrote.
    if (!settings_read_ && (!bytes || bytes->size() <= largest_settings))
      recording_.header.settings = bytes;
    // Set even when the bytes were too large to keep, so a later read cannot pass for the starting
    // settings.
    settings_read_ = true;
    return;
  }
  // Only the first read of a name counts, so a file changed during the run keeps its initial hash.
  if (seen_.count(path) || !plain_file_name(path) ||
      recording_.header.files.size() >= most_data_files)
    return;
  seen_[path] = true;
  DataFile f;
  f.name = path;
  f.present = bytes.has_value();
  if (bytes) {
    f.size = bytes->size();
    dos::stream::Hash h;
    h.add(bytes->data(), bytes->size());
    f.hash = h.value;
  }
  recording_.header.files.push_back(std::move(f));
}

bool Recorder::on_write(const std::string&) {
  return true;
}

}  // namespace replay
