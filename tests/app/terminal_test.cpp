// What the executable writes to a terminal, which it writes nowhere else: a host's join
// code and watch code with the command its partner types, and nothing from an open host.
// The code shown is the one that lets the partner in.
#include <gtest/gtest.h>

#ifdef VILPPU_EXE
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/headless/work_folder.h"
#include "tests/app/executable.h"

namespace {

namespace fs = std::filesystem;
using namespace exe_run;

// The executable with a terminal of the test's own as its standard output (its standard
// error to a file, its input from nothing), on SDL's dummy drivers, its home `folder`;
// ended with SIGTERM when the test is done with it.
class OnTerminal {
 public:
  OnTerminal(const fs::path& folder, const std::vector<std::string>& args) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    const std::string slave = ::ptsname(master_);
    pid_ = ::fork();
    if (pid_ != 0) return;
    ::setsid();
    const int t = ::open(slave.c_str(), O_RDWR);
    const int e = ::open((folder / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int n = ::open("/dev/null", O_RDONLY);
    if (t < 0 || e < 0 || n < 0 || ::chdir(folder.c_str()) != 0) ::_exit(121);
    ::dup2(n, 0);
    ::dup2(t, 1);
    ::dup2(e, 2);
    ::close(master_);
    std::vector<std::string> words{VILPPU_EXE};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::string home = "HOME=" + folder.string(), xdg = "XDG_DATA_HOME=" + folder.string();
    std::string video = "SDL_VIDEODRIVER=dummy", audio = "SDL_AUDIODRIVER=dummy";
    char* envp[] = {home.data(), xdg.data(), video.data(), audio.data(), nullptr};
    ::execve(VILPPU_EXE, argv.data(), envp);
    ::_exit(122);
  }
  ~OnTerminal() {
    stop();
    if (master_ >= 0) ::close(master_);
  }
  OnTerminal(const OnTerminal&) = delete;
  OnTerminal& operator=(const OnTerminal&) = delete;

  // What the terminal showed (without its carriage returns) once it matches `until`, or
  // after limit_ms.
  const std::string& read_until(const std::regex& until, int limit_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (!std::regex_search(out_, until) && std::chrono::steady_clock::now() < end) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char b[1024];
      const ssize_t got = ::read(master_, b, sizeof b);
      if (got <= 0) break;
      for (ssize_t i = 0; i < got; ++i)
        if (b[i] != '\r') out_.push_back(b[i]);
    }
    return out_;
  }
  // Ends the program as a logout does; its status.
  int stop() {
    if (pid_ > 0 && status_ < 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return status_;
  }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
  std::string out_;
};

int free_port() {
  const HeldPort free;
  return free.port;
}

TEST(Terminal, AHostShowsItsCodesWithThePartnersCommandAndTheCodeLetsThePartnerIn) {
  const dos::WorkFolder work;
  const std::string p = std::to_string(free_port());
  const fs::path home = work.path() / "host", guest = work.path() / "guest";
  fs::create_directories(home);
  OnTerminal host(home, {"--dir", home.string(), "--host", p, "--no-upnp", "--watch-code"});
  const std::string shown = host.read_until(std::regex("Watch code [^\n]*\n"), 10'000);
  const std::regex lines(
      "Join code ([A-Z]{4}-[A-Z]{4}): the partner starts vilppu --join "
      "THIS-HOST:" +
      p +
      "/\\1\n"
      "Watch code ([A-Z]{4}-[A-Z]{4}): a watcher starts vilppu --watch "
      "THIS-HOST:" +
      p + "/\\2\n");
  // The lines come first, before the game's own text.
  std::smatch codes;
  ASSERT_TRUE(std::regex_search(shown, codes, lines, std::regex_constants::match_continuous))
      << shown;
  EXPECT_NE(codes[1], codes[2]);
  // The partner types what it was told, and plays until it is ended.
  const Outcome g =
      run(VILPPU_EXE, work.path(),
          {"--dir", guest.string(), "--join", "127.0.0.1:" + p + "/" + codes[1].str()}, work.path(),
          4000, SIGTERM);
  EXPECT_TRUE(g.running_at_interrupt) << g.err;
  EXPECT_EQ(g.err.find("Refused"), std::string::npos) << g.err;
  EXPECT_TRUE(fs::exists(guest / "last.vlr")) << g.err;
  EXPECT_EQ(host.stop(), 0);
}

// With a meeting server the partner is told the server and the code alone; a server that
// does not answer is told once on standard error, with what to check.
TEST(Terminal, AHostWithAMeetingServerShowsTheCommandWithTheServerAndTellsWhenItIsSilent) {
  const dos::WorkFolder work;
  const std::string p = std::to_string(free_port()),
                    server = "127.0.0.1:" + std::to_string(free_port());
  OnTerminal host(work.path(),
                  {"--dir", work.path().string(), "--host", p, "--no-upnp", "--meet", server});
  const std::string shown = host.read_until(std::regex("Join code [^\n]*\n"), 10'000);
  const std::regex line("Join code ([A-Z]{4}-[A-Z]{4}): the partner starts vilppu --meet " +
                        server + " --join \\1\n");
  EXPECT_TRUE(std::regex_search(shown, line, std::regex_constants::match_continuous)) << shown;
  // The server's patience is three seconds; the problem is told once, however long it lasts.
  std::this_thread::sleep_for(std::chrono::milliseconds(5000));
  EXPECT_EQ(host.stop(), 0);
  EXPECT_EQ(slurp(work.path() / "stderr.txt"),
            "vilppu: no answer from the meeting server " + server +
                ": is it running, and is its address right (--meet)?\n");
}

TEST(Terminal, AnOpenHostShowsNoCodeAndNeitherDoesAHostWhoseOutputGoesToAFile) {
  const dos::WorkFolder work;
  {
    const std::string p = std::to_string(free_port());
    OnTerminal host(work.path(),
                    {"--dir", work.path().string(), "--host", p, "--no-upnp", "--open"});
    // The game's own text only.
    const std::string shown = host.read_until(std::regex("code"), run_ms);
    EXPECT_EQ(shown.find("code"), std::string::npos) << shown;
    EXPECT_EQ(host.stop(), 0);
  }
  const std::string p = std::to_string(free_port());
  const Outcome r = run(VILPPU_EXE, work.path(),
                        {"--dir", work.path().string(), "--host", p, "--no-upnp", "--watch-code"},
                        work.path(), run_ms, SIGTERM);
  EXPECT_TRUE(r.running_at_interrupt);
  // What the program writes there is the game's own text only.
  EXPECT_EQ(r.out.find("code"), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find("code"), std::string::npos) << r.err;
}

}  // namespace
#endif  // VILPPU_EXE
