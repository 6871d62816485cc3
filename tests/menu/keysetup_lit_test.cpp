// While each of Sulo's keys is asked, his name for it is the only one lit in his column.
#include <cstdint>
#include <string>
#include <vector>

#include "menu_fixture.h"

namespace {

using namespace menu_test;
using namespace vilppu;

TEST_F(MenuTest, OnlyTheNameBeingAskedIsLitInSulosColumn) {
  const std::vector<std::uint16_t> letters = {0x1071, 0x1177, 0x1265, 0x1372, 0x1474,
                                              0x1579, 0x1675, 0x1769, 0x186F};
  const int lengths[] = {2, 4, 4, 5, 4};  // UP, DOWN, LEFT, RIGHT, JUMP
  for (std::size_t typed = 5; typed <= 9; ++typed) {
    SCOPED_TRACE(std::to_string(typed) + " keys typed");
    SetUp();
    type(std::vector<std::uint16_t>(letters.begin(), letters.begin() + static_cast<long>(typed)));
    ASSERT_EQ(run([] { keysetup(); }), Outcome::waiting);
    const int asked = static_cast<int>(typed) - 5;  // Sulo's key now asked, from 0
    for (int i = 0; i < 5; ++i) {
      EXPECT_TRUE(attrs(43, 9 + i, lengths[i], attr(i == asked ? 12 : 7, 9))) << "row " << 9 + i;
      EXPECT_TRUE(attrs(29, 9 + i, lengths[i], attr(7, 9))) << "row " << 9 + i;
    }
  }
}

// A second key setup in the same visit asks from the first row again: each "OK" stands
// beside the name of its key.
TEST_F(MenuTest, ASecondKeySetupMarksFromTheFirstRowAgain) {
  std::vector<std::uint16_t> keys;
  for (int i = 0; i < 12; ++i) keys.push_back(static_cast<std::uint16_t>(0x1071 + 0x100 * (i % 9)));
  type(keys);
  ASSERT_EQ(run([] {
              keysetup();
              keysetup();
            }),
            Outcome::waiting);
  EXPECT_EQ(text(36, 9, 2), "OK");
  EXPECT_EQ(text(36, 10, 2), "OK");
  EXPECT_EQ(text(36, 11, 2), "  ");
  EXPECT_EQ(text(36, 14, 2), "  ");
}

}  // namespace
