// The host's settings bytes in a network match: the players setting is two players, in the
// bytes and in the line of true values after the key codes, and nothing else changes.
#include "net/settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "game/globals.h"
#include "menu/menu.h"
#include "platform/headless/work_folder.h"

namespace {

std::vector<std::uint8_t> bytes(const std::string& s) {
  return {s.begin(), s.end()};
}

std::string text(const std::vector<std::uint8_t>& b) {
  return {b.begin(), b.end()};
}

// Eight setting bytes (mox voitot blop hypynpituus hypyt kpeli mmo kieli) as a string.
std::string settings(int kpeli, int mox = 10) {
  // The string is built from a list of chars, not from C text, so a zero byte stays part of it. By
  // default two of the bytes are 10, the code of a line feed: the settings have to be told by
  // position, not by line ends.
  return std::string{static_cast<char>(mox), 1, 2, 25, 10, static_cast<char>(kpeli), 1, 20};
}

const std::string keys = "\n18432 20480 19200 19712 7181 4471 11640 7777 8292 3849";

TEST(TwoPlayers, TheSixthSettingAndTheSixthTrueValueBecomeTwoPlayers) {
  struct Case {
    const char* name;
    std::string in, out;
  };
  // Byte 13 is dropped and byte 26 ends the file, so a setting of that value cannot stand among
  // the bytes; in the rows for it the byte is one less (12, 25) and the second line holds the true
  // 13 or 26. A file that ends before the sixth byte is filled from 10 1 2 25 10 and then gets its
  // 1: 10 1 becomes 10 1 2 25 10 1, with nothing added after it.
  const Case cases[] = {
      {"one player, no second line", settings(0) + keys, settings(1) + keys},
      {"two players already", settings(1) + keys, settings(1) + keys},
      {"a second line: its value too, a true 13 elsewhere kept",
       settings(0, 12) + keys + "\n13 1 2 25 10 0 1 20",
       settings(1, 12) + keys + "\n13 1 2 25 10 1 1 20"},
      {"a second line with a longer or signed value",
       settings(0, 25) + keys + "\n26 1 2 25 10 -100 1 20",
       settings(1, 25) + keys + "\n26 1 2 25 10 1 1 20"},
      {"a second line cut short before the players value", settings(0) + keys + "\n13 1 2",
       settings(1) + keys + "\n13 1 2"},
      {"key codes cut short: no second line is read", settings(0) + "\n18432 20480",
       settings(1) + "\n18432 20480"},
      {"only the bytes", settings(0), settings(1)},
      {"too short to hold the setting", std::string{10, 1, 2}, std::string{10, 1, 2, 25, 10, 1}},
      {"empty", "", std::string{10, 1, 2, 25, 10, 1}},
      {"ends just before the setting", std::string{5, 3, 0, 40, 20},
       std::string{5, 3, 0, 40, 20, 1}},
      {"carriage returns dropped as the reader drops them",
       std::string{10, 1, 13, 2, 25, 10, 0, 1, 20} + "\r\n18432 20480 19200 19712 7181 4471 11640 "
                                                     "7777 8292 3849\r\n13 1 2 25 10 0 1 20\r\n",
       settings(1) + keys + "\n13 1 2 25 10 1 1 20\n"},
      {"a Ctrl-Z ends the file", settings(0) + keys + "\x1a\n13 1 2 25 10 0 1 20",
       settings(1) + keys},
      {"a Ctrl-Z among the bytes before the setting", std::string{10, 1, 26, 25, 10, 0},
       std::string{10, 1, 2, 25, 10, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(text(net::with_two_players(bytes(c.in))), c.out) << c.name;
}

TEST(TwoPlayers, ASettingsFileOfFiveBytesOrLessIsReadAsTwoPlayers) {
  // Read as it stands, such a file gives the players setting -1: nobody steers Sulo.
  const dos::WorkFolder folder;
  // Each value differs from the default at its place, so a value read back shows which of the two
  // it came from. With n = 3 the game must read 5 3 0 from the file, then 25 10.
  const std::string own = {5, 3, 0, 40, 20};
  for (std::size_t n = 0; n <= own.size(); ++n) {
    SCOPED_TRACE(n);
    const std::vector<std::uint8_t> b = net::with_two_players(bytes(own.substr(0, n)));
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the game reads it.
    std::ofstream("vilppu.cfg", std::ios::binary) << text(b);
    vilppu::alkutila();
    vilppu::lueasetukset();
    EXPECT_EQ(vilppu::kpeli, 1);
    const int read[] = {vilppu::mox, vilppu::voitot, vilppu::blop, vilppu::hypynpituus,
                        vilppu::hypyt};
    const int missing[] = {10, 1, 2, 25, 10};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(read[i], i < n ? own[i] : missing[i]) << i;
  }
}

}  // namespace
