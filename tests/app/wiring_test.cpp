// The executable's own duties at start and at the end, seen from outside as a user meets
// them: what an interrupted write left behind is cleared, a run leaves no temporary files,
// the options that go one at a time are refused together, and a hosted match starts,
// keeps its port, saves its settings and its replay when it is ended.
#include <gtest/gtest.h>

#ifdef VILPPU_EXE
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/headless/work_folder.h"
#include "replay/format.h"
#include "tests/app/executable.h"

namespace {

namespace fs = std::filesystem;
using namespace exe_run;

TEST(Wiring, AStartClearsWhatAnInterruptedWriteLeftAndARunLeavesNoTemporaryFiles) {
  const dos::WorkFolder work;
  const fs::path game = work.path() / "game";
  fs::create_directories(game);
  const auto hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  const struct {
    const char* name;
    bool old;
    bool kept;
  } files[] = {
      {"vilppu.cfg.tmp-a1B2c3", true, false},  // the settings' write, cut short long ago
      {"last.vlr.tmp-Zz9yY8", true, false},    // the replay's
      {"VILPPU.CFG.tmp-q1w2e3", true, false},  // in any case, as the game's files are found
      {"vilppu.cfg.tmp-n0w1sh", false, true},  // another game may be writing it right now
      {"notes.txt.tmp-a1B2c3", true, true},    // not the game's
      {"vilppu.cfg.tmp-", true, true},         // not what a write leaves
      {"last.vlr.tmp-f0ld3r", true, true},     // a folder of that name is nothing it wrote
  };
  for (const auto& f : files) {
    if (std::string(f.name) == "last.vlr.tmp-f0ld3r") {
      fs::create_directories(game / f.name);
    } else {
      std::ofstream(game / f.name) << "x";
    }
    if (f.old) fs::last_write_time(game / f.name, hour_ago);
  }
  const fs::path exe = install_copy(work.path() / "prefix");
  const Outcome r = run(exe, work.path(), {"--dir", game.string()}, work.path(), run_ms);
  EXPECT_EQ(r.status, 0) << r.err;
  for (const auto& f : files) EXPECT_EQ(fs::exists(game / f.name), f.kept) << f.name;
  // The run's own writes (settings, replay) left only their files.
  std::vector<std::string> expected{"last.vlr", "vilppu.cfg"};
  for (const auto& f : files)
    if (f.kept) expected.push_back(f.name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(game), expected);

  // Checked from a folder with a story of its own: the replay is played with the game's
  // folder's files (it read none), not with what lies where the user stands.
  std::ofstream(work.path() / "TARINA.DAT") << "Another story.\n";
  const Outcome v =
      run(exe, work.path(), {"--dir", game.string(), "--verify", (game / "last.vlr").string()},
          work.path());
  EXPECT_EQ(v.status, 0) << v.err;

  // A replay named on the command line: its folder is asked whether it can be written,
  // and that leaves nothing behind but the replay.
  const fs::path kept = work.path() / "kept";
  fs::create_directories(kept);
  const Outcome k = run(exe, work.path(), {"--dir", game.string(), "--record", "kept/run.vlr"},
                        work.path(), run_ms);
  EXPECT_EQ(k.status, 0) << k.err;
  EXPECT_EQ(names_in(kept), std::vector<std::string>{"run.vlr"});
}

// The options' own effects on a run: the opponent is the one the recording names, and
// without XDG_DATA_HOME the game's folder is in the home's .local/share.
TEST(Wiring, TheOpponentOptionAndTheHomeReachTheRun) {
  const dos::WorkFolder work;
  const fs::path game = work.path() / "game";
  for (const bool strong : {false, true}) {
    const fs::path file = work.path() / (strong ? "strong.vlr" : "faithful.vlr");
    const Outcome r = run(VILPPU_EXE, work.path(),
                          {"--dir", game.string(), "--opponent", strong ? "strong" : "faithful",
                           "--record", file.string()},
                          work.path(), 500);
    EXPECT_EQ(r.status, 0) << r.err;
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    std::string error;
    const auto recording = replay::decode(bytes, error);
    ASSERT_TRUE(recording) << error;
    EXPECT_EQ(recording->header.strong_opponent, strong);
  }
  const Outcome help = run(VILPPU_EXE, work.path(), {"--help"}, work.path(), 0, SIGINT, false);
  EXPECT_EQ(help.out.rfind("Usage: vilppu [OPTION]...\nVilppu vs. Sulo final release: a worm game "
                           "for one or two players.\n\nOptions:\n  --help ",
                           0),
            0u)
      << help.out;
  EXPECT_NE(help.out.find("game's folder is " +
                          (work.path() / ".local" / "share" / "vilppu").string() + "\n"),
            std::string::npos)
      << help.out;
}

TEST(Wiring, OptionsThatCannotGoTogetherAreRefusedBeforeAnythingStarts) {
  const dos::WorkFolder work;
  std::ofstream(work.path() / "a.vlr") << "not a replay";
  const std::string one_at_a_time = "vilppu: --record, --replay and --verify go one at a time\n";
  const std::string net_alone = "vilppu: --host, --join and --watch go alone (or with --record)\n";
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--record", "b.vlr", "--replay", "a.vlr"}, one_at_a_time},
      {{"--replay", "a.vlr", "--verify", "a.vlr"}, one_at_a_time},
      {{"--record", "b.vlr", "--verify", "a.vlr"}, one_at_a_time},
      {{"--host", "--join", "h:1"}, net_alone},
      {{"--host", "--replay", "a.vlr"}, net_alone},
      {{"--join", "h:1", "--verify", "a.vlr"}, net_alone},
      {{"--host", "0"}, "vilppu: --host needs a port number from 1 to 65535, not '0'\n"},
      {{"--host", "70000"}, "vilppu: --host needs a port number from 1 to 65535, not '70000'\n"},
      {{"--join", "127.0.0.1:0", "--code", "ABC"},
       "vilppu: a join code is eight letters, as the host shows it (ABCD-EFGH)\n"},
  };
  for (const auto& c : cases) {
    const Outcome r = run(VILPPU_EXE, work.path(), c.args, work.path());
    EXPECT_EQ(r.status, 64) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(r.err, c.err) << c.args[0] << " " << c.args[1];
  }
  // Nothing was started: no game's folder, no replay.
  EXPECT_FALSE(fs::exists(work.path() / "xdg"));
  EXPECT_FALSE(fs::exists(work.path() / "b.vlr"));
}

TEST(Wiring, AHostedMatchListensOnItsPortAndEndsAsAnyRunDoes) {
  const dos::WorkFolder work;
  const fs::path game = work.path() / "game";
  // Its port taken by another program: told at once, with nothing left behind.
  {
    const HeldPort taken;
    const Outcome r = run(
        VILPPU_EXE, work.path(),
        {"--dir", game.string(), "--host", std::to_string(taken.port), "--no-upnp"}, work.path());
    EXPECT_EQ(r.status, 69);
    EXPECT_EQ(r.err, "vilppu: cannot listen on port " + std::to_string(taken.port) +
                         " (is another program using it?)\n");
  }
  // A free port: the host waits for a partner in its menu until it is ended, then keeps
  // its settings and a replay that plays back.
  int port = 0;
  {
    const HeldPort free;
    port = free.port;
  }
  const Outcome r = run(VILPPU_EXE, work.path(),
                        {"--dir", game.string(), "--host", std::to_string(port), "--no-upnp"},
                        work.path(), run_ms, SIGTERM);
  EXPECT_TRUE(r.running_at_interrupt) << r.err;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(names_in(game), (std::vector<std::string>{"last.vlr", "vilppu.cfg"}));
  const Outcome v =
      run(VILPPU_EXE, work.path(),
          {"--dir", game.string(), "--verify", (game / "last.vlr").string()}, work.path());
  EXPECT_EQ(v.status, 0) << v.err;
  // A guest without a port to go to is told so, and leaves no replay behind.
  const fs::path guest = work.path() / "guest";
  const Outcome j =
      run(VILPPU_EXE, work.path(), {"--dir", guest.string(), "--join", "127.0.0.1:0"}, work.path());
  EXPECT_EQ(j.status, 69);
  EXPECT_EQ(j.err, "vilppu: not a host name with a port: 127.0.0.1:0\n");
  EXPECT_FALSE(fs::exists(guest / "last.vlr"));
}

}  // namespace
#endif  // VILPPU_EXE
