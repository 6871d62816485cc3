// Every line of the credits panel begins at its own column and row, in its colour, and both
// edges of the panel are light grey on blue.
#include <cstdint>
#include <string>

#include "menu/menu.h"
#include "menu_fixture.h"

namespace {

using namespace menu_test;

constexpr std::uint8_t shade = 0xB0;  // the panel's edge character
constexpr std::uint8_t panel = attr(7, 1);

// The first character of one credits line. The test wants a non-blank in attr at this cell and a
// blank in the panel's colour just left of it, so a line shifted one column either way fails.
struct LineStart {
  int col, row;
  std::uint8_t attr;
};

TEST_F(MenuTest, EveryCreditsLineStartsAtItsPlaceInItsColour) {
  const LineStart starts[] = {
      {25, 2, attr(13, 1)}, {25, 3, attr(13, 1)}, {25, 4, attr(13, 1)},  {14, 5, attr(13, 1)},
      {14, 7, attr(11, 1)}, {23, 8, attr(12, 1)}, {23, 9, attr(12, 1)},  {23, 10, attr(12, 1)},
      {39, 8, attr(10, 1)}, {40, 9, attr(10, 1)}, {40, 10, attr(10, 1)},
  };
  // One table serves both languages, so a line's start must not depend on the language.
  for (const int kieli : {10, 20}) {
    SCOPED_TRACE(kieli);
    SetUp();
    ASSERT_EQ(run([kieli] {
                dos::tekstimoodi();
                vilppu::ruinaus(kieli);
              }),
              Outcome::started);
    for (const LineStart& s : starts) {
      SCOPED_TRACE("column " + std::to_string(s.col) + ", row " + std::to_string(s.row));
      EXPECT_NE(host().cell(s.col, s.row).ch, ' ');
      EXPECT_EQ(host().cell(s.col, s.row).attr, s.attr);
      EXPECT_EQ(host().cell(s.col - 1, s.row).ch, ' ');
      EXPECT_EQ(host().cell(s.col - 1, s.row).attr, panel);
    }
    for (const int row : {1, 13}) {
      for (int col = 10; col <= 70; ++col) {
        // The heading interrupts the top edge and differs in width by language: columns 19 to 59
        // for language 10, 23 to 54 for 20. Its cells are skipped, as are columns 25 to 54 of the
        // bottom edge.
        const bool heading =
            row == 1 && col >= (kieli == 10 ? 19 : 23) && col < (kieli == 10 ? 19 + 41 : 23 + 32);
        const bool more = row == 13 && col >= 25 && col <= 54;
        if (heading || more) continue;
        EXPECT_EQ(host().cell(col, row).ch, shade) << col << "," << row;
        EXPECT_EQ(host().cell(col, row).attr, panel) << col << "," << row;
      }
    }
  }
}

}  // namespace
