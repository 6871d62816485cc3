// The host's player hears of every watcher that goes, by its address, in one line of the
// host's error output: one that left and one its host let go because it did not keep up;
// the bar's count follows them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <string>

#include "platform/headless/work_folder.h"
#include "tests/net/net_programs.h"

namespace {

namespace fs = std::filesystem;
using net_programs::now_ms;
using net_programs::Player;

std::string read(const fs::path& file) {
  std::ifstream f(file);
  return {std::istreambuf_iterator<char>(f), {}};
}

// The first of the host's error lines that matches `pattern`, within limit_ms.
bool error_line(const fs::path& file, const std::string& pattern, std::int64_t limit_ms) {
  const std::regex line("(^|\n)" + pattern + "\n");
  for (const std::int64_t end = now_ms() + limit_ms; now_ms() < end; usleep(100'000))
    if (std::regex_search(read(file), line)) return true;
  return false;
}

TEST(NetProgram, EveryWatcherThatGoesIsNamedByItsAddressOnTheHost) {
  dos::WorkFolder folder;
  ::setenv("NET_PLAYER_OPEN", "1", 1);
  ::setenv("NET_PLAYER_MENU_MS", "1000000", 1);
  const fs::path hd = folder.path() / "host", errors = folder.path() / "host-errors";
  fs::create_directories(hd);
  Player host(NET_PLAYER, {"host", "0", hd.string()}, errors.string());
  ::unsetenv("NET_PLAYER_OPEN");
  ::unsetenv("NET_PLAYER_MENU_MS");
  const auto port = host.line("port ", 5000);
  ASSERT_TRUE(port);
  const std::string waiting = "notice Waiting for a partner on port " + *port;
  auto watcher = [&](const char* name) {
    const fs::path d = folder.path() / name;
    fs::create_directories(d);
    return std::make_unique<Player>(
        NET_PLAYER, std::vector<std::string>{"watch", "127.0.0.1:" + *port, d.string()});
  };

  // One that closes its window after a while: it left.
  ::setenv("NET_PLAYER_QUIT_MS", "1500", 1);
  auto leaving = watcher("leaving");
  ::unsetenv("NET_PLAYER_QUIT_MS");
  ASSERT_TRUE(leaving->line("phase menu", 20'000)) << leaving->output();
  EXPECT_TRUE(host.line(waiting + " - 1 watching", 5000)) << host.output();
  ASSERT_TRUE(leaving->wait(10'000)) << leaving->output();
  EXPECT_TRUE(error_line(errors, R"(vilppu: A watcher left \(127\.0\.0\.1\))", 5000))
      << read(errors);
  bool counted_out = false;
  for (std::optional<std::string> l; !counted_out && (l = host.line(waiting, 5000));)
    counted_out = l->empty();
  EXPECT_TRUE(counted_out) << host.output();

  // One whose machine stops for longer than the host waits: let go, and told so.
  auto stalled = watcher("stalled");
  ASSERT_TRUE(stalled->line("phase menu", 20'000)) << stalled->output();
  stalled->stop(true);
  EXPECT_TRUE(error_line(errors, R"(vilppu: Let a watcher go \(127\.0\.0\.1\): it did not keep up)",
                         15'000))
      << read(errors);
  stalled->stop(false);
  const auto status = stalled->wait(15'000);
  ASSERT_TRUE(status) << stalled->output();
  EXPECT_NE(stalled->output().find(
                "said The host let this watcher go: it did not keep up with the match"),
            std::string::npos)
      << stalled->output();
  // Each went with its one line, and no other.
  const std::string all = read(errors);
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 2) << all;
}

}  // namespace
