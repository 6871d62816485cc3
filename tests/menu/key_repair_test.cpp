// Key codes in the settings file that no key can have are put back to that key's own
// default, one key at a time, whatever the keys held before the file was read.
#include <array>
#include <string>

#include "menu_fixture.h"

namespace {

using namespace menu_test;
using namespace vilppu;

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
      want[slot] = default_keys[slot];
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
  EXPECT_EQ(keys_now(), default_keys);
}

}  // namespace
