// Two games that go apart in the middle of a round are told so within the round, on both
// screens, and neither plays on in a game of its own: the guest's machine changes one
// pixel of its field, as a machine that goes its own way would.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/headless/work_folder.h"
#include "tests/net/net_programs.h"

namespace {

namespace fs = std::filesystem;
using net_programs::Player;

TEST(NetProgram, GamesThatGoApartInARoundAreToldSoOnBothScreensWithinIt) {
  const dos::WorkFolder folder;
  const fs::path host_dir = folder.path() / "host", guest_dir = folder.path() / "guest";
  fs::create_directories(host_dir);
  fs::create_directories(guest_dir);
  Player host(NET_PLAYER, {"host", "0", host_dir.string()});
  const auto port = host.line("port ", 5000);
  ASSERT_TRUE(port) << host.output();
  const auto code = host.line("code ", 5000);
  ASSERT_TRUE(code) << host.output();
  ::setenv("NET_PLAYER_DESYNC_MS", "300", 1);
  Player guest(NET_PLAYER, {"join", "127.0.0.1:" + *port + "/" + *code, guest_dir.string()});
  ::unsetenv("NET_PLAYER_DESYNC_MS");
  const auto guest_status = guest.wait(60'000);
  const auto host_status = host.wait(20'000);
  const std::string both = "host:\n" + host.output() + "----\nguest:\n" + guest.output();
  ASSERT_TRUE(guest_status && host_status) << both;
  const std::string g = guest.output(), h = host.output();
  const auto apart = g.find("desynced ");
  ASSERT_NE(apart, std::string::npos) << both;
  const auto told = g.find("said The two games went out of step");
  ASSERT_NE(told, std::string::npos) << both;
  EXPECT_EQ(g.substr(apart, told - apart).find("phase round_end"), std::string::npos)
      << "told within the round\n"
      << both;
  EXPECT_NE(h.find("notice The two games went out of step"), std::string::npos) << both;
  EXPECT_EQ(h.find("phase round_end"), std::string::npos) << both;
}

}  // namespace
