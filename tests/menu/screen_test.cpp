// The settings menu's screen read back as cells: the bars, the background, the window with
// its frame and shadow, the labels and values in both languages, the marker; and the key
// setup's screen beside it.
#include <string>

#include "menu_fixture.h"
#include "platform/cp437.h"

namespace {

// A top or bottom edge of the window's double frame: a corner, 32 lines, a corner.
std::string frame_edge(char left, char right) {
  // The edge is 1 + 32 + 1 = 34 characters long, so one that starts at column 24 ends at column
  // 57.
  std::string edge(1, left);
  edge.append(32, '\xCD');
  edge.push_back(right);
  return edge;
}

using namespace menu_test;
using namespace vilppu;

// attr takes the foreground first and the background second: the marker's attr(0, 2) is black on
// green. The bar and the shadow have the same value, so a check of attributes alone cannot tell
// them apart; the tests compare the characters as well.
constexpr std::uint8_t bar = attr(0, 4);
constexpr std::uint8_t background = attr(9, 7);
constexpr std::uint8_t frame = attr(4, 9);
constexpr std::uint8_t inside = attr(9, 9);
constexpr std::uint8_t shadow = attr(0, 4);
constexpr unsigned char shade = 0xB2, block = 0xDB;

// Columns and rows count from 1, up to 80 and 25. The character is unsigned so that codes above
// 0x7F, such as the corner 0xC9, compare as positive numbers.
struct CellCase {
  int col, row;
  unsigned char ch;
  std::uint8_t attr;
};

// The picture of the menu without its texts: corners and edges of every region.
const CellCase menu_cells[] = {
    {1, 1, ' ', bar},
    {25, 1, ' ', bar},
    {55, 1, ' ', bar},
    {80, 1, ' ', bar},
    {1, 25, ' ', bar},
    {24, 25, ' ', bar},
    {80, 25, ' ', bar},
    {1, 2, shade, background},
    {80, 2, shade, background},
    {1, 24, shade, background},
    {80, 24, shade, background},
    {23, 6, shade, background},
    {24, 5, shade, background},
    {57, 5, shade, background},
    {58, 6, shade, background},
    {60, 7, shade, background},
    {25, 20, shade, background},
    {24, 21, shade, background},
    {58, 21, shade, background},
    {60, 20, shade, background},
    {24, 6, 0xC9, frame},
    {57, 6, 0xBB, frame},
    {24, 19, 0xC8, frame},
    {57, 19, 0xBC, frame},
    {25, 6, 0xCD, frame},
    {56, 19, 0xCD, frame},
    {24, 7, 0xBA, frame},
    {57, 18, 0xBA, frame},
    {56, 7, ' ', inside},
    {51, 18, ' ', inside},
    {56, 14, ' ', inside},
    {58, 7, block, shadow},
    {59, 7, block, shadow},
    {59, 20, block, shadow},
    {58, 19, block, shadow},
    {26, 20, block, shadow},
    {57, 20, block, shadow},
};

// The cells are read once the menu has come to wait for input, when its drawing is over; with
// another outcome the test stops, as the comparisons would then mean little.
TEST_F(MenuTest, ScreenShowsBarsBackgroundWindowAndShadow) {
  ASSERT_EQ(run_menu(), Outcome::waiting);
  for (const CellCase& c : menu_cells) {
    SCOPED_TRACE(::testing::Message() << "column " << c.col << ", row " << c.row);
    EXPECT_EQ(host().cell(c.col, c.row).ch, c.ch);
    EXPECT_EQ(host().cell(c.col, c.row).attr, c.attr);
  }
  EXPECT_EQ(text(26, 1, 29), "Vilppu vs. Sulo final release");
  EXPECT_TRUE(attrs(1, 1, 80, bar));
  EXPECT_NE(text(25, 25, 3), "   ") << "the maker's notice begins at column 25";
  EXPECT_TRUE(attrs(1, 25, 80, bar));
  // Every cell of the background band, none missing where the console could have scrolled.
  for (int row = 2; row <= 5; ++row) EXPECT_EQ(text(1, row, 80), std::string(80, '\xB2'));
  // The window takes rows 6-19 and its lower shadow row 20, so the full-width comparison skips
  // those rows.
  for (int row = 21; row <= 24; ++row) EXPECT_EQ(text(1, row, 80), std::string(80, '\xB2'));
  EXPECT_EQ(text(24, 6, 34), frame_edge('\xC9', '\xBB'));
  EXPECT_EQ(text(24, 19, 34), frame_edge('\xC8', '\xBC'));
  // The shadow is the window moved two columns right and one row down: columns 24-57 and bottom
  // row 19 become columns 26-59 and row 20.
  EXPECT_EQ(text(26, 20, 34), std::string(34, '\xDB'));
  EXPECT_FALSE(dos::screen().cursor_visible);
}

struct Labels {
  const char* finnish;
  const char* english;
  int colour;
};

// Entry i belongs to screen row 7 + i, and its first three characters lie in the marker's columns
// 25-27. Entry 7 is the empty row 14; without it the later labels would be looked for one row too
// high.
const Labels labels[12] = {
    {"   Pelitapa:         ", "   Game mode:         ", 7},
    {"   Pelaajia:         ", "   Players:          ", 7},
    {u8"   Esteiden määrä:   "_cp437, "   Number of blocks:    ", 7},
    {"   Hidastuskerroin:  ", "   Delay:            ", 7},
    {u8"   Voittojen määrä:  "_cp437, "   Number of wins :   ", 7},
    {u8"   Hyppyjen määrä:   "_cp437, "   Number of jumps:   ", 7},
    {"   Hyppyjen pituus:  ", "   Length of jumps:   ", 7},
    {"                     ", "                     ", 7},
    {"   Aloita peli!           ", "   Start the game!    ", 15},
    {"   Language to english    ", "   Language to finnish", 10},
    {u8"   Vaihda näppäimiä       "_cp437, "   Change keys        ", 10},
    {"   Poistu Vilppusta       ", "   Goodbye            ", 10},
};

// The label of each row behind the marker column, in its colour on blue. Row 1 carries
// the marker and rows 7-13 have values from column 47, so each label is compared up to
// that column.
void expect_labels(const MenuTest* t, bool finnish) {
  for (int i = 0; i < 12; ++i) {
    const int row = 7 + i;
    SCOPED_TRACE(::testing::Message() << "screen row " << row);
    const std::string label = finnish ? labels[i].finnish : labels[i].english;
    // A label starts at column 25, so 22 characters reach column 46, just before the values. "
    // Number of blocks:    " has 24 characters and is cut to 22; without the three marker columns,
    // 19 are compared, in columns 28-46. On rows without a value the 99 is longer than the label,
    // and substr stops at the label's end.
    const int shown = row <= 13 ? std::min<int>(static_cast<int>(label.size()), 22) : 99;
    const std::string expected = label.substr(3, static_cast<std::size_t>(shown - 3));
    // The row's string is indexed from 0, so index 27 is screen column 28.
    EXPECT_EQ(t->host_->text_row(row).substr(27, expected.size()), expected);
    // The bound is 28 plus the compared length, so the spaces between and after the words must
    // have the label's colour too.
    for (int col = 28; col < 25 + static_cast<int>(expected.size()) + 3; ++col)
      EXPECT_EQ(t->host_->cell(col, row).attr, attr(labels[i].colour, 9)) << "column " << col;
  }
}

TEST_F(MenuTest, LabelsInEnglish) {
  ASSERT_EQ(run_menu([] { kieli = 20; }), Outcome::waiting);
  expect_labels(this, false);
  // The empty row and the marker-free rows keep their three leading spaces.
  EXPECT_EQ(text(25, 14, 21), std::string(21, ' '));
  EXPECT_EQ(text(25, 18, 22), "   Goodbye            ");
}

TEST_F(MenuTest, LabelsInFinnish) {
  ASSERT_EQ(run_menu([] { kieli = 10; }), Outcome::waiting);
  expect_labels(this, true);
  // The converted label has one byte for each cell, so it counts 26 here although each ä takes two
  // bytes in UTF-8.
  EXPECT_EQ(text(25, 17, 26), u8"   Vaihda näppäimiä       "_cp437);
}

// The marker starts on row 7 and also stops on the empty row 14, so nine presses bring it to row
// 16, the language row. A menu that skipped the empty row would need one press less.
TEST_F(MenuTest, LanguageChangeLeavesNothingOfTheOtherLanguage) {
  type({down_key, down_key, down_key, down_key, down_key, down_key, down_key, down_key, down_key,
        enter_key});
  ASSERT_EQ(run_menu([] { kieli = 10; }), Outcome::waiting);
  EXPECT_EQ(kieli, 20);
  expect_labels(this, false);
  // The Finnish labels were longer on rows 15-18: their tails are gone.
  EXPECT_EQ(text(47, 15, 4), "    ");
  // The English label here has 22 characters and ends at column 46, while the Finnish one has 26
  // and ends at column 50; columns 47-50 are the difference.
  EXPECT_EQ(text(47, 16, 4), "    ");
  EXPECT_EQ(host().cell(24, 16).ch, 0xBA) << "the frame stays";
}

TEST_F(MenuTest, MarkerStandsBlackOnGreenOnTheSelectedRow) {
  type({down_key, down_key});
  ASSERT_EQ(run_menu(), Outcome::waiting);
  EXPECT_EQ(text(25, 9, 3), "==>");
  EXPECT_TRUE(attrs(25, 9, 3, attr(0, 2)));
  // The rows it passed are blue again; the others keep their labels' spaces.
  for (int row : {7, 8}) {
    EXPECT_EQ(text(25, row, 3), "   ") << "row " << row;
    // Erasing the marker leaves the inside's 9 on 9, not the colour of the label beside it.
    EXPECT_TRUE(attrs(25, row, 3, attr(9, 9))) << "row " << row;
  }
  // Rows the marker has not visited still have their label's own colour under the three spaces: 7
  // on row 10, 10 on row 18.
  EXPECT_TRUE(attrs(25, 10, 3, attr(7, 9)));
  EXPECT_TRUE(attrs(25, 18, 3, attr(10, 9)));
}

// The settings stand in the order of the screen, with the language in front: mmo is shown on row
// 7, kpeli on 8, blop on 9, mox on 10, voitot on 11, hypyt on 12 and hypynpituus on 13. The
// settings file has another order.
struct ValueCase {
  const char* what;
  int kieli, mmo, kpeli, blop, mox, voitot, hypyt, hypynpituus;
  const char* rows[7];  // screen rows 7-13 from column 47, nine characters each
};

const ValueCase value_cases[] = {
    {"first start in English",
     20,
     1,
     1,
     2,
     10,
     1,
     10,
     25,
     {"normal   ", "2        ", "2        ", "10       ", "1        ", "10       ", "25       "}},
    {"Finnish, conquer mode, one player",
     10,
     2,
     0,
     7,
     25,
     9,
     0,
     50,
     {"valloitus", "1        ", "-        ", "25       ", "9        ", "0        ", "50       "}},
    {"Finnish obstacle mode",
     10,
     1,
     1,
     25,
     1,
     25,
     30,
     0,
     {"normaali ", "2        ", "25       ", "1        ", "25       ", "30       ", "0        "}},
    {"English conquer mode",
     20,
     2,
     1,
     0,
     5,
     3,
     4,
     6,
     {"conquer  ", "2        ", "-        ", "5        ", "3        ", "4        ", "6        "}},
    {"a damaged file's values, shown unchanged",
     33,
     7,
     5,
     -1,
     0,
     255,
     100,
     -1,
     {"conquer  ", "2        ", "-        ", "0        ", "255      ", "100      ", "-1        "}},
};

TEST_F(MenuTest, ValuesStandWhiteOnGreenInBothLanguages) {
  for (const ValueCase& c : value_cases) {
    SCOPED_TRACE(c.what);
    // The framework calls SetUp once before the test body, so the loop repeats it to give each
    // case its own start.
    SetUp();
    ASSERT_EQ(run_menu([&] {
                kieli = c.kieli;
                mmo = c.mmo;
                kpeli = c.kpeli;
                blop = c.blop;
                mox = c.mox;
                voitot = c.voitot;
                hypyt = c.hypyt;
                hypynpituus = c.hypynpituus;
              }),
              Outcome::waiting);
    for (int i = 0; i < 7; ++i) {
      const std::string expected = c.rows[i];
      // The length comes from the expected text because "-1" is listed with ten characters and the
      // other values with nine. The attribute check below covers nine cells in either case.
      EXPECT_EQ(text(47, 7 + i, static_cast<int>(expected.size())), expected) << "row " << 7 + i;
      EXPECT_TRUE(attrs(47, 7 + i, 9, attr(15, 2))) << "row " << 7 + i;
    }
    // The empty label of row 14 is 21 characters long and ends at column 45, so column 46 still
    // has the window's own attribute.
    EXPECT_EQ(host().cell(46, 14).attr, attr(9, 9));
  }
}

// Two presses down reach the blocks row, and the two right arrows must still change the setting,
// to 4, although the row shows a dash in this mode.
TEST_F(MenuTest, BlocksChangeUnseenInConquerMode) {
  type({down_key, down_key, right_key, right_key});
  ASSERT_EQ(run_menu([] { mmo = 2; }), Outcome::waiting);
  EXPECT_EQ(blop, 4);
  EXPECT_EQ(text(47, 9, 9), "-        ");
}

TEST_F(MenuTest, KeySetupScreenDiffersOnlyInTitleAndWindowHeight) {
  ASSERT_EQ(run([] { keysetup(); }), Outcome::waiting);
  EXPECT_EQ(text(26, 1, 29), "  VILPPU vs. SULO KEY SETUP  ");
  EXPECT_TRUE(attrs(1, 1, 80, bar));
  EXPECT_TRUE(attrs(1, 25, 80, bar));
  EXPECT_EQ(text(24, 6, 34), frame_edge('\xC9', '\xBB'));
  // The bottom edge is on row 15 here instead of 19, so the shadow's lower row moves from 20 to 16
  // and the full background begins again at row 17.
  EXPECT_EQ(text(24, 15, 34), frame_edge('\xC8', '\xBC'));
  EXPECT_TRUE(attrs(24, 15, 34, frame));
  EXPECT_EQ(text(26, 16, 34), std::string(34, '\xDB'));
  EXPECT_TRUE(attrs(26, 16, 34, shadow));
  EXPECT_EQ(text(58, 7, 2), "\xDB\xDB");
  EXPECT_EQ(text(1, 17, 80), std::string(80, '\xB2'));
  EXPECT_EQ(text(1, 20, 80), std::string(80, '\xB2'));
  // The lower shadow starts at column 26, so the cell just left of it is still background.
  EXPECT_EQ(text(25, 16, 1), "\xB2");
  EXPECT_EQ(host().cell(24, 14).ch, 0xBA);
  EXPECT_EQ(host().cell(40, 14).attr, inside);
}

}  // namespace
