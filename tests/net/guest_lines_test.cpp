// The lines a guest shows before its match and when the match cannot begin are in the
// guest's own language, from its own settings file (the host's settings only come with
// the match).
#include <gtest/gtest.h>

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
    // The guest's own file is as it was: a refused guest writes nothing.
    std::ifstream f(dir / "vilppu.cfg", std::ios::binary);
    EXPECT_EQ(static_cast<int>(std::string(std::istreambuf_iterator<char>(f), {}).at(7)), c.kieli);
  }
}

}  // namespace
