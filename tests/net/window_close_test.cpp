// Either player closes the window in the middle of a network match: that side's run ends
// there with status 0 and a recording that plays back to the same end, the other side is
// told and ends as cleanly, its recording whole too.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/headless/work_folder.h"
#include "replay/player.h"
#include "tests/net/net_programs.h"

namespace {

namespace fs = std::filesystem;
using net_programs::Player;

bool verifies(const fs::path& dir) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const fs::path here = fs::current_path();
  fs::current_path(dir);
  const int status = replay::verify((dir / "last.vlr").string(), out, err);
  fs::current_path(here);
  std::fclose(out);
  std::fclose(err);
  return status == 0;
}

struct Row {
  const char* name;
  bool guest_closes;  // else the host's window closes
  const char* told;   // what the other side shows
};

class WindowClosed : public ::testing::TestWithParam<Row> {};

TEST_P(WindowClosed, ThatSideEndsWholeAndTheOtherIsToldAndEndsWholeToo) {
  const Row row = GetParam();
  const dos::WorkFolder folder;
  const fs::path host_dir = folder.path() / "host", guest_dir = folder.path() / "guest";
  fs::create_directories(host_dir);
  fs::create_directories(guest_dir);
  // In play of the first round: the host starts its match about five seconds in.
  const char* quit_ms = "10000";
  if (!row.guest_closes) ::setenv("NET_PLAYER_QUIT_MS", quit_ms, 1);
  Player host(NET_PLAYER, {"host", "0", host_dir.string()});
  ::unsetenv("NET_PLAYER_QUIT_MS");
  const auto port = host.line("port ", 5000);
  ASSERT_TRUE(port) << host.output();
  const auto code = host.line("code ", 5000);
  ASSERT_TRUE(code) << host.output();
  if (row.guest_closes) ::setenv("NET_PLAYER_QUIT_MS", quit_ms, 1);
  Player guest(NET_PLAYER, {"join", "127.0.0.1:" + *port + "/" + *code, guest_dir.string()});
  ::unsetenv("NET_PLAYER_QUIT_MS");

  Player& closing = row.guest_closes ? guest : host;
  Player& other = row.guest_closes ? host : guest;
  const auto closed = closing.wait(40'000);
  const auto stayed = other.wait(20'000);
  const std::string both = "host:\n" + host.output() + "----\nguest:\n" + guest.output();
  ASSERT_TRUE(closed && stayed) << both;
  EXPECT_EQ(*closed, 0) << both;
  EXPECT_EQ(*stayed, 0) << both;
  EXPECT_NE(closing.output().find("phase play"), std::string::npos) << "closed in play\n" << both;
  EXPECT_EQ(closing.output().find("phase round_end"), std::string::npos) << both;
  EXPECT_NE(other.output().find(row.told), std::string::npos) << both;
  EXPECT_TRUE(verifies(host_dir)) << both;
  EXPECT_TRUE(verifies(guest_dir)) << both;
}

void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}

INSTANTIATE_TEST_SUITE_P(NetProgram, WindowClosed,
                         ::testing::Values(Row{"guest", true, "notice Sulo left the game"},
                                           Row{"host", false, "said Vilppu left the game"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
