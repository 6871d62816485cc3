// replay: the recorded stream as the machine's source, the checks compared as they come.
#include "replay/player.h"

#include <fcntl.h>
#include <unistd.h>

#include <limits>

#include "game/ai_strong.h"
#include "game/game.h"
#include "platform/file_io.h"
#include "platform/headless/headless.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/read_fallback.h"

namespace replay {

using dos::stream::Entry;
using dos::stream::Kind;

namespace {

const char* result_text(int result) {
  switch (result) {
    case dos::stream::sulo_crashed:
      return "Sulo crashed";
    case dos::stream::vilppu_crashed:
      return "Vilppu crashed";
    default:
      return "double crash";
  }
}

std::string describe(const Entry& check) {
  return std::string(result_text(check.code)) + ", " + std::to_string(check.x) + "-" +
         std::to_string(check.y);
}

// Thrown from a check that differs, to end the played run there.
struct Differs {};

class Playback final : public dos::stream::Source,
                       public dos::stream::Sink,
                       public dos::stream::Files {
 public:
  explicit Playback(const Recording& r) : header_(r.header) {
    for (const Entry& e : r.entries) {
      if (e.kind == Kind::check) {
        checks_.push_back(e);
      } else if (e.kind == Kind::end) {
        end_ = e;
      } else {
        inputs_.push_back(e);
      }
    }
  }

  std::optional<Entry> take(std::uint64_t at, dos::stream::Query) override {
    if (at > end_.at) throw dos::stream::Ended("the run goes on past the end of the recording");
    if (next_ < inputs_.size() && inputs_[next_].at <= at) return inputs_[next_++];
    return std::nullopt;
  }

  void offer(const Entry& e) override {
    if (e.kind == Kind::quit) stopped_ = true;
  }
  bool stopped_by_host() const { return stopped_; }

  void put(const Entry& e) override {
    if (e.kind == Kind::check) {
      if (outcome.rounds >= static_cast<int>(checks_.size())) {
        differ("round " + std::to_string(outcome.rounds + 1) +
               " ends in the played run, and the recording has no such round");
      }
      const Entry& want = checks_[static_cast<std::size_t>(outcome.rounds)];
      if (want.code != e.code || want.x != e.x || want.y != e.y) {
        differ("round " + std::to_string(outcome.rounds + 1) + ": recorded " + describe(want) +
               ", played " + describe(e));
      }
      if (want.value != e.value || want.at != e.at) {
        differ("round " + std::to_string(outcome.rounds + 1) + ": " + describe(want) +
               " as recorded, but the screen or the worms differ");
      }
      ++outcome.rounds;
      if (e.code == dos::stream::sulo_crashed) ++outcome.vilppu;
      if (e.code == dos::stream::vilppu_crashed) ++outcome.sulo;
    } else if (e.kind == Kind::end) {
      ended_ = true;
      outcome.status = e.x;
      if (outcome.rounds < static_cast<int>(checks_.size())) {
        differ("round " + std::to_string(outcome.rounds + 1) +
               " never ends in the played run (it ended with status " + std::to_string(e.x) + ")");
      }
      if (e.x != end_.x || e.at != end_.at) {
        differ("after round " + std::to_string(outcome.rounds) +
               " the played run ends with status " + std::to_string(e.x) +
               " where the recorded one ended with status " + std::to_string(end_.x));
      }
    }
  }

  // The settings file is the recorded one: the one on disk is neither read nor written.
  bool supplies(const std::string& path) override { return path == settings_file; }
  void on_read(const std::string& path, std::optional<std::vector<std::uint8_t>>& bytes) override {
    if (path == settings_file) bytes = header_.settings;
  }
  bool on_write(const std::string& path) override {
    // Nothing a replay's run writes reaches the disk.
    (void)path;
    return false;
  }

  // A difference that ends the run without a check.
  void stopped(const std::string& why) {
    if (!outcome.difference.empty()) return;
    outcome.difference = outcome.rounds < static_cast<int>(checks_.size())
                             ? "round " + std::to_string(outcome.rounds + 1) + " never ends: " + why
                             : "after round " + std::to_string(outcome.rounds) + ": " + why;
  }
  bool ended() const { return ended_; }

  Outcome outcome;

 private:
  [[noreturn]] void differ(const std::string& why) {
    if (outcome.difference.empty()) outcome.difference = why;
    throw Differs{};
  }

  const Header& header_;
  std::vector<Entry> inputs_, checks_;
  Entry end_;
  std::size_t next_ = 0;
  bool ended_ = false;
  bool stopped_ = false;
};

}  // namespace

QuietStdout::QuietStdout() {
  std::fflush(stdout);
  saved_ = ::dup(STDOUT_FILENO);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved_ >= 0 && null >= 0) ::dup2(null, STDOUT_FILENO);
  if (null >= 0) ::close(null);
}

QuietStdout::~QuietStdout() {
  std::fflush(stdout);
  if (saved_ < 0) return;
  ::dup2(saved_, STDOUT_FILENO);
  ::close(saved_);
}

std::optional<Recording> load(const std::string& path, std::string& error) {
  bool too_large = false;
  const std::optional<std::vector<std::uint8_t>> bytes =
      dos::read_regular_file(path, largest_file, &too_large);
  if (!bytes) {
    error = too_large ? "the file is too large to be a replay" : "cannot read the file";
    return std::nullopt;
  }
  return decode(*bytes, error);
}

std::vector<std::string> differing_data_files(const Header& header) {
  std::vector<std::string> names;
  for (const DataFile& f : header.files) {
    const auto bytes = dos::read_file(f.name);
    bool same = bytes.has_value() == f.present;
    if (same && bytes) {
      dos::stream::Hash h;
      h.add(bytes->data(), bytes->size());
      same = bytes->size() == f.size && h.value == f.hash;
    }
    if (!same) names.push_back(f.name);
  }
  return names;
}

std::optional<Recording> load_for_playing(const std::string& path, std::string& error) {
  std::optional<Recording> r = load(path, error);
  if (!r) return r;
  const std::vector<std::string> differ = differing_data_files(r->header);
  if (!differ.empty()) {
    error = "the data files differ from those of the recorded run:";
    for (const std::string& name : differ) error += " " + name;
    return std::nullopt;
  }
  return r;
}

Outcome play(const Recording& recording, dos::Host& host, const std::function<void()>& program) {
  Playback playback(recording);
  dos::boot(host, recording.header.mouse_present);
  const QuietStdout quiet;
  dos::set_stream(&playback, &playback);
  dos::set_file_hook(&playback);
  // The run plays against the opponent it was recorded with.
  struct Detach {
    vilppu::Opponent before = vilppu::opponent;
    ~Detach() {
      dos::set_stream(nullptr, nullptr);
      dos::set_file_hook(nullptr);
      vilppu::opponent = before;
    }
  } detach;
  vilppu::opponent =
      recording.header.strong_opponent ? vilppu::Opponent::strong : vilppu::Opponent::faithful;
  int status = -1;
  try {
    if (program) {
      program();
    } else {
      vilppu::alkutila();
      vilppu::peli();
    }
  } catch (const dos::ProgramExit& e) {
    status = e.status;
  } catch (const Differs&) {
  } catch (const dos::stream::Ended& e) {
    playback.stopped(e.what());
  } catch (const std::exception& e) {
    playback.stopped(e.what());
  }
  if (playback.stopped_by_host()) {
    Outcome out = playback.outcome;
    out.stopped = true;
    out.status = status;
    return out;
  }
  if (status >= 0 && playback.outcome.difference.empty()) {
    try {
      dos::stream_end(status);
    } catch (const Differs&) {
    }
  } else if (status < 0 && playback.outcome.difference.empty()) {
    playback.stopped("the played run stopped");
  }
  Outcome out = playback.outcome;
  out.same = out.difference.empty();
  return out;
}

int verify(const std::string& path, std::FILE* out, std::FILE* err) {
  std::string error;
  const std::optional<Recording> r = load_for_playing(path, error);
  if (!r) {
    std::fprintf(err, "vilppu: %s: %s\n", path.c_str(), error.c_str());
    return status_bad_file;
  }
  dos::HeadlessHost host;
  // The recorded stream's end bounds the run; the host need not guess at starving.
  host.set_starve_after_ms(std::numeric_limits<std::int64_t>::max() / 4'000'000);
  const Outcome o = play(*r, host);
  if (!o.same) {
    std::fprintf(err, "vilppu: %s: replay differs: %s\n", path.c_str(), o.difference.c_str());
    return status_differs;
  }
  std::fprintf(out, "replay ok: %d rounds, Vilppu %d, Sulo %d\n", o.rounds, o.vilppu, o.sulo);
  return 0;
}

}  // namespace replay
