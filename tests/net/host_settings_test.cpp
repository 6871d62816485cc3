// A host's own settings file after a network run: the run played with two players, and the
// file keeps the players setting it had, whatever bytes stand before that setting.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/headless/work_folder.h"
#include "tests/net/net_programs.h"

namespace {

namespace fs = std::filesystem;
using net_programs::Player;

TEST(HostSettings, AHostsWindowClosedInItsMenuKeepsItsOwnPlayersSetting) {
  const std::string keys = "\n18432 20480 19200 19712 7181 4471 11640 7777 8292 3849";
  // The eight setting bytes: delay, wins, blocks, jump length, jumps, players, mode,
  // language. A delay of 12 stands where a return (13) would be left out.
  const std::string cases[] = {
      std::string{10, 1, 2, 25, 10, 0, 1, 20},
      std::string{12, 1, 2, 25, 10, 0, 2, 20},
      std::string{12, 12, 12, 12, 12, 0, 1, 10},
  };
  for (const std::string& settings : cases) {
    SCOPED_TRACE(static_cast<int>(settings[0]));
    const dos::WorkFolder folder;
    {
      std::ofstream cfg(folder.path() / "vilppu.cfg", std::ios::binary);
      cfg << settings << keys;
    }
    ::setenv("NET_PLAYER_QUIT_MS", "1500", 1);
    ::setenv("NET_PLAYER_OPEN", "1", 1);
    Player host(NET_PLAYER, {"host", "0", folder.path().string()});
    ::unsetenv("NET_PLAYER_QUIT_MS");
    ::unsetenv("NET_PLAYER_OPEN");
    const auto status = host.wait(20'000);
    ASSERT_TRUE(status) << host.output();
    EXPECT_EQ(*status, 0) << host.output();
    EXPECT_NE(host.output().find("menu players 2"), std::string::npos) << host.output();
    std::ifstream cfg(folder.path() / "vilppu.cfg", std::ios::binary);
    std::string saved((std::istreambuf_iterator<char>(cfg)), {});
    std::erase(saved, '\r');  // a DOS text file: each line feed is written after a return
    EXPECT_EQ(saved.substr(0, 8), settings);
  }
}

}  // namespace
