// Recorded runs played back: the scripted runs recorded afresh and checked, the committed
// replays checked, and what a changed round, changed data files or a cut stream give.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/headless/work_folder.h"
#include "platform/read_fallback.h"
#include "replay/player.h"
#include "replay/recorder.h"
#include "scenarios.h"

namespace replay {
namespace {

namespace fs = std::filesystem;
using dos::stream::Kind;
using vilppu::replays::Scenario;

Recording recorded(const Scenario& s) {
  dos::HeadlessHost host(s.start_wall_seconds);
  return vilppu::replays::record(s, host);
}

Outcome played(const Recording& r) {
  std::string error;
  const std::optional<Recording> back = decode(encode(r), error);
  EXPECT_TRUE(back) << error;
  dos::HeadlessHost host;
  return play(back ? *back : r, host);
}

// The round ends a recording holds (its check of the run's end is none).
int checks_in(const Recording& r) {
  int n = 0;
  for (const auto& e : r.entries)
    n += e.kind == Kind::check && e.code <= dos::stream::vilppu_crashed;
  return n;
}

const Scenario& scenario(const std::string& name) {
  static const std::vector<Scenario> all = vilppu::replays::all();
  for (const Scenario& s : all)
    if (s.name == name) return s;
  throw std::runtime_error("no scenario " + name);
}

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_text(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// What --verify prints, and its status.
struct Verified {
  int status;
  std::string out, err;
};
Verified verified(const std::string& path) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  Verified v{verify(path, out, err), "", ""};
  for (auto [f, s] : {std::pair{out, &v.out}, std::pair{err, &v.err}}) {
    std::rewind(f);
    char buf[512];
    while (std::fgets(buf, sizeof buf, f)) *s += buf;
    std::fclose(f);
  }
  return v;
}

TEST(Replay, EveryScriptedRunPlaysBackAsRecorded) {
  for (const Scenario& s : vilppu::replays::all()) {
    SCOPED_TRACE(s.name);
    const dos::WorkFolder folder;
    const Recording r = recorded(s);
    const Outcome o = played(r);
    EXPECT_TRUE(o.same) << o.difference;
    EXPECT_EQ(o.rounds, checks_in(r));
    EXPECT_EQ(o.status, r.entries.back().x);
  }
}

// The committed replays, each in an empty game folder as it was recorded. A change to the
// game that changes what a player sees fails here: make them again with
// build/tests/make_replays tests/replay/data when the change is meant.
TEST(Replay, CommittedReplaysVerify) {
  std::vector<fs::path> files;
  for (const auto& f : fs::directory_iterator(VILPPU_REPLAYS))
    if (f.path().extension() == ".vlr") files.push_back(f.path());
  EXPECT_GE(files.size(), 4u);
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const dos::WorkFolder folder;
    const Verified v = verified(file.string());
    EXPECT_EQ(v.status, 0) << v.err;
    EXPECT_EQ(v.out.rfind("replay ok: ", 0), 0u) << v.out;
  }
}

// Files of the older versions of the format verify as they always did, each saying how far
// it is checked: version 1 has no check of the run's end or of a match left, version 2 no
// game time, settings or screens between checks.
TEST(Replay, OldFilesVerifyAndSaySo) {
  struct Folder {
    const char* name;
    const char* says;
  };
  for (const Folder& old :
       {Folder{"version1",
               "replay ok (old format: the run's end and matches left are not checked): "},
        Folder{"version2",
               "replay ok (old format: the speed, the settings and the screen between "
               "checks are not checked): "}}) {
    int files = 0;
    for (const auto& f : fs::directory_iterator(fs::path(VILPPU_REPLAYS) / old.name)) {
      SCOPED_TRACE(f.path().string());
      const dos::WorkFolder folder;
      const Verified v = verified(f.path().string());
      EXPECT_EQ(v.status, 0) << v.err;
      EXPECT_EQ(v.out.rfind(old.says, 0), 0u) << v.out;
      ++files;
    }
    EXPECT_GE(files, 4);
  }
}

// One round is one round.
TEST(Replay, OneRoundIsARound) {
  const dos::WorkFolder folder;
  ASSERT_TRUE(write_atomically("run.vlr", encode(recorded(scenario("mouse_menu")))));
  EXPECT_EQ(verified("run.vlr").out, "replay ok: 1 round, Vilppu 0, Sulo 1\n");
}

// A key changed in the round that a match was left in, by Esc or by the close button, is
// found: the run's end is checked too.
TEST(Replay, AChangedKeyInTheUnfinishedRoundIsFound) {
  for (const char* name : {"key_setup_quit", "one_player_conquer"}) {
    SCOPED_TRACE(name);
    const dos::WorkFolder folder;
    Recording r = recorded(scenario(name));
    std::size_t last_round = 0;
    for (std::size_t i = 0; i < r.entries.size(); ++i)
      if (r.entries[i].kind == Kind::check && r.entries[i].code <= dos::stream::vilppu_crashed)
        last_round = i;
    // The last key before the match is left, the round's end screen's key apart.
    dos::stream::Entry* steer = nullptr;
    bool past_key_wait = last_round == 0;
    for (std::size_t i = last_round + 1; i < r.entries.size(); ++i) {
      dos::stream::Entry& e = r.entries[i];
      if (e.kind == Kind::quit || (e.kind == Kind::key && e.code == vilppu::replays::key::esc))
        break;
      if (e.kind != Kind::key) continue;
      if (past_key_wait && e.code != vilppu::replays::key::space &&
          e.code != vilppu::replays::key::enter)
        steer = &e;
      past_key_wait = true;
    }
    ASSERT_NE(steer, nullptr) << "a steering key after the last round's end";
    ASSERT_TRUE(write_atomically("run.vlr", encode(r)));
    EXPECT_EQ(verified("run.vlr").status, 0);
    steer->code = 0x3062;  // 'b', nobody's key
    ASSERT_TRUE(write_atomically("changed.vlr", encode(r)));
    const Verified v = verified("changed.vlr");
    EXPECT_EQ(v.status, status_differs) << v.out;
    EXPECT_NE(v.err.find("replay differs: "), std::string::npos) << v.err;
  }
}

// A file of another version of the game may play by other rules: never "replay ok", and
// the line says which version made it.
TEST(Replay, AFileOfAnotherVersionSaysSo) {
  const dos::WorkFolder folder;
  Recording r = recorded(scenario("mouse_menu"));
  r.header.game_version = "0.9";
  ASSERT_TRUE(write_atomically("old.vlr", encode(r)));
  const Verified v = verified("old.vlr");
  EXPECT_EQ(v.status, status_differs);
  EXPECT_EQ(v.out, "");
  EXPECT_EQ(v.err, std::string("vilppu: old.vlr: recorded by vilppu 0.9, this is vilppu ") +
                       game_version() + ": the rules may differ (1 round came as recorded)\n");
  // When it also plays otherwise, the difference names the version too.
  for (auto& e : r.entries)
    if (e.kind == Kind::check && e.code <= dos::stream::vilppu_crashed) e.value ^= 1;
  ASSERT_TRUE(write_atomically("old.vlr", encode(r)));
  const Verified d = verified("old.vlr");
  EXPECT_EQ(d.status, status_differs);
  EXPECT_NE(d.err.find("replay differs (recorded by vilppu 0.9, this is vilppu "),
            std::string::npos)
      << d.err;
}

// A run that makes the checker work past its bounds is stopped there, with the line why
// and the status of a bad file: here matches begun and left at once, each a set-up of the
// field, against bounds made small.
TEST(Replay, ARunPastTheCheckersBoundsIsStopped) {
  const dos::WorkFolder folder;
  const Recording r = recorded(vilppu::replays::begun_and_left(12));
  ASSERT_TRUE(write_atomically("bomb.vlr", encode(r)));
  EXPECT_EQ(verified("bomb.vlr").status, 0) << verified("bomb.vlr").err;
  for (const int version : {1, 2, 3}) {
    SCOPED_TRACE(version);
    Recording old = r;
    old.header.version = version;
    if (version < 2) {
      std::erase_if(old.entries, [](const dos::stream::Entry& e) {
        return e.kind == Kind::check && e.code >= dos::stream::run_end;
      });
    }
    ASSERT_TRUE(write_atomically("old.vlr", encode(old)));
    Bounds small;
    small.setups = 10;
    const Verified v = [&] {
      std::FILE* out = std::tmpfile();
      std::FILE* err = std::tmpfile();
      Verified got{verify("old.vlr", out, err, small), "", ""};
      std::rewind(err);
      char buf[512];
      while (std::fgets(buf, sizeof buf, err)) got.err += buf;
      std::fclose(out);
      std::fclose(err);
      return got;
    }();
    EXPECT_EQ(v.status, status_bad_file);
    EXPECT_EQ(v.err,
              "vilppu: old.vlr: the run is too long to check (more than 10 fields drawn: a match "
              "begun, a round or 8 round blocks each)\n");
  }
  // The program's own time bounds it too.
  Bounds short_time;
  short_time.game_ms = 5000;
  dos::HeadlessHost host;
  const Outcome o = play(r, host, {}, short_time);
  EXPECT_EQ(o.too_long, "the run is too long to check (more than 5.000 s of game time)");
  EXPECT_FALSE(o.same);
}

// A file of the newest format made into one of an older format by dropping what the
// older one has no room for verifies only with the words that say what it leaves
// unchecked.
TEST(Replay, AFileMadeOldSaysSo) {
  const dos::WorkFolder folder;
  Recording r = recorded(scenario("key_setup_quit"));
  r.header.version = 2;
  for (auto& e : r.entries) e.game_ms = 0, e.seen = 0, e.settings = 0;
  ASSERT_TRUE(write_atomically("v2.vlr", encode(r)));
  EXPECT_EQ(verified("v2.vlr").out,
            "replay ok (old format: the speed, the settings and the screen between checks are "
            "not checked): 0 rounds, Vilppu 0, Sulo 0\n");
  r.header.version = 1;
  std::erase_if(r.entries, [](const dos::stream::Entry& e) {
    return e.kind == Kind::check && e.code >= dos::stream::run_end;
  });
  ASSERT_TRUE(write_atomically("v1.vlr", encode(r)));
  EXPECT_EQ(verified("v1.vlr").out,
            "replay ok (old format: the run's end and matches left are not checked): 0 rounds, "
            "Vilppu 0, Sulo 0\n");
}

// One key more in the menu sets Delay 11 where the run had 10: the match plays the same
// steps, slower in the program's own time and with other settings in force. Found.
TEST(Replay, AnotherSpeedIsFound) {
  const dos::WorkFolder folder;
  Recording r = recorded(scenario("two_players_obstacles"));
  // The keys: Space, Space, then Down four times to the wins' row; the cursor stands on
  // the Delay row before the fourth.
  int keys = 0;
  auto fourth_down = r.entries.begin();
  for (; fourth_down != r.entries.end(); ++fourth_down)
    if (fourth_down->kind == Kind::key && ++keys == 6) break;
  ASSERT_NE(fourth_down, r.entries.end());
  ASSERT_EQ(fourth_down->code, vilppu::replays::key::down);
  dos::stream::Entry right = *fourth_down;
  right.code = vilppu::replays::key::right;
  r.entries.insert(fourth_down, right);
  ASSERT_TRUE(write_atomically("slower.vlr", encode(r)));
  const Verified v = verified("slower.vlr");
  EXPECT_EQ(v.status, status_differs) << v.out;
  EXPECT_NE(v.err.find("replay differs: round 1: "), std::string::npos) << v.err;
  EXPECT_NE(v.err.find("as recorded, but at another game time (recorded "), std::string::npos)
      << v.err;
}

// A jump one step later leaves a gap in the trail a few pixels off, which the tail
// takes away again long before the round ends: the round's end is as recorded. The
// screens sampled between the checks find it; a file of version 2, without them, does not.
TEST(Replay, ADifferenceGoneBeforeTheCheckIsFound) {
  const dos::WorkFolder folder;
  Scenario s = scenario("bonus_targets");
  s.keys.emplace_back(7150, vilppu::replays::key::enter);  // Vilppu's jump, 20 s before his crash
  Recording r = recorded(s);
  auto jump = std::find_if(r.entries.begin(), r.entries.end(), [](const dos::stream::Entry& e) {
    return e.kind == Kind::key && e.code == vilppu::replays::key::enter && e.t_ms >= 7150;
  });
  ASSERT_NE(jump, r.entries.end());
  jump->at += 13;  // a step of the round makes a dozen queries
  ASSERT_LE(jump->at, std::next(jump)->at);
  ASSERT_TRUE(write_atomically("later.vlr", encode(r)));
  const Verified v = verified("later.vlr");
  EXPECT_EQ(v.status, status_differs);
  EXPECT_NE(v.err.find(": replay differs: round 1: Vilppu crashed (Vilppu 0, Sulo 1) as recorded, "
                       "but the screen differed before it\n"),
            std::string::npos)
      << v.err;
  r.header.version = 2;
  for (auto& e : r.entries) e.game_ms = 0, e.seen = 0, e.settings = 0;
  ASSERT_TRUE(write_atomically("later_v2.vlr", encode(r)));
  EXPECT_EQ(verified("later_v2.vlr").status, 0) << "the difference no longer heals in time";
}

// A path is shown in the one-line messages with its control bytes escaped: a newline or
// ESC in a file's name cannot split the line or reach the terminal.
TEST(Replay, APathsControlBytesAreEscaped) {
  const dos::WorkFolder folder;
  const Verified v = verified("a\nb\x1b[2J\\\x7f.vlr");
  EXPECT_EQ(v.status, status_bad_file);
  EXPECT_EQ(v.err, "vilppu: a\\nb\\x1b[2J\\\\\\x7f.vlr: there is no such file\n");
  ASSERT_TRUE(write_atomically("a\tb.vlr", encode(recorded(scenario("mouse_menu")))));
  std::string bytes = read_text("a\tb.vlr");
  bytes[10] ^= 1;
  write_text("a\tb.vlr", bytes);
  EXPECT_EQ(verified("a\tb.vlr").err.rfind("vilppu: a\\x09b.vlr: the file is damaged", 0), 0u);
}

// A file that grows while it is read is taken as its size said it was when it was
// looked at, never more: here a file of the system's that tells no size at all.
TEST(Replay, AFileThatGrowsWhileReadIsRefused) {
  std::string error;
  EXPECT_FALSE(load("/proc/self/status", error));
  EXPECT_EQ(error, "the file changed while it was read");
}

// A match left otherwise than recorded names the round it was left in.
TEST(Replay, AMatchLeftOtherwiseNamesItsRound) {
  const dos::WorkFolder folder;
  Recording r = recorded(scenario("one_player_conquer"));  // left in its third round
  for (auto& e : r.entries)
    if (e.kind == Kind::check && e.code == dos::stream::match_left) e.value ^= 1;
  ASSERT_TRUE(write_atomically("left.vlr", encode(r)));
  EXPECT_EQ(verified("left.vlr").err,
            "vilppu: left.vlr: replay differs: round 3: left as recorded, but the screen or the "
            "worms differ\n");
}

// Played back, a run keeps its recorded pace: a wait that input ended lasts as it did, so
// that the window shows the run as it went. The window's close button during the watching
// stops it without a difference.
TEST(Replay, APlayedRunKeepsItsPaceAndAClosedWindowStopsIt) {
  const dos::WorkFolder folder;
  const Recording r = recorded(scenario("key_setup_quit"));
  {
    dos::HeadlessHost host;
    const Outcome o = play(r, host);
    EXPECT_TRUE(o.same) << o.difference;
    EXPECT_GE(host.now_ms(), r.entries.back().t_ms - 100);
  }
  dos::HeadlessHost host;
  host.quit_at(2000);
  const Outcome o = play(r, host);
  EXPECT_TRUE(o.stopped);
  EXPECT_FALSE(o.same);
  EXPECT_EQ(o.difference, "");
  EXPECT_LT(host.now_ms(), 2500);
}

// A round the recording does not hold, or a round it holds that the played run never
// ends, is named by its number.
TEST(Replay, ARoundMoreOrLessIsNamed) {
  const dos::WorkFolder folder;
  const Recording r = recorded(scenario("two_players_obstacles"));  // three rounds
  auto last_round = std::find_if(r.entries.rbegin(), r.entries.rend(), [](const auto& e) {
    return e.kind == Kind::check && e.code <= dos::stream::vilppu_crashed;
  });
  ASSERT_NE(last_round, r.entries.rend());
  Recording fewer = r;
  fewer.entries.erase(std::next(last_round).base() - r.entries.begin() + fewer.entries.begin());
  ASSERT_TRUE(write_atomically("fewer.vlr", encode(fewer)));
  EXPECT_EQ(verified("fewer.vlr").err,
            "vilppu: fewer.vlr: replay differs: round 3 ends in the played run, and the "
            "recording has no such round\n");
  Recording more = r;
  more.entries.insert(more.entries.end() - 2, *last_round);
  more.entries[more.entries.size() - 3].at = more.entries.back().at;
  ASSERT_TRUE(write_atomically("more.vlr", encode(more)));
  EXPECT_EQ(verified("more.vlr")
                .err.rfind("vilppu: more.vlr: replay differs: round 4 never ends "
                           "in the played run (it ended with status 0)",
                           0),
            0u)
      << verified("more.vlr").err;
}

// A run's end that differs is told after the last round that came as recorded, or after
// the start when none did.
TEST(Replay, ARunsEndThatDiffersSaysAfterWhat) {
  const dos::WorkFolder folder;
  for (const char* name : {"key_setup_quit", "mouse_menu"}) {
    SCOPED_TRACE(name);
    Recording r = recorded(scenario(name));
    r.entries[r.entries.size() - 2].value ^= 1;  // the check of the run's end
    ASSERT_TRUE(write_atomically("end.vlr", encode(r)));
    EXPECT_EQ(verified("end.vlr").err,
              std::string("vilppu: end.vlr: replay differs: after ") +
                  (std::string(name) == "mouse_menu" ? "round 1" : "the start") +
                  ": the run's end differs (the screen or the worms as it ended)\n");
  }
}

// What is not a file is refused before it is read, in one line: a pipe (which would keep
// an open waiting for a writer), a device, a folder, nothing at all.
TEST(Replay, WhatIsNotAFileIsRefusedUnread) {
  const dos::WorkFolder folder;
  ASSERT_EQ(::mkfifo("pipe.vlr", 0600), 0);
  fs::create_directory("folder.vlr");
  struct Case {
    const char* path;
    const char* says;
  };
  for (const Case& c : {Case{"pipe.vlr", "it is a device or a pipe, not a file"},
                        Case{"/dev/null", "it is a device or a pipe, not a file"},
                        Case{"folder.vlr", "it is a folder, not a file"},
                        Case{"missing.vlr", "there is no such file"}}) {
    SCOPED_TRACE(c.path);
    auto result = std::async(std::launch::async, [&c] { return verified(c.path); });
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // Let a reader blocked in the pipe's open go, so that the test can end.
      const int fd = ::open("pipe.vlr", O_WRONLY | O_NONBLOCK);
      ADD_FAILURE() << "still reading after 10 s";
      result.wait();
      if (fd >= 0) ::close(fd);
      continue;
    }
    const Verified v = result.get();
    EXPECT_EQ(v.status, status_bad_file);
    EXPECT_EQ(v.err, std::string("vilppu: ") + c.path + ": " + c.says + "\n");
  }
}

// The largest file there can be, 64 MiB of three-byte quit entries, is refused (it holds
// more input than a run can be checked with) in little memory: the entries are read from
// the file's bytes, never held one by one. Checked under a limit of a few times the file's
// size, in a child process; the sanitizers' shadow memory makes such a limit meaningless.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(Replay, TheLargestFileIsRefusedInLittleMemory) {
  const dos::WorkFolder folder;
  Recording r;
  r.header.game_version = game_version();
  r.entries = {dos::stream::Entry{Kind::quit, 1}, dos::stream::Entry{Kind::check, 1},
               dos::stream::Entry{Kind::end, 1}};
  r.entries[1].code = dos::stream::run_end;
  std::vector<std::uint8_t> b = encode(r);
  b.resize(b.size() - 4);  // the checksum, made again below
  // After the first quit entry (its position 1, tag 4, time 0): more at the same query.
  // The check and the end: 31 and 4 bytes.
  const std::size_t end_size = 35;
  const std::vector<std::uint8_t> end_part(b.end() - end_size, b.end());
  ASSERT_EQ(end_part[1], 6);
  ASSERT_EQ(end_part[32], 7);
  b.resize(b.size() - end_size);
  while (b.size() + 3 + end_size + 4 <= largest_file) b.insert(b.end(), {0, 4, 0});
  b.insert(b.end(), end_part.begin(), end_part.end());
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), b.data(), static_cast<uInt>(b.size()));
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
  ASSERT_LE(b.size(), largest_file);
  ASSERT_GT(b.size(), largest_file - 8);
  ASSERT_TRUE(write_atomically("flood.vlr", b));
  b = {};
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Four times the file and what the program needs besides.
    const rlimit limit{4 * largest_file + (200u << 20), 4 * largest_file + (200u << 20)};
    ::setrlimit(RLIMIT_AS, &limit);
    std::FILE* null = std::fopen("/dev/null", "w");
    const int status = verify("flood.vlr", null, null);
    std::fflush(nullptr);
    ::_exit(status);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), status_bad_file);
  const Verified v = verified("flood.vlr");
  EXPECT_NE(v.err.find("the run is too long to check ("), std::string::npos) << v.err;
}
#endif

TEST(Replay, VerifyCountsTheRoundsAndTheWins) {
  const dos::WorkFolder folder;
  const Recording r = recorded(scenario("two_players_obstacles"));
  ASSERT_TRUE(write_atomically("match.vlr", encode(r)));
  int v = 0, s = 0;
  for (const auto& e : r.entries) {
    if (e.kind != Kind::check) continue;
    v += e.code == dos::stream::sulo_crashed;
    s += e.code == dos::stream::vilppu_crashed;
  }
  const Verified out = verified("match.vlr");
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(out.out, "replay ok: " + std::to_string(checks_in(r)) + " rounds, Vilppu " +
                         std::to_string(v) + ", Sulo " + std::to_string(s) + "\n");
}

// A recording changed after the fact names the first round that differs, status 3.
TEST(Replay, AChangedRunNamesTheFirstRoundThatDiffers) {
  const dos::WorkFolder folder;
  const Recording good = recorded(scenario("two_players_obstacles"));
  ASSERT_GE(checks_in(good), 2);
  auto nth_check = [](Recording& r, int n) -> dos::stream::Entry& {
    for (auto& e : r.entries)
      if (e.kind == Kind::check && --n == 0) return e;
    throw std::runtime_error("no such check");
  };
  struct Case {
    const char* what;
    void (*change)(Recording&, dos::stream::Entry& second);
    const char* says;
  };
  const Case cases[] = {
      {"the picture", [](Recording&, dos::stream::Entry& c) { c.value ^= 1; },
       "round 2: Sulo crashed (Vilppu 1, Sulo 1) as recorded, but the screen or the worms differ"},
      {"a score below zero", [](Recording&, dos::stream::Entry& c) { c.x = -1; },
       "round 2: recorded Sulo crashed (Vilppu -1, Sulo 1), played Sulo crashed (Vilppu 1, Sulo "
       "1)"},
      {"the result", [](Recording&, dos::stream::Entry& c) { c.code = dos::stream::double_crash; },
       "round 2: recorded double crash (Vilppu 1, Sulo 1), played Sulo crashed (Vilppu 1, Sulo 1)"},
      {"a key less",
       [](Recording& r, dos::stream::Entry&) {
         // The first key after the menu's: the worms go otherwise from the first round.
         int keys = 0;
         for (auto it = r.entries.begin(); it != r.entries.end(); ++it)
           if (it->kind == Kind::key && ++keys == 12) {
             r.entries.erase(it);
             return;
           }
       },
       "round 1"},
      {"a round more",
       [](Recording& r, dos::stream::Entry& c) {
         dos::stream::Entry more = c;
         more.at = r.entries.back().at;
         more.t_ms = r.entries.back().t_ms;
         r.entries.insert(r.entries.end() - 2, more);  // before the check of the run's end
       },
       "never ends in the played run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Recording r = good;
    c.change(r, nth_check(r, 2));
    ASSERT_TRUE(write_atomically("changed.vlr", encode(r)));
    const Verified v = verified("changed.vlr");
    EXPECT_EQ(v.status, status_differs);
    EXPECT_NE(v.err.find(c.says), std::string::npos) << v.err;
    EXPECT_EQ(v.err.find('\n'), v.err.size() - 1) << "one line";
  }
}

// The data files must be those of the recorded run; the line names the ones that differ
// and the ones that are missing.
TEST(Replay, OtherDataFilesAreABadFile) {
  const dos::WorkFolder folder;
  write_text("tarina.dat", "Once upon a time.\n");
  const Recording r = recorded(scenario("mouse_menu"));
  ASSERT_TRUE(write_atomically("run.vlr", encode(r)));
  EXPECT_EQ(verified("run.vlr").status, 0);

  write_text("tarina.dat", "Once upon a time!\n");
  Verified v = verified("run.vlr");
  EXPECT_EQ(v.status, status_bad_file);
  EXPECT_EQ(v.err,
            "vilppu: run.vlr: the data files differ from those of the recorded run: "
            "tarina.dat\n");
  // A file the run read that is nowhere now is told as missing, with where it was looked for.
  fs::remove("tarina.dat");
  const std::string here = fs::current_path().string();
  v = verified("run.vlr");
  EXPECT_EQ(v.status, status_bad_file);
  EXPECT_EQ(v.err,
            "vilppu: run.vlr: the recorded run's data files are missing: tarina.dat "
            "(looked in " +
                here + ")\n");
  fs::create_directory("installed");
  dos::set_read_fallback((fs::current_path() / "installed").string());
  v = verified("run.vlr");
  dos::set_read_fallback("");
  EXPECT_EQ(v.err,
            "vilppu: run.vlr: the recorded run's data files are missing: tarina.dat "
            "(looked in " +
                here + " and " + here + "/installed)\n");
  write_text("vilppu.dat", "320 200\n");
  v = verified("run.vlr");
  EXPECT_EQ(v.status, status_bad_file);
  EXPECT_NE(v.err.find("run: vilppu.dat; the recorded run's data files are missing: tarina.dat"),
            std::string::npos)
      << v.err;

  v = verified("missing.vlr");
  EXPECT_EQ(v.status, status_bad_file);
  EXPECT_EQ(v.err, "vilppu: missing.vlr: there is no such file\n");
}

// A replay runs on the recorded settings bytes and writes nothing: the settings file on
// disk and last.vlr stay as they were.
TEST(Replay, PlayingBackLeavesTheFolderAlone) {
  const dos::WorkFolder folder;
  const Recording r = recorded(scenario("emergency_exit"));
  EXPECT_EQ(r.entries.back().x, 1);  // 40 wins from the settings file
  fs::remove("vilppu.cfg");
  ASSERT_TRUE(write_atomically("run.vlr", encode(r)));
  const std::string settings = std::string{10, 1, 2, 25, 10, 1, 1, 20} + "\n1 2 3 4 5 6 7 8 9 10";
  write_text("vilppu.cfg", settings);
  write_text("last.vlr", "an older run");
  for (const Scenario& s : {scenario("emergency_exit"), scenario("two_players_obstacles")}) {
    SCOPED_TRACE(s.name);
    fs::remove("vilppu.cfg");
    const Recording rec = recorded(s);
    write_text("vilppu.cfg", settings);
    ASSERT_TRUE(write_atomically("run.vlr", encode(rec)));
    const Verified v = verified("run.vlr");
    EXPECT_EQ(v.status, 0) << v.err;
    EXPECT_EQ(read_text("vilppu.cfg"), settings);
    EXPECT_EQ(read_text("last.vlr"), "an older run");
    std::vector<std::string> names;
    for (const auto& f : fs::directory_iterator(".")) names.push_back(f.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"last.vlr", "run.vlr", "vilppu.cfg"}));
  }
}

// The recording ends on every kind of end, and a run cut short of it never hangs.
TEST(Replay, EveryEndIsRecordedAndACutStreamEnds) {
  for (const char* name : {"key_setup_quit", "emergency_exit", "mouse_menu"}) {
    SCOPED_TRACE(name);
    const dos::WorkFolder folder;
    Recording r = recorded(scenario(name));
    ASSERT_EQ(r.entries.back().kind, Kind::end);
    // Without its last inputs the played run waits where the recorded one went on.
    // The check of the run's end and the end stay.
    ASSERT_EQ(r.entries[r.entries.size() - 2].code, dos::stream::run_end);
    std::size_t keep = r.entries.size() - 2;
    for (int cut = 0; cut < 2 && keep > 0; --keep)
      if (r.entries[keep - 1].kind == Kind::key || r.entries[keep - 1].kind == Kind::quit) ++cut;
    r.entries.erase(r.entries.begin() + static_cast<std::ptrdiff_t>(keep), r.entries.end() - 2);
    const Outcome o = played(r);
    EXPECT_FALSE(o.same);
    EXPECT_FALSE(o.difference.empty());
  }
}

// A recording whose stream runs dry in the middle (a key the run waits for taken out) names
// the round the played run could not finish, or the last round it did finish.
TEST(Replay, AStreamThatRunsDryNamesWhereItStopped) {
  const dos::WorkFolder folder;
  const Recording good = recorded(scenario("two_players_obstacles"));
  const int rounds = checks_in(good);
  ASSERT_GE(rounds, 2);
  for (int after = 1; after <= rounds; ++after) {
    SCOPED_TRACE(after);
    Recording r = good;
    int seen = 0;
    auto it = r.entries.begin();
    for (; it != r.entries.end(); ++it) {
      if (it->kind == Kind::check && it->code <= dos::stream::vilppu_crashed && ++seen == after)
        break;
    }
    it = std::find_if(it, r.entries.end(), [](const auto& e) { return e.kind == Kind::key; });
    ASSERT_NE(it, r.entries.end());
    r.entries.erase(it);
    ASSERT_TRUE(write_atomically("dry.vlr", encode(r)));
    const Verified v = verified("dry.vlr");
    EXPECT_EQ(v.status, status_differs);
    const std::string where = after < rounds ? "round " + std::to_string(after + 1) + " never ends"
                                             : "after round " + std::to_string(after);
    EXPECT_EQ(v.err, "vilppu: dry.vlr: replay differs: " + where +
                         ": the stream gave no key for a key wait\n");
  }
}

}  // namespace
}  // namespace replay
