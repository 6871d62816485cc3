// The executable started as a user starts it, on SDL's dummy drivers, with a home of the
// test's own: its status, its output and the files it leaves.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace exe_run {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out, err;
  bool running_at_interrupt = false;  // still running when SIGINT was sent
};

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Starts exe in folder with arguments and the environment (HOME and XDG_DATA_HOME as
// given, the latter left out unless with_xdg, the dummy drivers); with
// interrupt_after_ms > 0 sends `signal` after that long.
inline Outcome run(const fs::path& exe, const fs::path& folder,
                   const std::vector<std::string>& args, const fs::path& home,
                   int interrupt_after_ms = 0, int signal = SIGINT, bool with_xdg = true) {
  const fs::path out = home / "stdout.txt", err = home / "stderr.txt";
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(folder.c_str()) != 0) ::_exit(120);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int n = ::open("/dev/null", O_RDONLY);
    if (o < 0 || e < 0 || n < 0) ::_exit(121);
    ::dup2(n, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    std::vector<std::string> words{exe.string()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::string env_home = "HOME=" + home.string();
    std::string env_xdg = "XDG_DATA_HOME=" + (home / "xdg").string();
    std::string video = "SDL_VIDEODRIVER=dummy", audio = "SDL_AUDIODRIVER=dummy";
    char* envp[] = {env_home.data(), video.data(), audio.data(), env_xdg.data(), nullptr};
    if (!with_xdg) envp[3] = nullptr;
    ::execve(exe.c_str(), argv.data(), envp);
    ::_exit(122);
  }
  Outcome r;
  if (pid < 0) return r;
  int status = 0;
  bool reaped = false;
  if (interrupt_after_ms > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(interrupt_after_ms));
    reaped = ::waitpid(pid, &status, WNOHANG) == pid;
    r.running_at_interrupt = !reaped;
    if (!reaped) ::kill(pid, signal);
  }
  if (!reaped) ::waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

inline std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The executable copied into an installed tree of its own: bin/vilppu and the shipped
// picture file in share/vilppu/.
inline fs::path install_copy(const fs::path& prefix) {
  fs::create_directories(prefix / "bin");
  fs::create_directories(prefix / "share" / "vilppu");
  std::error_code ec;
  fs::create_hard_link(VILPPU_EXE, prefix / "bin" / "vilppu", ec);
  if (ec) fs::copy_file(VILPPU_EXE, prefix / "bin" / "vilppu");
  fs::copy_file(VILPPU_SHIPPED_DAT, prefix / "share" / "vilppu" / "vilppu.dat");
  return prefix / "bin" / "vilppu";
}

// A UDP port of the test's own on the loopback address, held while it lives.
struct HeldPort {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  int port = 0;
  HeldPort() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
  }
  ~HeldPort() { ::close(fd); }
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;
};

inline constexpr const char* no_pictures = "VILPPU.DAT NOT FOUND";
// Long enough to be past the loading screen, on a sanitized build too.
inline constexpr int run_ms = 2000;

}  // namespace exe_run
