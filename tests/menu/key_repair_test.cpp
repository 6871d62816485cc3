// Key codes in the settings file that no key can have are put back to that key's own
// default, one key at a time, whatever the keys held before the file was read.
#include <array>
#include <string>

#include "menu_fixture.h"

namespace {

using namespace menu_test;
using namespace vilppu;

using Keys = std::array<int, 10>;

// The file's key order: Vilppu's up, down, left, right, jump, then Sulo's.
constexpr Keys defaults = {0x4800, 0x5000, 0x4B00, 0x4D00, 0x1C0D,
                           0x1177, 0x2D78, 0x1E61, 0x2064, 0x0F09};

Keys keys_now() {
  return {yla1, ala1, vasen1, oikea1, hyppy1, yla2, ala2, vasen2, oikea2, hyppy2};
}

void set_keys(const Keys& k) {
  yla1 = k[0];
  ala1 = k[1];
  vasen1 = k[2];
  oikea1 = k[3];
  hyppy1 = k[4];
  yla2 = k[5];
  ala2 = k[6];
  vasen2 = k[7];
  oikea2 = k[8];
  hyppy2 = k[9];
}

// The first-start settings with the given key codes.
std::string settings_file(const Keys& codes) {
  std::string file = "\r\n\x01\x02\x19\r\n\x01\x01\x14\r\n";
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (i > 0) file += ' ';
    file += std::to_string(codes[i]);
  }
  return file;
}

TEST_F(MenuTest, EachImpossibleKeyCodeBecomesThatKeysDefault) {
  // Keys the players had set before, none of them a default.
  const Keys before = {0x3920, 0x1E61, 0x2D78, 0x1177, 0x0E08,
                       0x4800, 0x4B00, 0x5000, 0x4D00, 0x1C0D};
  // Other codes in the file, all possible and none a default.
  const Keys own = {0x3B00, 0x3C00, 0x3D00, 0x3E00, 0x3F00, 0x4000, 0x4100, 0x4200, 0x4300, 0x4400};
  for (const int bad : {0, -5, 0x011A, -32768}) {
    for (std::size_t slot = 0; slot < 10; ++slot) {
      SCOPED_TRACE("code " + std::to_string(bad) + " for key " + std::to_string(slot));
      Keys in_file = own;
      in_file[slot] = bad;
      write_bytes("vilppu.cfg", settings_file(in_file));
      set_keys(before);
      lueasetukset();
      Keys want = own;
      want[slot] = defaults[slot];
      EXPECT_EQ(keys_now(), want);
    }
  }
  // Esc's own code is the lowest that stays.
  Keys in_file = own;
  in_file[3] = 0x011B;
  write_bytes("vilppu.cfg", settings_file(in_file));
  lueasetukset();
  EXPECT_EQ(oikea1, 0x011B);
}

TEST_F(MenuTest, AllTenImpossibleCodesGiveAllTenDefaults) {
  write_bytes("vilppu.cfg", settings_file({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  set_keys({300, 301, 302, 303, 304, 305, 306, 307, 308, 309});
  lueasetukset();
  EXPECT_EQ(keys_now(), defaults);
}

}  // namespace
