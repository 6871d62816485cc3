// The executable on SDL's dummy video driver: the command line's answers and statuses,
// and where a real run keeps its files. A run is ended as Ctrl+C in the terminal would
// end it, which saves the settings on the way out.
#include <gtest/gtest.h>

#ifdef VILPPU_EXE
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/headless/work_folder.h"
#include "tests/app/executable.h"

namespace {

namespace fs = std::filesystem;

using namespace exe_run;

TEST(Executable, CommandLineAnswersAndStatuses) {
  const dos::WorkFolder work;
  const fs::path empty = work.path() / "empty";
  fs::create_directories(empty);
  const struct {
    std::vector<std::string> args;
    int status;
    const char* out_starts;
    const char* err;
  } cases[] = {
      {{"--help"}, 0, "Usage: vilppu", ""},
      {{"--version"}, 0, "vilppu ", ""},
      {{"--bogus"}, 64, "", "vilppu: unknown option '--bogus'\n"},
      {{"--dir"}, 64, "", "vilppu: option '--dir' needs FOLDER\n"},
      {{"extra"}, 64, "", "vilppu: unexpected argument 'extra'\n"},
      {{"--open"}, 64, "", "vilppu: --open goes with --host\n"},
      {{"--code", "ABCDEFGH"}, 64, "", "vilppu: --code goes with --join or --watch\n"},
      {{"--watch-code"}, 64, "", "vilppu: --watch-code goes with --host\n"},
      {{"--meet", "127.0.0.1"}, 64, "", "vilppu: --meet goes with --host, --join or --watch\n"},
      {{"--host", "--open", "--watch-code"},
       64,
       "",
       "vilppu: --watch-code asks for a code, --open for none\n"},
      {{"--watch", "h/ABCDEFG"},
       64,
       "",
       "vilppu: a join code is eight letters, as the host shows it (ABCD-EFGH)\n"},
      {{"--watch", "h", "--join", "h"},
       64,
       "",
       "vilppu: --host, --join and --watch go alone (or with --record)\n"},
      {{"--watch", "h", "--replay", "x.vlr"},
       64,
       "",
       "vilppu: --host, --join and --watch go alone (or with --record)\n"},
      {{"--watch", "h", "--opponent", "strong"},
       64,
       "",
       "vilppu: --opponent is for one player; a network match has two\n"},
      {{"--join", "h/ABCDEFG"},
       64,
       "",
       "vilppu: a join code is eight letters, as the host shows it (ABCD-EFGH)\n"},
      {{"--join", "h/ABCDEFGH", "--code", "ABCDEFGH"},
       64,
       "",
       "vilppu: give the join code once: HOST/CODE or --code CODE\n"},
      {{"--opponent", "clever"},
       64,
       "",
       "vilppu: option '--opponent' takes faithful or strong, not 'clever'\n"},
      {{"--opponent", "strong", "--host"},
       64,
       "",
       "vilppu: --opponent is for one player; a network match has two\n"},
      {{"--join", "h/ABCDEFGH", "--opponent", "faithful"},
       64,
       "",
       "vilppu: --opponent is for one player; a network match has two\n"},
      {{"--join", "[::1]:7474/ABCDEFGH"}, 64, "", "vilppu: IPv6 addresses are not supported yet\n"},
      {{"--join", "::1"}, 64, "", "vilppu: IPv6 addresses are not supported yet\n"},
  };
  for (const auto& c : cases) {
    const Outcome r = run(VILPPU_EXE, empty, c.args, work.path());
    EXPECT_EQ(r.status, c.status) << c.args.front();
    EXPECT_EQ(r.out.rfind(c.out_starts, 0), 0u) << c.args.front() << ": " << r.out;
    EXPECT_EQ(r.err, c.err) << c.args.front();
  }
  // A replay that cannot be written is found out before anything is played (no window,
  // no folder), and a replay checked without a window makes no folder either.
  std::ofstream(work.path() / "junk.vlr") << "not a replay";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } early[] = {
      {{"--record", "/nonexistent/x.vlr"},
       73,
       "vilppu: cannot write the replay /nonexistent/x.vlr: No such file or directory\n"},
      {{"--record", work.path().string()},
       73,
       "vilppu: cannot write the replay " + work.path().string() + ": Is a directory\n"},
      {{"--verify", (work.path() / "junk.vlr").string()},
       65,
       "vilppu: " + (work.path() / "junk.vlr").string() + ": not a replay of this game\n"},
  };
  for (const auto& c : early) {
    const Outcome r = run(VILPPU_EXE, empty, c.args, work.path());
    EXPECT_EQ(r.status, c.status) << c.args.front();
    EXPECT_EQ(r.err, c.err) << c.args.front();
  }
  // None of them started the game: no folder was made, nothing written.
  EXPECT_FALSE(fs::exists(work.path() / "xdg"));
  EXPECT_TRUE(names_in(empty).empty());
  // The help names the folders it would use here.
  const Outcome help = run(VILPPU_EXE, empty, {"--help"}, work.path());
  EXPECT_NE(help.out.find("game's folder is " + (work.path() / "xdg" / "vilppu").string()),
            std::string::npos)
      << help.out;
}

TEST(Executable, RunKeepsItsFilesInTheGamesFolder) {
  const dos::WorkFolder work;
  const fs::path exe = install_copy(work.path() / "prefix");
  const fs::path empty = work.path() / "empty", own = work.path() / "own",
                 named = work.path() / "named" / "deeper";
  fs::create_directories(empty);
  fs::create_directories(own);
  std::ofstream(own / "TARINA.DAT") << "A story.\n";

  // From an empty folder: the per-user folder is made and the settings go there; the
  // pictures come from the installed tree.
  Outcome r = run(exe, empty, {}, work.path(), run_ms);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find(no_pictures), std::string::npos) << r.out;
  EXPECT_TRUE(names_in(empty).empty());
  // The run's replay is kept beside the settings.
  EXPECT_EQ(names_in(work.path() / "xdg" / "vilppu"),
            (std::vector<std::string>{"last.vlr", "vilppu.cfg"}));

  // From a folder with a game file: it runs there, as the game always has.
  r = run(exe, own, {}, work.path(), run_ms);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find(no_pictures), std::string::npos) << r.out;
  EXPECT_EQ(names_in(own), (std::vector<std::string>{"TARINA.DAT", "last.vlr", "vilppu.cfg"}));

  // --dir names the folder outright, and it is made when missing.
  r = run(exe, own, {"--dir", named.string(), "--fullscreen"}, work.path(), run_ms);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(names_in(named), (std::vector<std::string>{"last.vlr", "vilppu.cfg"}));

  // A folder that cannot be made: one line, status 1.
  std::ofstream(work.path() / "afile") << "x";
  r = run(exe, empty, {"--dir", (work.path() / "afile" / "sub").string()}, work.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("vilppu: cannot make the game's folder ", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;

  // Without an installed tree and without pictures of its own the game says so, as
  // it always has.
  r = run(VILPPU_EXE, own, {"--dir", (work.path() / "bare").string()}, work.path(), 500);
  EXPECT_NE(r.out.find(no_pictures), std::string::npos) << r.out;
}

TEST(Executable, InstalledDataIsReadAndNeverWritten) {
  // A settings file put into the installed tree stands in for a shipped file that the
  // game writes back: it reads it from there and, leaving, writes what it read into the
  // player's folder, never into the installed one.
  const dos::WorkFolder work;
  const fs::path prefix = work.path() / "prefix", share = prefix / "share" / "vilppu";
  const fs::path exe = install_copy(prefix);
  const fs::path empty = work.path() / "empty";
  fs::create_directories(empty);

  // The game's own default settings, with Vilppu's up key (0x4800) moved to S (0x1F73).
  Outcome r = run(exe, empty, {"--dir", (work.path() / "scratch").string()}, work.path(), run_ms);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string cfg = slurp(work.path() / "scratch" / "vilppu.cfg");
  const std::size_t up = cfg.find("\r\n18432 ");
  ASSERT_NE(up, std::string::npos) << cfg;
  cfg.replace(up, 8, "\r\n8051 ");
  std::ofstream(share / "vilppu.cfg", std::ios::binary) << cfg;
  const std::vector<std::string> installed = names_in(share);

  // From an empty folder, and from inside the installed data folder itself.
  for (const fs::path& start : {empty, share}) {
    fs::remove_all(work.path() / "xdg");
    for (const fs::path& p : {share, prefix / "share", prefix}) {
      fs::permissions(p, fs::perms::owner_write, fs::perm_options::remove);
    }
    r = run(exe, start, {}, work.path(), run_ms);
    for (const fs::path& p : {prefix, prefix / "share", share}) {
      fs::permissions(p, fs::perms::owner_write, fs::perm_options::add);
    }
    EXPECT_EQ(r.status, 0) << start << r.err;
    EXPECT_EQ(slurp(work.path() / "xdg" / "vilppu" / "vilppu.cfg"), cfg) << start;
    EXPECT_EQ(slurp(share / "vilppu.cfg"), cfg) << start;
    EXPECT_EQ(names_in(share), installed) << start;
  }
  EXPECT_TRUE(names_in(empty).empty());

  // Named outright, it and every folder of the installed tree are refused before anything
  // starts.
  const fs::path bin = prefix / "bin";
  const struct {
    fs::path dir;
    std::string err;
  } refused[] = {
      {share / ".", "the installed data folder " + share.string()},
      {share / "mine", "a folder inside the installed data folder " + share.string()},
      {bin, "the installed program folder " + bin.string()},
      {bin / "x" / "y", "a folder inside the installed program folder " + bin.string()},
  };
  for (const auto& c : refused) {
    r = run(exe, empty, {"--dir", c.dir.string()}, work.path());
    EXPECT_EQ(r.status, 64) << c.dir;
    EXPECT_EQ(r.err, "vilppu: option '--dir' names " + c.err + "\n");
  }
  EXPECT_EQ(names_in(share), installed);
  EXPECT_EQ(names_in(bin), std::vector<std::string>{"vilppu"});
}

// A kill and a logout end the run as Ctrl+C and the close button do: the settings are
// saved, the run's replay is kept and plays back, and the status is 0.
TEST(Executable, AKillOrALogoutEndsTheRunAsTheCloseButtonDoes) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    const dos::WorkFolder work;
    const fs::path exe = install_copy(work.path() / "prefix"), game = work.path() / "game";
    const Outcome r = run(exe, work.path(), {"--dir", game.string()}, work.path(), run_ms, signal);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(names_in(game), (std::vector<std::string>{"last.vlr", "vilppu.cfg"}));
    const Outcome v =
        run(exe, work.path(), {"--dir", game.string(), "--verify", (game / "last.vlr").string()},
            work.path());
    EXPECT_EQ(v.status, 0) << v.err;
  }
}

// A run ended by Ctrl+C leaves its replay, which --verify then plays; bad replay files and
// replay options together are one line each.
TEST(Executable, RecordsTheRunAndVerifiesIt) {
  const dos::WorkFolder work;
  const fs::path game = work.path() / "game";
  Outcome r = run(VILPPU_EXE, work.path(), {"--dir", game.string(), "--record", "kept.vlr"},
                  work.path(), run_ms);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(work.path() / "kept.vlr"));  // named from where the user stood
  EXPECT_FALSE(fs::exists(game / "last.vlr"));
  r = run(VILPPU_EXE, work.path(), {"--dir", game.string(), "--verify", "kept.vlr"}, work.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "replay ok: 0 rounds, Vilppu 0, Sulo 0\n");

  // A replay that cannot be written at the end is told with its full name and the reason.
  const fs::path blocked = work.path() / "blocked";
  fs::create_directories(blocked / "last.vlr");
  r = run(VILPPU_EXE, work.path(), {"--dir", blocked.string()}, work.path(), run_ms);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "vilppu: cannot write the replay " + (blocked / "last.vlr").string() +
                       ": Is a directory\n");

  std::ofstream(work.path() / "junk.vlr") << "not a replay";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"--verify", "junk.vlr"},
       65,
       "vilppu: " + (work.path() / "junk.vlr").string() + ": not a replay of this game\n"},
      {{"--replay", "junk.vlr"},
       65,
       "vilppu: " + (work.path() / "junk.vlr").string() + ": not a replay of this game\n"},
      {{"--record", "a.vlr", "--verify", "junk.vlr"},
       64,
       "vilppu: --record, --replay and --verify go one at a time\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> args{"--dir", game.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    r = run(VILPPU_EXE, work.path(), args, work.path());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
  }
}

// A replay whose run ends by itself leaves its last screen on view, as the played run did:
// the window waits for a key or a click (here Ctrl+C ends it, well after the run's 4 s).
TEST(Executable, AReplayKeepsItsLastScreenOnView) {
  const dos::WorkFolder work;
  const fs::path game = work.path() / "game";
  const std::string file = std::string(VILPPU_REPLAYS) + "/emergency_exit.vlr";
  const Outcome r =
      run(VILPPU_EXE, work.path(), {"--dir", game.string(), "--replay", file}, work.path(), 8000);
  EXPECT_TRUE(r.running_at_interrupt) << "the window closed when the run ended";
  EXPECT_EQ(r.status, 0) << r.err;
}

// Closing the window while a replay plays (a kill is the close button) ends the watching
// quietly: the run was stopped, not found different.
TEST(Executable, AReplayClosedWhileItPlaysEndsWithoutAWord) {
  const dos::WorkFolder work;
  const fs::path game = work.path() / "game";
  const std::string file = std::string(VILPPU_REPLAYS) + "/emergency_exit.vlr";
  const Outcome r = run(VILPPU_EXE, work.path(), {"--dir", game.string(), "--replay", file},
                        work.path(), run_ms, SIGTERM);
  EXPECT_TRUE(r.running_at_interrupt);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

}  // namespace
#endif  // VILPPU_EXE
