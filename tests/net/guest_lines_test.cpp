// A guest's start, its own program run as a player runs it: the lines it shows before its
// match and when the match cannot begin are in the guest's own language, from its own
// settings file (the host's settings only come with the match), a window closed while it
// waits ends it, a guest at the host's first screen with the same files is let in, and its
// own settings file is never written with the host's.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/headless/work_folder.h"
#include "tests/net/net_programs.h"

namespace {

namespace fs = std::filesystem;
using net_programs::Player;

// A settings file with every setting as it comes, in the language given (10 Finnish, 20
// English), and the keys as they come.
void write_settings(const fs::path& folder, int kieli) {
  std::ofstream f(folder / "vilppu.cfg", std::ios::binary);
  f << std::string{10, 1, 2, 25, 10, 1, 1, static_cast<char>(kieli)}
    << "\n18432 20480 19200 19712 7181 4471 11640 7777 8292 3849";
}

TEST(GuestLines, ARefusedGuestIsToldInItsOwnLanguage) {
  const dos::WorkFolder folder;
  const fs::path host_dir = folder.path() / "host";
  fs::create_directories(host_dir);
  // The host in English, staying in its menu.
  write_settings(host_dir, 20);
  ::setenv("NET_PLAYER_MENU_MS", "1000000", 1);
  Player host(NET_PLAYER, {"host", "0", host_dir.string()});
  ::unsetenv("NET_PLAYER_MENU_MS");
  const auto port = host.line("port ", 5000);
  ASSERT_TRUE(port) << host.output();
  const struct {
    int kieli;
    const char* said;  // the screen's line, in code page 437
  } cases[] = {
      {10, "V\x84\x84r\x84 liittymiskoodi"},
      {20, "Refused: a wrong join code"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kieli);
    const fs::path dir = folder.path() / ("guest" + std::to_string(c.kieli));
    fs::create_directories(dir);
    write_settings(dir, c.kieli);
    Player guest(NET_PLAYER, {"join", "127.0.0.1:" + *port + "/WRONGCOD", dir.string()});
    const auto status = guest.wait(20'000);
    ASSERT_TRUE(status) << guest.output();
    EXPECT_EQ(*status, 69) << guest.output();
    EXPECT_NE(guest.output().find(std::string("said ") + c.said + "\n"), std::string::npos)
        << guest.output();
    // White on black, as every line of the network's own.
    EXPECT_NE(guest.output().find("said in colour 15\n"), std::string::npos) << guest.output();
    // The guest's own file is as it was: a refused guest writes nothing.
    std::ifstream f(dir / "vilppu.cfg", std::ios::binary);
    EXPECT_EQ(static_cast<int>(std::string(std::istreambuf_iterator<char>(f), {}).at(7)), c.kieli);
  }
}

}  // namespace

namespace {

// A free port on the loopback address, nobody on it.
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

// A guest whose window is closed while it waits for its host ends at once, as a close
// does anywhere, without waiting out the ten seconds or saying that nobody answered.
TEST(GuestStart, AWindowClosedWhileTheGuestWaitsForItsHostEndsItAtOnce) {
  const dos::WorkFolder folder;
  ::setenv("NET_PLAYER_QUIT_MS", "1500", 1);
  const auto from = net_programs::now_ms();
  Player guest(NET_PLAYER, {"join", "127.0.0.1:" + free_port(), folder.path().string()});
  ::unsetenv("NET_PLAYER_QUIT_MS");
  const auto status = guest.wait(20'000);
  ASSERT_TRUE(status) << guest.output();
  EXPECT_EQ(*status, 0) << guest.output();
  EXPECT_LT(net_programs::now_ms() - from, 8000) << guest.output();
  EXPECT_EQ(guest.output().find("No answer"), std::string::npos) << guest.output();
  EXPECT_FALSE(fs::exists(folder.path() / "last.vlr"));
}

// A guest that comes while the host shows its first screen, with the same story the host
// will show (the host has not read it yet): it is let in and plays the host's program.
TEST(GuestStart, AGuestWithTheSameStoryComesAtTheHostsFirstScreen) {
  const dos::WorkFolder folder;
  const fs::path host_dir = folder.path() / "host", guest_dir = folder.path() / "guest";
  for (const fs::path& d : {host_dir, guest_dir}) {
    fs::create_directories(d);
    std::ofstream(d / "tarina.dat") << "The same story.\n";
  }
  const std::string port = free_port();
  ::setenv("NET_PLAYER_START_MS", "4000", 1);
  ::setenv("NET_PLAYER_OPEN", "1", 1);
  Player host(NET_PLAYER, {"host", port, host_dir.string()});
  ::unsetenv("NET_PLAYER_START_MS");
  ::unsetenv("NET_PLAYER_OPEN");
  ASSERT_TRUE(host.line("PRESS ANY KEY", 5000)) << host.output();
  Player guest(NET_PLAYER, {"join", "127.0.0.1:" + port, guest_dir.string()});
  EXPECT_TRUE(guest.line("phase menu", 30'000)) << guest.output();
  EXPECT_EQ(guest.output().find("differ"), std::string::npos) << guest.output();
}

// A guest that leaves the game from the host's menu, by its Esc or by closing its window,
// keeps its own settings file as it was: it ran with the host's settings, which are not
// its own to write.
TEST(GuestStart, AGuestThatLeavesFromTheMenuKeepsItsOwnSettingsFile) {
  const dos::WorkFolder folder;
  const fs::path host_dir = folder.path() / "host", guest_dir = folder.path() / "guest";
  fs::create_directories(host_dir);
  fs::create_directories(guest_dir);
  write_settings(host_dir, 20);
  write_settings(guest_dir, 10);
  std::ifstream in(guest_dir / "vilppu.cfg", std::ios::binary);
  const std::string own(std::istreambuf_iterator<char>(in), {});
  for (const char* way : {"NET_PLAYER_PRESS=menu=011b", "NET_PLAYER_QUIT_MS=3000"}) {
    SCOPED_TRACE(way);
    // A host of its own each time: a host whose partner has left ends soon after.
    ::setenv("NET_PLAYER_MENU_MS", "1000000", 1);
    ::setenv("NET_PLAYER_OPEN", "1", 1);
    Player host(NET_PLAYER, {"host", "0", host_dir.string()});
    ::unsetenv("NET_PLAYER_MENU_MS");
    ::unsetenv("NET_PLAYER_OPEN");
    const auto port = host.line("port ", 5000);
    ASSERT_TRUE(port) << host.output();
    const std::string name(way, std::strchr(way, '=') - way);
    ::setenv(name.c_str(), std::strchr(way, '=') + 1, 1);
    Player guest(NET_PLAYER, {"join", "127.0.0.1:" + *port, guest_dir.string()});
    ::unsetenv(name.c_str());
    const auto status = guest.wait(30'000);
    ASSERT_TRUE(status) << guest.output();
    EXPECT_EQ(*status, 0) << guest.output();
    EXPECT_TRUE(guest.output().find("phase menu") != std::string::npos) << guest.output();
    EXPECT_TRUE(host.line("notice Sulo left the game", 10'000)) << host.output();
    std::ifstream after(guest_dir / "vilppu.cfg", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), {}), own);
    EXPECT_TRUE(fs::exists(guest_dir / "last.vlr"));
  }
}

}  // namespace
