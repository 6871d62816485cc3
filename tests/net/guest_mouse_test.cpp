// The mouse is the host's: the guest's moves and clicks reach nothing of the match, in the
// host's menu (its marker stays) nor at a wait for a key (the round's end stands until a
// key comes), as two real programs on the loopback address play it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "platform/headless/work_folder.h"
#include "tests/net/net_programs.h"

namespace {

namespace fs = std::filesystem;
using net_programs::Player;

TEST(NetProgram, TheGuestsMouseReachesNothingOfTheMatch) {
  const dos::WorkFolder folder;
  const fs::path host_dir = folder.path() / "host", guest_dir = folder.path() / "guest";
  fs::create_directories(host_dir);
  fs::create_directories(guest_dir);
  // The host presses nothing (its worms crawl on), and starts its match at 6 s.
  ::setenv("NET_PLAYER_PRESS", "none=0", 1);
  ::setenv("NET_PLAYER_MENU_MS", "6000", 1);
  Player host(NET_PLAYER, {"host", "0", host_dir.string()});
  ::unsetenv("NET_PLAYER_MENU_MS");
  const auto port = host.line("port ", 5000);
  ASSERT_TRUE(port) << host.output();
  const auto code = host.line("code ", 5000);
  ASSERT_TRUE(code) << host.output();
  // Code 0: a move of the guest's mouse with its button down.
  ::setenv("NET_PLAYER_PRESS", "menu=0,menu=0,round_end=0,round_end=0@200", 1);
  Player guest(NET_PLAYER, {"join", "127.0.0.1:" + *port + "/" + *code, guest_dir.string()});
  ::unsetenv("NET_PLAYER_PRESS");
  const auto guest_status = guest.wait(90'000);
  const auto host_status = host.wait(20'000);
  const std::string both = "host:\n" + host.output() + "----\nguest:\n" + guest.output();
  ASSERT_TRUE(guest_status && host_status) << both;
  EXPECT_EQ(*guest_status, 0) << both;
  EXPECT_EQ(*host_status, 0) << both;

  std::istringstream guest_lines(guest.output());
  std::optional<long long> last_click, after;
  int clicks = 0;
  for (std::string l; std::getline(guest_lines, l);) {
    char phase[32];
    unsigned c = 0;
    long long ms = 0;
    if (std::sscanf(l.c_str(), "pressed %31s %x %lld", phase, &c, &ms) == 3) {
      ++clicks;
      if (std::string(phase) == "round_end") last_click = ms;
    } else if (last_click && !after && std::sscanf(l.c_str(), "phase %31s %lld", phase, &ms) == 2) {
      after = ms;
    }
  }
  ASSERT_EQ(clicks, 4) << both;
  ASSERT_TRUE(last_click && after) << both;
  // The round's end went on by the guest's own key, three seconds after its last click.
  EXPECT_GE(*after - *last_click, 2500) << both;
  // The host's marker stood on its first row until its own menu keys came.
  std::istringstream host_lines(host.output());
  for (std::string l; std::getline(host_lines, l);) {
    int row = 0;
    long long ms = 0;
    if (std::sscanf(l.c_str(), "marker %d %lld", &row, &ms) == 2 && ms < 6000) {
      EXPECT_EQ(row, 7) << l << "\n" << both;
    }
  }
}

}  // namespace
