// replay: the recorded stream as the machine's source, the checks compared as they come.
#include "replay/player.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <limits>

#include "game/ai_strong.h"
#include "game/game.h"
#include "platform/file_io.h"
#include "platform/headless/headless.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/read_fallback.h"
#include "replay/recorder.h"

namespace replay {

using dos::stream::Entry;
using dos::stream::Kind;

namespace {

// Plays a recorded run back through the machine and stops it at the first point where it differs.
// A Playback serves as the machine's source, sink and file hook at once: take() hands out recorded
// inputs by stream position, while put() holds each played check against the next recorded one. A
// mismatch is stored in the outcome and thrown through the running program to play_back(), which
// turns every way of ending into an Outcome. The play() overloads differ only in where the entries
// come from. verify() loads a file, plays it on the headless host and maps the Outcome to an exit
// status.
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

// The check's x is Vilppu's figure and y is Sulo's: sulo_crashed with x 3 and y 2 gives "Sulo
// crashed (Vilppu 3, Sulo 2)".
std::string describe(const Entry& check) {
  return std::string(result_text(check.code)) + " (Vilppu " + std::to_string(check.x) + ", Sulo " +
         std::to_string(check.y) + ")";
}

std::string rounds_text(int n) {
  return std::to_string(n) + (n == 1 ? " round" : " rounds");
}

// Thrown from a check that differs, to end the played run there.
struct Differs {};
// Thrown from a query once the played run has cost more than a file may make it cost.
struct TooLong {
  std::string why;
};

// Milliseconds as seconds with three decimals: 1234 gives "1.234 s".
std::string seconds_text(std::int64_t ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f s", static_cast<double>(ms) / 1000.0);
  return buf;
}

// What a check of format version 3 holds beyond the screen and the worms, where it
// differs: a few words that follow "but", or nothing.
std::string other_halves(const Entry& want, const Entry& got) {
  // The first difference wins, so a run that is off in both time and settings is reported as a
  // difference of speed.
  if (want.game_ms != got.game_ms)
    return "at another game time (recorded " + seconds_text(want.game_ms) + ", played " +
           seconds_text(got.game_ms) + "): the speed differs";
  if (want.settings != got.settings) return "with other settings in force";
  if (want.seen != got.seen) return "the screen differed before it";
  return "";
}

// The recorded entries in order, from a recording's list or read again from a file's
// bytes.
class Cursor {
 public:
  // Only a pointer is kept, so the list must outlive the cursor. A set list_ also tells next()
  // which of the two origins to read.
  explicit Cursor(const std::vector<Entry>& list) : list_(&list) {}
  explicit Cursor(EntryReader reader) : reader_(std::move(reader)) {}
  std::optional<Entry> next() {
    if (list_) {
      if (next_ >= list_->size()) return std::nullopt;
      return (*list_)[next_++];
    }
    return reader_->next();
  }

 private:
  const std::vector<Entry>* list_ = nullptr;
  std::optional<EntryReader> reader_;
  std::size_t next_ = 0;
};

// One kind of the recorded entries, one ahead.
class Lane {
 public:
  // Reads ahead at once, so peek() is valid from the start. Each lane owns its cursor, which lets
  // inputs and checks move forward independently of each other.
  Lane(Cursor cursor, bool checks) : cursor_(std::move(cursor)), checks_(checks) { advance(); }
  const std::optional<Entry>& peek() const { return next_; }
  void advance() {
    // Skips the entries of the other lane; an empty next_ means that the recording is used up.
    do {
      next_ = cursor_.next();
    } while (next_ && !wanted(*next_));
  }

 private:
  bool wanted(const Entry& e) const {
    // The end entry belongs to neither lane. Playback picks it up in its own pass over the
    // entries.
    if (e.kind == Kind::end) return false;
    return (e.kind == Kind::check) == checks_;
  }
  Cursor cursor_;
  bool checks_;
  std::optional<Entry> next_;
};

class Playback final : public dos::stream::Source,
                       public dos::stream::Sink,
                       public dos::stream::Files {
 public:
  // `entries` gives a fresh cursor over the recorded entries each time it is called.
  Playback(const Header& header, const std::function<Cursor()>& entries, const Bounds& bounds)
      : header_(header), bounds_(bounds), inputs_(entries(), false), checks_(entries(), true) {
    // A separate pass before the run starts: take() needs the end's position from the first query
    // on, and the messages need the number of recorded rounds.
    Cursor all = entries();
    while (std::optional<Entry> e = all.next()) {
      if (e->kind == Kind::end) end_ = *e;
      if (e->kind == Kind::check && e->code == dos::stream::run_end) run_end_ = *e;
      // Relies on the round results having codes no higher than vilppu_crashed; a check with a
      // higher code is not counted as a round.
      if (e->kind == Kind::check && e->code <= dos::stream::vilppu_crashed) ++rounds_;
    }
  }

  std::optional<Entry> take(std::uint64_t at, dos::stream::Query) override {
    // A query at the end's own position is still answered; only one beyond it throws.
    if (at > end_.at) throw dos::stream::Ended("the run goes on past the end of the recording");
    // The work of checking is bounded by the played run, not only by what the file holds.
    const dos::StreamWork work = dos::stream_work();
    // Round blocks are converted to whole fields by integer division: 7 setups and blocks worth
    // two and a half fields count as 9. Reaching the bound exactly is still allowed.
    if (work.setups + work.fills / fills_a_setup > bounds_.setups)
      throw TooLong{"the run is too long to check (more than " + std::to_string(bounds_.setups) +
                    " fields drawn: a match begun, a round or " + std::to_string(fills_a_setup) +
                    " round blocks each)"};
    if (work.game_ms > bounds_.game_ms)
      throw TooLong{"the run is too long to check (more than " + seconds_text(bounds_.game_ms) +
                    " of game time)"};
    const std::optional<Entry>& next = inputs_.peek();
    // An entry is due once the run reaches its position: one recorded at 50 is held back at 49 and
    // given at 50. One entry is given per call, so several that are due come out in recorded
    // order.
    if (next && next->at <= at) {
      // Copied before advance(), because `next` refers to the lane's own slot, which advance()
      // overwrites.
      const Entry e = *next;
      inputs_.advance();
      return e;
    }
    return std::nullopt;
  }

  void offer(const Entry& e) override {
    // Of what is offered, only a quit has an effect, and it merely sets a flag. play_back() looks
    // at the flag once the program has come to an end.
    if (e.kind == Kind::quit) stopped_ = true;
  }
  bool stopped_by_host() const { return stopped_; }

  void put(const Entry& e) override {
    // Handled apart from the round ends, since leaving a match consumes a recorded check but must
    // not raise the round count.
    if (e.kind == Kind::check && e.code == dos::stream::match_left) {
      // A file of version 1 does not check a match left by Esc.
      if (header_.version < 2) return;
      const std::optional<Entry>& want = checks_.peek();
      // Rounds are named by the one in progress: with 2 completed, the message speaks of round 3.
      const std::string round = "round " + std::to_string(outcome.rounds + 1);
      if (!want || want->code != dos::stream::match_left)
        differ(round + ": the played run leaves the match, the recorded one does not");
      if (want->value != e.value || want->at != e.at)
        differ(round + ": left as recorded, but the screen or the worms differ");
      if (const std::string other = halves(*want, e); !other.empty())
        differ(round + ": left as recorded, but " + other);
      checks_.advance();
      return;
    }
    if (e.kind == Kind::check) {
      // The tests below go from coarse to fine: the kind of check, then result and score, then
      // screen and position, then the parts added by version 3. The message thus names the
      // plainest difference.
      const std::optional<Entry>& want = checks_.peek();
      if (want && want->code == dos::stream::match_left)
        differ("round " + std::to_string(outcome.rounds + 1) +
               " ends in the played run, where the recorded match was left");
      // The run_end check sits in the same lane but is never consumed here; meeting it means that
      // no recorded round is left. check_run_end() compares it from its own copy.
      if (!want || want->code == dos::stream::run_end) {
        differ("round " + std::to_string(outcome.rounds + 1) +
               " ends in the played run, and the recording has no such round");
      }
      // differ() does not return, so `want` is known to hold a check from here on.
      if (want->code != e.code || want->x != e.x || want->y != e.y) {
        differ("round " + std::to_string(outcome.rounds + 1) + ": recorded " + describe(*want) +
               ", played " + describe(e));
      }
      if (want->value != e.value || want->at != e.at) {
        differ("round " + std::to_string(outcome.rounds + 1) + ": " + describe(*want) +
               " as recorded, but the screen or the worms differ");
      }
      if (const std::string other = halves(*want, e); !other.empty()) {
        differ("round " + std::to_string(outcome.rounds + 1) + ": " + describe(*want) +
               " as recorded, but " + other);
      }
      // Reached only when everything matched, so the counts below cover only rounds that came as
      // recorded.
      checks_.advance();
      ++outcome.rounds;
      // The win goes to the worm that did not crash; a double crash raises neither count.
      if (e.code == dos::stream::sulo_crashed) ++outcome.vilppu;
      if (e.code == dos::stream::vilppu_crashed) ++outcome.sulo;
    } else if (e.kind == Kind::end) {
      ended_ = true;
      outcome.status = e.x;
      // Missing rounds are reported before a differing status: with 5 recorded and 3 played, the
      // message is that round 4 never ends.
      if (outcome.rounds < rounds_) {
        differ("round " + std::to_string(outcome.rounds + 1) +
               " never ends in the played run (it ended with status " + std::to_string(e.x) + ")");
      }
      if (e.x != end_.x || e.at != end_.at) {
        differ("after " + last_round() + " the played run ends with status " + std::to_string(e.x) +
               " where the recorded one ended with status " + std::to_string(end_.x));
      }
    }
  }

  // The played run's end against the recorded one's (a file of version 1 has none).
  void check_run_end(const Entry& played) {
    // With rounds still missing nothing is compared here, so that the end entry's handling in
    // put() can name the round that never ended.
    if (!run_end_ || outcome.rounds < rounds_) return;
    if (run_end_->value != played.value || run_end_->at != played.at) {
      differ("after " + last_round() +
             ": the run's end differs (the screen or the worms as it ended)");
    }
    if (const std::string other = halves(*run_end_, played, true); !other.empty())
      differ("after " + last_round() + ": the run ends as recorded, but " + other);
  }

  // The settings file is the recorded one: the one on disk is neither read nor written.
  bool supplies(const std::string& path) override { return path == settings_file; }
  void on_read(const std::string& path, std::optional<std::vector<std::uint8_t>>& bytes) override {
    // Replaces whatever was read, and a recorded absence of the file is passed on as well. Other
    // files keep their bytes from disk, which is why load_for_playing() compares those beforehand.
    if (path == settings_file) bytes = header_.settings;
  }
  bool on_write(const std::string& path) override {
    // Nothing a replay's run writes reaches the disk.
    (void)path;
    return false;
  }

  // A difference that ends the run without a check.
  void stopped(const std::string& why) {
    // A difference found earlier is the real cause and is kept.
    if (!outcome.difference.empty()) return;
    // With 2 of 5 rounds done this reads "round 3 never ends: ...", and with all 5 done "after
    // round 5: ...".
    outcome.difference = outcome.rounds < rounds_
                             ? "round " + std::to_string(outcome.rounds + 1) + " never ends: " + why
                             : "after " + last_round() + ": " + why;
  }
  bool ended() const { return ended_; }

  Outcome outcome;

 private:
  [[noreturn]] void differ(const std::string& why) {
    if (outcome.difference.empty()) outcome.difference = why;
    // Thrown even when an earlier difference is already stored, so callers can rely on control not
    // coming back.
    throw Differs{};
  }
  // A check's other halves, in a file that holds them (format version 3).
  std::string halves(const Entry& want, Entry played, bool at_run_end = false) const {
    if (header_.version < 3) return "";
    // The played entry arrives without its settings. They are taken from the game's globals at the
    // moment of the check, into a copy, so the caller's entry stays as it was.
    played.settings = settings_in_force(at_run_end);
    return other_halves(want, played);
  }
  std::string last_round() const {
    return outcome.rounds == 0 ? "the start" : "round " + std::to_string(outcome.rounds);
  }

  // Held by reference: the header must outlive the playback, as it does while play() runs.
  const Header& header_;
  Bounds bounds_;
  Lane inputs_, checks_;
  Entry end_;
  std::optional<Entry> run_end_;
  int rounds_ = 0;
  bool ended_ = false;
  bool stopped_ = false;
};

Outcome play_back(const Header& header, const std::function<Cursor()>& entries, dos::Host& host,
                  const std::function<void()>& program, const Bounds& bounds) {
  // Declared before Detach below, hence destroyed after it: the machine is detached while the
  // playback still exists.
  Playback playback(header, entries, bounds);
  dos::boot(host, header.mouse_present);
  const QuietStdout quiet;
  dos::set_stream(&playback, &playback);
  dos::set_file_hook(&playback);
  // The run plays against the opponent it was recorded with.
  struct Detach {
    // Saved as Detach is constructed, which must come before the assignment below; otherwise the
    // recorded opponent would stay in force after the replay.
    vilppu::Opponent before = vilppu::opponent;
    ~Detach() {
      dos::set_stream(nullptr, nullptr);
      dos::set_file_hook(nullptr);
      vilppu::opponent = before;
    }
  } detach;
  vilppu::opponent = header.strong_opponent ? vilppu::Opponent::strong : vilppu::Opponent::faithful;
  // Stays at -1 unless the program leaves through ProgramExit. A program that simply returns is
  // therefore treated as a run that stopped short.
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
  } catch (const TooLong& e) {
    // Returned at once: going past a bound is not a difference, so `difference` is not filled in
    // for it and `same` stays false.
    Outcome out = playback.outcome;
    out.too_long = e.why;
    return out;
  } catch (const dos::stream::Ended& e) {
    playback.stopped(e.what());
  } catch (const std::exception& e) {
    playback.stopped(e.what());
  }
  // Tested before any verdict: a run cut off by the viewer is reported as stopped, whatever the
  // comparison had found.
  if (playback.stopped_by_host()) {
    Outcome out = playback.outcome;
    out.stopped = true;
    out.status = status;
    return out;
  }
  // The end is compared only when nothing differed before, which keeps the first difference as the
  // reported one.
  if (status >= 0 && playback.outcome.difference.empty()) {
    try {
      // The final check is taken and compared before the end is announced, the same order in which
      // Recorder::finish() writes the two. A Differs thrown here needs no handling, as its text is
      // already stored.
      playback.check_run_end(dos::end_check());
      dos::stream_end(status);
    } catch (const Differs&) {
    }
  } else if (status < 0 && playback.outcome.difference.empty()) {
    playback.stopped("the played run stopped");
  }
  Outcome out = playback.outcome;
  // No stored difference is the sole test for success, so each failing path above has to store one
  // or return early.
  out.same = out.difference.empty();
  return out;
}

}  // namespace

QuietStdout::QuietStdout() {
  // Text already buffered belongs to the real output and must leave before the descriptor is
  // switched.
  std::fflush(stdout);
  saved_ = ::dup(STDOUT_FILENO);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  // Redirects only when the old descriptor was saved, since otherwise it could not be put back.
  if (saved_ >= 0 && null >= 0) ::dup2(null, STDOUT_FILENO);
  if (null >= 0) ::close(null);
}

QuietStdout::~QuietStdout() {
  // Pushes what the program left in the buffer into the null device; after the restore it would
  // appear on the terminal.
  std::fflush(stdout);
  if (saved_ < 0) return;
  ::dup2(saved_, STDOUT_FILENO);
  ::close(saved_);
}

std::optional<File> load(const std::string& path, std::string& error) {
  dos::ReadFailure why = dos::ReadFailure::none;
  std::optional<std::vector<std::uint8_t>> bytes = dos::read_regular_file(path, largest_file, &why);
  if (!bytes) {
    error = why == dos::ReadFailure::too_large ? "the file is too large to be a replay"
                                               : dos::failure_text(why);
    return std::nullopt;
  }
  return read(std::move(*bytes), error);
}

std::vector<std::string> differing_data_files(const Header& header) {
  std::vector<std::string> names;
  for (const DataFile& f : header.files) {
    const auto bytes = dos::read_file(f.name);
    // Presence has to agree first. A file absent both then and now counts as the same, while one
    // that has since appeared is listed.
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

namespace {

// The folders a data file is looked for in: the current one, then the installed data.
std::string folders_looked_in() {
  std::error_code ec;
  std::string where = shown_path(std::filesystem::current_path(ec).string());
  // Without a known current folder the message falls back to a plain dot.
  if (ec) where = ".";
  if (const std::optional<std::string> installed = dos::read_fallback_path("vilppu.dat"))
    where += " and " + shown_path(std::filesystem::path(*installed).parent_path().string());
  return where;
}

}  // namespace

std::optional<File> load_for_playing(const std::string& path, std::string& error) {
  std::optional<File> f = load(path, error);
  if (!f) return f;
  // A file that differs and cannot be read now is one the run found: it is missing.
  std::string differ, missing;
  // Each name brings its own leading space, so the lists can be appended directly after the colon
  // of the messages below.
  for (const std::string& name : differing_data_files(f->header))
    (dos::read_file(name) ? differ : missing) += " " + name;
  if (differ.empty() && missing.empty()) return f;
  std::string why;
  if (!differ.empty()) why = "the data files differ from those of the recorded run:" + differ;
  if (!missing.empty()) {
    // Both complaints can apply at once; the separator is added only then.
    if (!why.empty()) why += "; ";
    why += "the recorded run's data files are missing:" + missing + " (looked in " +
           folders_looked_in() + ")";
  }
  error = why;
  return std::nullopt;
}

std::string other_version(const Header& header) {
  // An exact comparison of the version texts: any deviation counts as another version.
  if (header.game_version == game_version()) return "";
  return "recorded by vilppu " +
         (header.game_version.empty() ? std::string("of no version")
                                      : shown_version(header.game_version)) +
         ", this is vilppu " + game_version();
}

Outcome play(const Recording& recording, dos::Host& host, const std::function<void()>& program,
             const Bounds& bounds) {
  // The lambda makes a new cursor over the same list at each call, as the two lanes and the first
  // pass each need their own. Capturing by reference is enough because play_back() finishes before
  // this returns.
  return play_back(
      recording.header, [&recording] { return Cursor(recording.entries); }, host, program, bounds);
}

Outcome play(const File& file, dos::Host& host, const std::function<void()>& program,
             const Bounds& bounds) {
  return play_back(
      file.header, [&file] { return Cursor(file.entries()); }, host, program, bounds);
}

const char* partly_checked(int version) {
  // Tested from the oldest version up: 1 gives the first text, 2 the second, and 3 or later an
  // empty one.
  if (version < 2) return " (old format: the run's end and matches left are not checked)";
  if (version < 3)
    return " (old format: the speed, the settings and the screen between checks are not checked)";
  return "";
}

int verify(const std::string& path, std::FILE* out, std::FILE* err, const Bounds& bounds) {
  std::string error;
  const std::string shown = shown_path(path);
  const std::optional<File> f = load_for_playing(path, error);
  if (!f) {
    std::fprintf(err, "vilppu: %s: %s\n", shown.c_str(), error.c_str());
    return status_bad_file;
  }
  dos::HeadlessHost host;
  // The recorded stream's end bounds the run; the host need not guess at starving.
  host.set_starve_after_ms(std::numeric_limits<std::int64_t>::max() / 4'000'000);
  const Outcome o = play(*f, host, {}, bounds);
  // Has to come before the test of `same`, which is false here too and would print an empty
  // difference with the wrong status.
  if (!o.too_long.empty()) {
    std::fprintf(err, "vilppu: %s: %s\n", shown.c_str(), o.too_long.c_str());
    return status_bad_file;
  }
  // Another version's rules may differ: its run is not vouched for, whatever it did here.
  const std::string other = other_version(f->header);
  // A real difference is reported first, with the other version added in parentheses as a possible
  // reason.
  if (!o.same) {
    std::fprintf(err, "vilppu: %s: replay differs%s: %s\n", shown.c_str(),
                 other.empty() ? "" : (" (" + other + ")").c_str(), o.difference.c_str());
    return status_differs;
  }
  if (!other.empty()) {
    std::fprintf(err, "vilppu: %s: %s: the rules may differ (%s came as recorded)\n", shown.c_str(),
                 other.c_str(), rounds_text(o.rounds).c_str());
    return status_differs;
  }
  // A file of an older format is checked only as far as it holds checks: it says so.
  std::fprintf(out, "replay ok%s: %s, Vilppu %d, Sulo %d\n", partly_checked(f->header.version),
               rounds_text(o.rounds).c_str(), o.vilppu, o.sulo);
  return 0;
}

}  // namespace replay
