// The text screens around the pictures: the loading line and its warning, the story, the
// credits panel and the exit sequence, read back as cells from the headless host.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "datfile.h"
#include "menu/menu.h"
#include "picture_files.h"
#include "platform/cp437.h"
#include "platform/headless/headless.h"
#include "platform/machine.h"

namespace {

using namespace dos::literals;
using picture_test::WorkFolder;

// Runs the program's text screens on a headless host and compares the resulting cells, rows and
// cursor positions with what they should be. A test puts the data files it needs in its work
// folder, queues keys or a wait callback on the host, and passes a function to dos::run; the
// screen is read back afterwards. The routines under test share the global state of vilppu, such
// as the picture records, the language and the loading flag, so the fixture resets it around each
// test. A wait for a key that is not in the script ends in HeadlessStarved, which lets tests prove
// both that a screen waits and that it does not.
constexpr std::uint16_t space_key = 0x3920;
constexpr std::uint8_t shade = 0xB0;  // the light shade block

// host.text_row returns the full 80 columns with their trailing blanks, so expected rows are
// filled up to that width. A longer text would be cut to 80.
std::string padded(std::string text) {
  text.resize(80, ' ');
  return text;
}

// Cells go row by row from 1-based coordinates, so (col, row) ends up at index (row - 1) * 80 +
// col - 1. The leaving test relies on this order.
std::vector<dos::Cell> all_cells(const dos::HeadlessHost& host) {
  std::vector<dos::Cell> cells;
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) cells.push_back(host.cell(col, row));
  return cells;
}

// The picture records, language and flags are globals that outlive a test, so they are reset
// before it and again after it. The second reset also frees the hold of one test's pictures and
// open file on the next.
class Screens : public ::testing::Test {
 protected:
  void SetUp() override { vilppu::alkutila(); }
  void TearDown() override { vilppu::alkutila(); }

  void copy_shipped_pictures() {
    std::filesystem::copy_file(VILPPU_SHIPPED_DAT, folder.path() / "vilppu.dat");
  }

  // Text of `text.size()` cells from (col, row), each with attribute attr.
  void expect_text(int col, int row, std::string_view text, int attr) {
    // ASSERT in a helper leaves only the helper, so the test itself goes on after a mismatch. The
    // cast to an unsigned byte matters for characters above 127, which a signed char would turn
    // negative.
    for (std::size_t i = 0; i < text.size(); ++i) {
      const dos::Cell cell = host.cell(col + static_cast<int>(i), row);
      ASSERT_EQ(cell.ch, static_cast<std::uint8_t>(text[i]))
          << "column " << col + i << " row " << row;
      ASSERT_EQ(cell.attr, attr) << "column " << col + i << " row " << row;
    }
  }

  // Declared before the host, so the folder is created first and removed last.
  WorkFolder folder;
  dos::HeadlessHost host;
};

// ---------------------------------------------------------------------------------------
// The loading line.

void start_loading() {
  // Colour 1 on black is what gives the loading line its attribute 0x01.
  dos::_setcursortype(0);
  dos::clrscr();
  dos::textcolor(1);
  vilppu::loader();
}

TEST_F(Screens, LoaderReadsFourPicturesAndLeavesTheFileAtTheFifth) {
  copy_shipped_pictures();
  // start_loading simply returns, and dos::run then gives -1; the leaving tests below get 0 from
  // poispelista.
  EXPECT_EQ(dos::run(host, start_loading), -1);
  EXPECT_EQ(host.text_row(1), padded("Loading Vilppu vs. Sulo final release..-"));
  expect_text(1, 1, "Loading Vilppu vs. Sulo final release..-", 0x01);
  EXPECT_EQ(vilppu::eilataus, 0);
  EXPECT_EQ(vilppu::GraphDriver, 0);
  EXPECT_EQ(vilppu::GraphMode, 2);

  const auto pictures = vilppudat::unpack(VILPPU_SHIPPED_DAT);
  // The order is that of the pictures in the file: record i must hold picture i + 1.
  const vilppu::OmaKuva* records[] = {&vilppu::sulokuva, &vilppu::sulvoi, &vilppu::vilpvoi,
                                      &vilppu::ominfo};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i + 1);
    ASSERT_TRUE(records[i]->kuva);
    EXPECT_EQ(records[i]->xres, 320);
    EXPECT_EQ(records[i]->yres, 200);
    EXPECT_TRUE(
        std::equal(pictures[i].pixels.begin(), pictures[i].pixels.end(), records[i]->kuva.get()));
  }
  // Still open, just in front of picture 5.
  ASSERT_TRUE(vilppu::tdk);
  // Reading on from the open file proves its position: had the loader taken one picture too few or
  // too many, these pixels would not match. The end of file right after shows that nothing follows
  // the fifth picture.
  vilppu::OmaKuva fifth;
  EXPECT_EQ(vilppu::lataa(*vilppu::tdk, fifth), 0);
  EXPECT_TRUE(std::equal(pictures[4].pixels.begin(), pictures[4].pixels.end(), fifth.kuva.get()));
  EXPECT_EQ(vilppu::tdk->getc(), dos::eof);
}

TEST_F(Screens, WithoutThePictureFileTheWarningWaitsForAKey) {
  host.key_at(5, space_key);
  EXPECT_EQ(dos::run(host, start_loading), -1);
  // The warning is 30 characters, then come nine blanks and the dash in column 40, the same column
  // where it stands in the loading line.
  EXPECT_EQ(host.text_row(1), padded("WARNING, VILPPU.DAT NOT FOUND!         -"));
  EXPECT_EQ(host.text_row(2), padded("STARTING GAME WITHOUT PICTURES..."));
  EXPECT_EQ(host.text_row(3), padded("PRESS ANY KEY TO CONTINUE"));
  // The clock has reached the key's time, so the loader did wait for it.
  EXPECT_GE(host.now_ms(), 5);
  EXPECT_EQ(vilppu::eilataus, 100);
  EXPECT_FALSE(vilppu::tdk);
  for (const auto* r : {&vilppu::sulokuva, &vilppu::sulvoi, &vilppu::vilpvoi, &vilppu::ominfo})
    EXPECT_FALSE(r->kuva);

  // The same run without a key must starve, which shows that the warning cannot pass by itself.
  // The globals are reset first because the run above has changed them.
  vilppu::alkutila();
  dos::HeadlessHost no_key;
  EXPECT_THROW(dos::run(no_key, start_loading), dos::HeadlessStarved);
}

// The warning goes to the terminal too; there it ends with a line end, while the screen
// keeps the cursor behind the prompt.
TEST_F(Screens, TheWarningEndsItsLineInTheTerminal) {
  host.key_at(5, space_key);
  ::testing::internal::CaptureStdout();
  // Capturing has to start before the run, and fetching the text also ends it.
  EXPECT_EQ(dos::run(host, start_loading), -1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "WARNING, VILPPU.DAT NOT FOUND!\nSTARTING GAME WITHOUT PICTURES...\n"
            "PRESS ANY KEY TO CONTINUE\n");
  // The screen has no line end after the prompt: nothing moved down or scrolled.
  EXPECT_EQ(host.text_row(1), padded("WARNING, VILPPU.DAT NOT FOUND!         -"));
  EXPECT_EQ(host.text_row(3), padded("PRESS ANY KEY TO CONTINUE"));
  for (int row = 4; row <= 25; ++row) EXPECT_EQ(host.text_row(row), padded("")) << row;
}

// ---------------------------------------------------------------------------------------
// The story.

void title_and_story() {
  dos::clrscr();
  dos::textcolor(4);
  dos::gotoxy(12, 1);
  // cprintf does no line end translation: \n only moves down and \r returns to column 1. The two
  // pairs therefore leave row 2 blank and the cursor at column 1 of row 3, where the story starts.
  dos::cprintf("Title\n\r\n\r");
  vilppu::alkuteksti();
}

TEST_F(Screens, TheStoryFollowsItsLineEndsAndStopsAtCtrlZ) {
  struct Story {
    const char* what;
    std::string text;
    // The last entry is empty in order to check that nothing follows the text.
    std::vector<std::string> rows;  // rows 3 onwards
  };
  // In the wrap case 100 letters fill row 3 and put 20 on row 4. In the last case a carriage
  // return that was obeyed would let "cd" overwrite "ab"; the expected "abcd" shows that it is
  // dropped.
  const Story stories[] = {
      {"CR LF, LF and an empty line",
       "One\r\nTwo\nThree\r\n\r\nFive",
       {"One", "Two", "Three", "", "Five", ""}},
      {"a Ctrl-Z ends it", "One\r\nTw\x1Ao\r\nLost\r\n", {"One", "Tw", ""}},
      {"a long line wraps at column 80",
       std::string(100, 'a') + "\n",
       {std::string(80, 'a'), std::string(20, 'a'), ""}},
      {"a carriage return alone is dropped", "ab\rcd\n", {"abcd", ""}},
  };
  for (const Story& s : stories) {
    SCOPED_TRACE(s.what);
    picture_test::write_bytes("tarina.dat", s.text);
    // A fresh host for each story keeps the rows of the previous one out of the comparison.
    dos::HeadlessHost story_host;
    dos::run(story_host, title_and_story);
    EXPECT_EQ(story_host.text_row(1), padded("           Title"));
    EXPECT_EQ(story_host.text_row(2), padded(""));
    for (std::size_t i = 0; i < s.rows.size(); ++i)
      EXPECT_EQ(story_host.text_row(3 + static_cast<int>(i)), padded(s.rows[i])) << "row " << 3 + i;
    // title_and_story leaves colour 4 set, so 0x0B shows that alkuteksti picks its own.
    EXPECT_EQ(story_host.cell(1, 3).attr, 0x0B);
  }
}

TEST_F(Screens, ALongStoryScrollsTheTitleOffTheScreen) {
  std::string text;
  for (int i = 1; i <= 30; ++i) text += "Line " + std::to_string(i) + "\r\n";
  picture_test::write_bytes("tarina.dat", text);
  dos::run(host, title_and_story);
  // 30 lines from row 3 and the cursor behind them: eight rows went up.
  EXPECT_EQ(host.text_row(1), padded("Line 7"));
  EXPECT_EQ(host.text_row(24), padded("Line 30"));
  EXPECT_EQ(host.text_row(25), padded(""));
}

TEST_F(Screens, WithoutAStoryFileNothingIsShown) {
  dos::run(host, title_and_story);
  EXPECT_EQ(host.text_row(1), padded("           Title"));
  for (int row = 2; row <= 25; ++row) EXPECT_EQ(host.text_row(row), padded("")) << row;
}

// The shipped story: DOS line ends throughout, no line that wraps, short enough that the
// title line stays on the screen, and all in English, which needs nothing beyond ASCII.
TEST_F(Screens, TheShippedStoryIsADosTextThatFitsBelowTheTitle) {
  const auto bytes = vilppudat::read_file(VILPPU_SHIPPED_STORY);
  ASSERT_FALSE(bytes.empty());
  int lines = 0;
  std::size_t line_length = 0;
  // A carriage return looks ahead and a line feed looks back, so neither is accepted alone; the
  // index tests come first to keep both looks inside the file. Other control bytes fail below,
  // among them tab and Ctrl-Z, which would end the story early.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint8_t b = bytes[i];
    if (b == '\r') {
      ASSERT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n') << "a CR without LF at " << i;
      continue;
    }
    if (b == '\n') {
      ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << "a LF without CR at " << i;
      ++lines;
      line_length = 0;
      continue;
    }
    ASSERT_GE(b, 0x20) << "control byte at " << i;
    ASSERT_LT(b, 0x80) << "a letter beyond English on line " << lines + 1;
    // The longest line allowed is 79 characters, one short of the full row.
    ASSERT_LT(++line_length, 80u) << "line " << lines + 1 << " wraps";
  }
  // Lines are counted at their line feeds, so the text must end with one for the last line to
  // count.
  EXPECT_EQ(bytes.back(), '\n');
  // From row 3, 22 lines end on row 24 and leave the cursor on row 25; one more would scroll the
  // title away.
  EXPECT_LE(lines, 22);

  std::filesystem::copy_file(VILPPU_SHIPPED_STORY, folder.path() / "tarina.dat");
  dos::run(host, title_and_story);
  EXPECT_EQ(host.text_row(1), padded("           Title"));
  EXPECT_NE(host.text_row(3), padded(""));
}

// ---------------------------------------------------------------------------------------
// The credits panel.

std::vector<dos::Cell> credits(int kieli) {
  // Each call draws on a host of its own, so two panels can be compared without traces of one
  // another.
  dos::HeadlessHost h;
  dos::run(h, [kieli] {
    dos::tekstimoodi();
    vilppu::ruinaus(kieli);
    const auto view = dos::screen();
    EXPECT_EQ(view.cursor_col, 0);
    EXPECT_EQ(view.cursor_row, 14);
  });
  return all_cells(h);
}

TEST_F(Screens, RuinausTakesOneAndTenForFinnishAndTwoAndTwentyForEnglish) {
  EXPECT_EQ(credits(1), credits(10));
  EXPECT_EQ(credits(2), credits(20));
  // Without this the equalities above would also hold if the language were ignored or nothing were
  // drawn.
  EXPECT_NE(credits(10), credits(20));
}

TEST_F(Screens, TheCreditsPanelWithItsEdgesTextsAndColours) {
  struct Text {
    int col, row;
    std::string text;
    int attr;
  };
  struct Language {
    int kieli;
    std::vector<Text> texts;
  };
  // Named first: clang 14 fails on these literals inside the nested initialiser.
  const std::string fi_heading = u8" Vilppu vs. Sulo matopelin ovat tehneet: "_cp437;
  const std::string fi_more = u8"  Lue lisää PELIDOKU.TXT:stä  "_cp437;
  const Language languages[] = {
      {10,
       {{19, 1, fi_heading, 0x1F},
        {23, 10, "Vilppu vs. Sulo", 0x1C},
        {40, 10, "jota taisit juuri pelata", 0x1A},
        {25, 13, fi_more, 0x3E}}},
      {20,
       {{23, 1, " Who have made this wormy game? ", 0x1F},
        {23, 10, "Vilppu vs. Sulo", 0x1C},
        {40, 10, "you just played it!", 0x1A},
        {25, 13, "  Read more from  README.TXT  ", 0x3E}}},
  };
  for (const Language& language : languages) {
    SCOPED_TRACE(language.kieli);
    dos::HeadlessHost h;
    dos::run(h, [&] {
      dos::tekstimoodi();
      vilppu::ruinaus(language.kieli);
    });
    for (const Text& t : language.texts) {
      if (t.row == 13) {
        // Thirty characters from column 25 end at column 54, the range that the background check
        // below leaves out.
        EXPECT_EQ(t.text.size(), 30u);
      }
      for (std::size_t i = 0; i < t.text.size(); ++i) {
        const dos::Cell c = h.cell(t.col + static_cast<int>(i), t.row);
        ASSERT_EQ(c.ch, static_cast<std::uint8_t>(t.text[i])) << t.text;
        ASSERT_EQ(c.attr, t.attr) << t.text;
      }
    }
    // The shaded sides on every row, the top and bottom edges where no text covers them.
    for (int row = 1; row <= 13; ++row) {
      EXPECT_EQ(h.cell(10, row).ch, shade) << row;
      EXPECT_EQ(h.cell(70, row).ch, shade) << row;
      EXPECT_EQ(h.cell(70, row).attr, 0x17) << row;
    }
    // Columns 18 and 60 lie directly beside the Finnish heading, which covers 19 to 59. The
    // English one covers 23 to 54, so both columns are edge there too.
    for (int col : {10, 18, 60, 69}) EXPECT_EQ(h.cell(col, 1).ch, shade) << col;
    // Columns 24 and 55 are the neighbours of the text in columns 25 to 54.
    for (int col : {10, 24, 55, 69}) EXPECT_EQ(h.cell(col, 13).ch, shade) << col;
    // The other credits lines in their colours, inside the panel.
    EXPECT_EQ(h.cell(25, 2).attr, 0x1D);
    EXPECT_NE(h.cell(25, 2).ch, ' ');
    EXPECT_EQ(h.cell(14, 5).attr, 0x1D);
    EXPECT_EQ(h.cell(14, 7).attr, 0x1B);
    EXPECT_EQ(h.cell(23, 8).attr, 0x1C);
    EXPECT_EQ(h.cell(39, 8).attr, 0x1A);
    EXPECT_EQ(h.cell(40, 9).attr, 0x1A);
    // Blue inside, blank and black outside.
    for (int row = 1; row <= 25; ++row)
      for (int col = 1; col <= 80; ++col) {
        // The high four bits of an attribute are the background: 1 inside the panel, 0 outside.
        // The text on row 13 has background 3 (0x3E) and was checked above.
        const dos::Cell c = h.cell(col, row);
        if (row <= 13 && col >= 10 && col <= 70) {
          if (!(row == 13 && col >= 25 && col <= 54)) {
            ASSERT_EQ(c.attr >> 4, 1) << col << "," << row;
          }
        } else {
          ASSERT_EQ(c.ch, ' ') << col << "," << row;
          ASSERT_EQ(c.attr >> 4, 0) << col << "," << row;
        }
      }
  }
}

TEST_F(Screens, JonoLeavesTheCursorBelowBehindItsLastCharacter) {
  dos::run(host, [] {
    // Sixty characters from column 10 end at column 69, so the cursor stops in column 70, one row
    // down.
    vilppu::jono(10, 1, shade, 60);
    EXPECT_EQ(dos::wherex(), 70);
    EXPECT_EQ(dos::wherey(), 2);
    vilppu::jono(1, 5, 'x', 80);  // a whole row
  });
  EXPECT_EQ(host.text_row(1),
            std::string(9, ' ') + std::string(60, static_cast<char>(shade)) + std::string(11, ' '));
  EXPECT_EQ(host.text_row(5), std::string(80, 'x'));
}

// ---------------------------------------------------------------------------------------
// Leaving.

const std::string notice = std::string(25, ' ') + "(c) The Vilppu vs. Sulo team 2026";

// Two pictures of plain colours with palettes of their own, in the exit records.
void exit_pictures() {
  // The red of palette entry e is (e + colour) % 64, so entry 1 has red 5 in the first picture and
  // 6 in the second. That tells a test whose palette is in use, apart from the pixels.
  for (auto [record, colour] : {std::pair{&vilppu::ominfo, 4}, std::pair{&vilppu::sulokuva, 5}}) {
    record->xres = 320;
    record->yres = 200;
    record->koko = 64000;
    record->kuva = std::make_unique<std::uint8_t[]>(64150);
    record->kuva_size = 64150;
    std::fill(record->kuva.get(), record->kuva.get() + 64000, static_cast<std::uint8_t>(colour));
    for (int e = 0; e < 256; ++e) record->pal[e][0] = static_cast<std::uint8_t>((e + colour) % 64);
  }
  // A small buffer in a record that is not shown, there to check that leaving frees it as well.
  vilppu::sulvoi.kuva = std::make_unique<std::uint8_t[]>(10);
  vilppu::sulvoi.kuva_size = 10;
}

TEST_F(Screens, LeavingSavesFirstThenShowsBothPicturesThenTheCredits) {
  // Drawn before the language and the records are set, as the panel to compare with later.
  const auto english = credits(20);
  vilppu::kieli = 20;
  exit_pictures();
  struct Seen {
    int colour;
    int dac_red_1;
    bool settings_saved;
  };
  std::vector<Seen> seen;
  // Runs at each wait; only waits in the picture mode are noted and answered with a key. Two
  // entries in the end therefore mean one wait for each picture.
  host.on_wait([&] {
    if (host.mode() != dos::VideoMode::mode13h) return;
    // The DAC holds three bytes an entry, so byte 3 is the red of entry 1. The file test is made
    // during the wait, so the first entry shows that the settings were written before any picture
    // was left.
    seen.push_back(
        {host.pixel(160, 100), dos::screen().dac[3], std::filesystem::exists("vilppu.cfg")});
    host.key_after(0, space_key);
  });
  EXPECT_EQ(dos::run(host, [] { vilppu::poispelista(); }), 0);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].colour, 4);  // the information picture first, in its own palette
  EXPECT_EQ(seen[0].dac_red_1, 5);
  EXPECT_EQ(seen[1].colour, 5);  // then picture 5 from the title's record
  EXPECT_EQ(seen[1].dac_red_1, 6);
  EXPECT_TRUE(seen[0].settings_saved);

  EXPECT_EQ(host.mode(), dos::VideoMode::text);
  // Only the panel's 13 rows are compared, because the notice on row 15 is not part of what
  // credits draws.
  for (int row = 1; row <= 13; ++row)
    for (int col = 1; col <= 80; ++col)
      ASSERT_EQ(host.cell(col, row), english[static_cast<std::size_t>((row - 1) * 80 + col - 1)]);
  EXPECT_EQ(host.text_row(15), padded(notice));
  EXPECT_EQ(host.cell(26, 15).attr, 0x0F);
  for (const auto* r : {&vilppu::sulokuva, &vilppu::ominfo, &vilppu::sulvoi, &vilppu::vilpvoi}) {
    // exit_pictures had given three of these records a buffer and two of them a non-zero red in
    // entry 1, so both checks show a real clean-up.
    EXPECT_FALSE(r->kuva);
    EXPECT_EQ(r->pal[1][0], 0);
  }
}

TEST_F(Screens, LeavingWithoutPicturesWaitsForNoKey) {
  vilppu::kieli = 10;
  // The records do hold pictures here, so it is the flag of 100 and not an empty record that keeps
  // them off the screen.
  vilppu::eilataus = 100;
  exit_pictures();
  EXPECT_EQ(dos::run(host, [] { vilppu::poispelista(); }), 0);  // would starve on a key wait
  EXPECT_EQ(host.text_row(15), padded(notice));
  // In the English panel column 19 would be a shaded edge, since its heading starts at column 23;
  // the blank followed by V identifies the Finnish one.
  EXPECT_EQ(host.cell(19, 1).ch, ' ');  // the Finnish heading: " Vilppu vs. ..."
  EXPECT_EQ(host.cell(20, 1).ch, 'V');
}

TEST_F(Screens, WithAnotherLanguageValueOnlyTheNoticeStandsOnRowOne) {
  // 0 is none of the values ruinaus knows, so no panel is drawn and the notice moves up from row
  // 15 to row 1. The settings are saved all the same.
  vilppu::kieli = 0;
  vilppu::eilataus = 100;
  EXPECT_EQ(dos::run(host, [] { vilppu::poispelista(); }), 0);
  EXPECT_EQ(host.text_row(1), padded(notice));
  for (int row = 2; row <= 25; ++row) EXPECT_EQ(host.text_row(row), padded("")) << row;
  EXPECT_TRUE(std::filesystem::exists("vilppu.cfg"));
}

}  // namespace
