// A match found through the meeting server, all on the loopback address: the host with a
// code enrols at the server its settings name, a guest that types the code alone finds it
// there and plays; a code nobody hosts is told to the guest, and a host whose meeting
// server cannot be used says so in its menu.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/headless/work_folder.h"
#include "tests/net/net_programs.h"

namespace {

namespace fs = std::filesystem;
using net_programs::Player;

std::string free_port() {
  const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
  ::close(s);
  return std::to_string(ntohs(a.sin_port));
}

// A program of the tests started with VILPPU_MEET set as a player's environment would.
std::unique_ptr<Player> with_meet(const std::string& meet, std::vector<std::string> args) {
  ::setenv("VILPPU_MEET", meet.c_str(), 1);
  auto p = std::make_unique<Player>(NET_PLAYER, std::move(args));
  ::unsetenv("VILPPU_MEET");
  return p;
}

TEST(MeetingProgram, AGuestThatTypesTheCodeAloneFindsTheHostAtTheMeetingServerAndPlays) {
  const dos::WorkFolder folder;
  const fs::path host_dir = folder.path() / "host", guest_dir = folder.path() / "guest",
                 other_dir = folder.path() / "other";
  for (const fs::path& d : {host_dir, guest_dir, other_dir}) fs::create_directories(d);
  const std::string port = free_port();
  Player server(MEET_SERVER, {"--port", port});
  const std::string meet = "127.0.0.1:" + port;
  ::setenv("NET_PLAYER_MENU_MS", "1000000", 1);
  const auto host = with_meet(meet, {"host", "0", host_dir.string()});
  ::unsetenv("NET_PLAYER_MENU_MS");
  const auto host_port = host->line("port ", 5000);
  const auto code = host->line("code ", 5000);
  ASSERT_TRUE(host_port && code) << host->output();
  // Enrolled: the menu shows where the server sees the host (once the server has answered,
  // before or after the lines that give the port and the code).
  const std::string enrolled = "notice Waiting for a partner on port " + *host_port + " - code " +
                               *code + " - at 127.0.0.1:" + *host_port;
  // (The host's name at the server comes from its code stretched as a player's machine
  // stretches it: on a loaded machine that takes a while.)
  ASSERT_TRUE(host->output().find(enrolled + "\n") != std::string::npos ||
              host->line(enrolled, 60'000) == "")
      << host->output();

  // A code that nobody hosts there: the guest is told so and ends.
  const auto lost = with_meet(
      meet, {"join", *code == "ABCD-EFGH" ? "ABCD-EFGI" : "ABCD-EFGH", other_dir.string()});
  const auto lost_status = lost->wait(60'000);
  ASSERT_TRUE(lost_status) << lost->output();
  EXPECT_EQ(*lost_status, 69) << lost->output();
  EXPECT_NE(
      lost->output().find("said no host with this code at the meeting server: check the code"),
      std::string::npos)
      << lost->output();
  EXPECT_FALSE(fs::exists(other_dir / "last.vlr"));

  const auto guest = with_meet(meet, {"join", *code, guest_dir.string()});
  EXPECT_TRUE(guest->line("phase menu", 60'000)) << guest->output();
  // The way the partner came, and then how long a message takes there and back.
  EXPECT_TRUE(host->line("notice Sulo has joined (direct)", 20'000)) << host->output();
  EXPECT_TRUE(host->line("notice Sulo has joined (direct, ", 10'000)) << host->output();
}

TEST(MeetingProgram, AHostWhoseMeetingServerCannotBeUsedSaysSoInItsMenu) {
  const struct {
    std::string meet;
    const char* note;  // its start: the menu's bar cuts it where it has no more room
  } cases[] = {
      {"127.0.0.1:0", " - meeting server: not a"},
      // Nobody there: told once the server's patience (three seconds) is over.
      {"127.0.0.1:" + free_port(), " - meeting server: no a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.meet);
    const dos::WorkFolder folder;
    ::setenv("NET_PLAYER_MENU_MS", "1000000", 1);
    const auto host = with_meet(c.meet, {"host", "0", folder.path().string()});
    ::unsetenv("NET_PLAYER_MENU_MS");
    const auto port = host->line("port ", 5000);
    const auto code = host->line("code ", 5000);
    ASSERT_TRUE(port && code) << host->output();
    const std::string notice =
        "notice Waiting for a partner on port " + *port + " - code " + *code + c.note;
    EXPECT_TRUE(host->output().find(notice) != std::string::npos || host->line(notice, 10'000))
        << host->output();
  }
}

}  // namespace
