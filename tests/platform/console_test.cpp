// The 80x25 text console: wrapping and scrolling inside a window and at the screen's last
// cell, "\n" and "\r", colours, clrscr, gotoxy, the conversions, printf and the cursor.
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "platform/cp437.h"
#include "tests/platform/fixture.h"

namespace {

using platform_test::Machine;
using Console = Machine;

// Fills every screen row with its own letter ('A' on row 1 ...) in colour 0x07.
void fill_screen_with_row_letters() {
  // gotoxy counts from the window's corner, so the full-screen window comes first; otherwise a
  // window left by the caller would shift the rows.
  dos::window(1, 1, 80, 25);
  for (int row = 1; row <= 25; ++row) {
    dos::gotoxy(1, row);
    // Column 80 stays unwritten on the last row, so nothing scrolls.
    const int n = row == 25 ? 79 : 80;
    // The letters run from 'A' on row 1 to 'Y' on row 25. Row 25 gets 79 of them, and the cursor
    // stops on column 80 without wrapping.
    for (int i = 0; i < n; ++i) dos::putch('A' + row - 1);
  }
}

TEST_F(Console, WrapsAtTheWindowsRightEdge) {
  dos::window(25, 8, 45, 17);  // 21 columns, 10 rows
  // Window column 20 is screen column 44, so "a" and "b" fill columns 44 and 45, and "c" wraps to
  // the window's next row, at screen (25, 9).
  dos::gotoxy(20, 1);
  EXPECT_EQ(dos::cprintf("abc"), 3);
  EXPECT_EQ(host.cell(44, 8).ch, 'a');
  EXPECT_EQ(host.cell(45, 8).ch, 'b');
  EXPECT_EQ(host.cell(46, 8).ch, ' ');  // never past the window
  EXPECT_EQ(host.cell(25, 9).ch, 'c');
  EXPECT_EQ(dos::wherex(), 2);
  EXPECT_EQ(dos::wherey(), 2);
}

TEST_F(Console, ScrollsOnlyTheWindowAtItsBottomRow) {
  fill_screen_with_row_letters();
  dos::window(25, 8, 45, 17);
  // Set after the fill, so the line that scrolling adds can be told from the old 0x07 cells by its
  // attribute.
  dos::textbackground(1);
  dos::gotoxy(21, 10);  // the window's last cell
  dos::putch('Z');      // wraps below the bottom row: the window scrolls
  // Each row now shows the letter of the row below it: row 8 holds 'I', which was on row 9. Hence
  // 'A' + row here, against 'A' + row - 1 where nothing moved.
  for (int row = 8; row <= 15; ++row)
    EXPECT_EQ(row_text(row, 25, 45), std::string(21, static_cast<char>('A' + row))) << row;
  // This was row 17, the window's bottom row: its last 'Q' was overwritten by the 'Z' before the
  // scroll carried both up.
  EXPECT_EQ(row_text(16, 25, 45), std::string(20, 'Q') + "Z");
  EXPECT_EQ(row_text(17, 25, 45), std::string(21, ' '));
  EXPECT_EQ(host.cell(25, 17).attr, 0x17);  // the new line in the current colours
  // Outside the window nothing moved.
  for (int row : {7, 8, 12, 17, 18}) {
    EXPECT_EQ(host.cell(24, row).ch, 'A' + row - 1) << row;
    EXPECT_EQ(host.cell(46, row).ch, 'A' + row - 1) << row;
  }
  EXPECT_EQ(row_text(7), std::string(80, 'G'));
  EXPECT_EQ(row_text(18), std::string(80, 'R'));
  EXPECT_EQ(dos::wherex(), 1);
  EXPECT_EQ(dos::wherey(), 10);
}

TEST_F(Console, WritingTheScreensLastCellScrollsTheScreen) {
  fill_screen_with_row_letters();
  dos::gotoxy(80, 25);
  dos::putch('x');
  // With the full-screen window the same rule moves every row: 'A' is lost off the top, and row 25
  // with its new "x" ends on row 24.
  EXPECT_EQ(row_text(1), std::string(80, 'B'));
  EXPECT_EQ(row_text(24), std::string(79, 'Y') + "x");
  EXPECT_EQ(row_text(25), std::string(80, ' '));
  EXPECT_EQ(dos::wherex(), 1);
  EXPECT_EQ(dos::wherey(), 25);
}

TEST_F(Console, NewlineKeepsTheColumnAndCarriageReturnGoesToTheWindowsFirstColumn) {
  struct Case {
    const char* name;
    int x, y;  // start, window coordinates
    const char* text;
    std::vector<std::pair<int, int>> at;  // window cell of each printable character
    int end_x, end_y;
  };
  // In the first case "ab" fills columns 5 and 6 and leaves the cursor on 7; "\n" changes only the
  // row, so "cd" goes to columns 7 and 8 of row 4 and the cursor ends on 9.
  const Case cases[] = {
      {"newline keeps the column", 5, 3, "ab\ncd", {{5, 3}, {6, 3}, {7, 4}, {8, 4}}, 9, 4},
      {"carriage return", 5, 3, "ab\rcd", {{5, 3}, {6, 3}, {1, 3}, {2, 3}}, 3, 3},
      {"both", 5, 3, "ab\r\ncd", {{5, 3}, {6, 3}, {1, 4}, {2, 4}}, 3, 4},
      {"no return added", 7, 1, "\n\nx", {{7, 3}}, 8, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Boots again so that each case starts from the state SetUp gives, not from the previous
    // case's window and cursor.
    dos::boot(host);
    dos::window(25, 8, 45, 17);
    dos::gotoxy(c.x, c.y);
    dos::cprintf("%s", c.text);
    std::string printable;
    for (const char* p = c.text; *p; ++p)
      if (*p != '\n' && *p != '\r') printable.push_back(*p);
    ASSERT_EQ(printable.size(), c.at.size());
    // The window's (1, 1) is screen (25, 8), so 24 and 7 are added to turn window cells into
    // screen cells.
    for (std::size_t i = 0; i < c.at.size(); ++i)
      EXPECT_EQ(host.cell(24 + c.at[i].first, 7 + c.at[i].second).ch, printable[i]) << i;
    EXPECT_EQ(dos::wherex(), c.end_x);
    EXPECT_EQ(dos::wherey(), c.end_y);
  }
}

TEST_F(Console, NewlineOnTheBottomRowScrollsTheWindowAndKeepsTheColumn) {
  dos::window(25, 8, 45, 17);
  dos::gotoxy(4, 10);
  // "ab" takes window columns 4 and 5. The "\n" on row 10 scrolls it up to screen row 16 and stays
  // on column 6, which is screen column 30, where "cd" begins.
  dos::cprintf("ab\ncd");
  EXPECT_EQ(row_text(16, 28, 29), "ab");
  EXPECT_EQ(row_text(17, 30, 31), "cd");
  EXPECT_EQ(dos::wherex(), 8);
  EXPECT_EQ(dos::wherey(), 10);
}

TEST_F(Console, ColoursUseFourBitsForegroundAndThreeBitsBackground) {
  struct Case {
    int fg, bg;
    std::uint8_t attr;
  };
  // The attribute is (bg & 7) * 16 + (fg & 15). For 31 on 8 that is 0 * 16 + 15 = 0x0F; for 0x8F
  // on 0x0C it is 4 * 16 + 15 = 0x4F. The top bit is never set.
  const Case cases[] = {
      {14, 1, 0x1E}, {15, 9, 0x1F}, {10, 15, 0x7A}, {0, 7, 0x70},
      {7, 0, 0x07},  {31, 8, 0x0F}, {12, 4, 0x4C},  {0x8F, 0x0C, 0x4F},
  };
  for (const Case& c : cases) {
    dos::textcolor(c.fg);
    dos::textbackground(c.bg);
    dos::gotoxy(1, 1);
    dos::putch('#');
    EXPECT_EQ(host.cell(1, 1).attr, c.attr) << c.fg << "/" << c.bg;
  }
}

TEST_F(Console, ClrscrBlanksTheWindowInTheCurrentColoursAndHomesTheCursor) {
  fill_screen_with_row_letters();
  dos::window(25, 8, 45, 17);
  dos::textcolor(14);
  dos::textbackground(4);
  // Starts away from the corner, so the final (1, 1) can only come from clrscr.
  dos::gotoxy(5, 5);
  dos::clrscr();
  for (int row = 8; row <= 17; ++row) {
    EXPECT_EQ(row_text(row, 25, 45), std::string(21, ' '));
    EXPECT_EQ(host.cell(25, row).attr, 0x4E);
    EXPECT_EQ(host.cell(45, row).attr, 0x4E);
    EXPECT_EQ(host.cell(24, row).ch, 'A' + row - 1);
    EXPECT_EQ(host.cell(46, row).attr, 0x07);
  }
  EXPECT_EQ(row_text(7), std::string(80, 'G'));
  EXPECT_EQ(dos::wherex(), 1);
  EXPECT_EQ(dos::wherey(), 1);
}

TEST_F(Console, GotoxyCountsInTheWindowAndIgnoresPlacesOutsideIt) {
  dos::window(25, 8, 45, 17);
  dos::gotoxy(3, 2);
  dos::putch('p');
  EXPECT_EQ(host.cell(27, 9).ch, 'p');
  // The window is 21 by 10, so column 22 and row 11 are the first places past its edges, and 0 is
  // the first before them.
  const std::pair<int, int> outside[] = {{0, 1}, {1, 0}, {22, 1}, {1, 11}, {-5, 3}};
  for (auto [x, y] : outside) {
    dos::gotoxy(3, 2);
    dos::gotoxy(x, y);
    EXPECT_EQ(dos::wherex(), 3) << x << "," << y;
    EXPECT_EQ(dos::wherey(), 2) << x << "," << y;
  }
  dos::window(1, 1, 80, 25);
  dos::gotoxy(80, 25);
  EXPECT_EQ(dos::wherex(), 80);
  EXPECT_EQ(dos::wherey(), 25);
}

TEST_F(Console, CprintfConversionsAndCodePage437Bytes) {
  dos::gotoxy(1, 1);
  // The count is in bytes written: 1 for 0xDB, 3 for "-42", 3 for the code page 437 string, and 1
  // each for the two bars and the "x", 10 in all.
  const int n = dos::cprintf("%c%d|%s|%c", 0xDB, -42, u8"ä░ö"_cp437, 'x');
  EXPECT_EQ(n, 10);
  const std::string want = "\xDB-42|\x84\xB0\x94|x";
  EXPECT_EQ(row_text(1, 1, 10), want);
  // A "%c" of 0 still takes a cell.
  dos::gotoxy(1, 2);
  EXPECT_EQ(dos::cprintf("a%cb", 0), 3);
  EXPECT_EQ(host.cell(1, 2).ch, 'a');
  EXPECT_EQ(host.cell(2, 2).ch, 0);
  EXPECT_EQ(host.cell(3, 2).ch, 'b');
}

TEST_F(Console, PrintfWritesAtTheCursorAndToStandardOutput) {
  dos::gotoxy(10, 5);
  ::testing::internal::CaptureStdout();
  dos::printf("hi %d\nyo", 7);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "hi 7\nyo");
  EXPECT_EQ(row_text(5, 10, 13), "hi 7");
  EXPECT_EQ(row_text(6, 1, 2), "yo");  // "\n" starts a new line
  EXPECT_EQ(dos::wherex(), 3);
  EXPECT_EQ(dos::wherey(), 6);
}

TEST_F(Console, WindowsThatDoNotFitTheScreenAreIgnored) {
  dos::window(25, 8, 45, 17);
  // Left, top, right, bottom. In turn: left below 1, right past 80, bottom past 25, right before
  // left, bottom above top.
  const std::array<int, 4> bad[] = {
      {0, 1, 80, 25}, {1, 1, 81, 25}, {1, 1, 80, 26}, {10, 5, 9, 6}, {10, 5, 20, 4}};
  for (const auto& w : bad) {
    dos::window(w[0], w[1], w[2], w[3]);
    dos::gotoxy(1, 1);
    dos::putch('w');
    EXPECT_EQ(host.cell(25, 8).ch, 'w');
  }
}

TEST_F(Console, CursorIsShownOnlyWhereAskedAndIsNeverPartOfTheCells) {
  dos::_setcursortype(2);
  dos::gotoxy(3, 4);
  EXPECT_TRUE(dos::screen().cursor_visible);
  // The screen state counts from 0, while gotoxy counts from 1.
  EXPECT_EQ(dos::screen().cursor_col, 2);
  EXPECT_EQ(dos::screen().cursor_row, 3);
  EXPECT_EQ(host.cell(3, 4), (dos::Cell{' ', 0x07}));
  // The window shows the underline in the cell's last rows.
  dos::Frame f;
  dos::render(f);
  ASSERT_EQ(f.width, 640);
  ASSERT_EQ(f.height, 400);
  const auto light_grey = 0xFFAAAAAAu;
  EXPECT_EQ(f.argb[static_cast<std::size_t>((3 * 16 + 15) * 640 + 2 * 8 + 3)], light_grey);
  EXPECT_EQ(f.argb[static_cast<std::size_t>((3 * 16 + 2) * 640 + 2 * 8 + 3)], 0xFF000000u);
  dos::_setcursortype(0);
  EXPECT_FALSE(dos::screen().cursor_visible);
  dos::render(f);
  EXPECT_EQ(f.argb[static_cast<std::size_t>((3 * 16 + 15) * 640 + 2 * 8 + 3)], 0xFF000000u);
}

}  // namespace
