// The settings menu driven by the keyboard: each row's setting through its range and round
// its ends, the toggles, the rows without a value, the start and the way out.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "menu_fixture.h"
#include "platform/cp437.h"

namespace {

using namespace menu_test;
using namespace vilppu;

// The keys that move the selection from row 1 to `row`, then `then`.
std::vector<std::uint16_t> on_row(int row, std::vector<std::uint16_t> then) {
  // Holds only for a menu that has just opened on row 1: on_row(4, {right_key}) is three Downs and
  // then Right. The row must be at least 1, since a negative count would become a huge unsigned
  // size.
  std::vector<std::uint16_t> keys(static_cast<std::size_t>(row - 1), down_key);
  keys.insert(keys.end(), then.begin(), then.end());
  return keys;
}

// One key press on one row. The setting points at the game's own variable, which is given the
// value `from` before the menu opens and is read back afterwards, so `from` may lie outside the
// range the menu itself can reach.
struct ChangeCase {
  const char* what;
  int* setting;
  int from;
  int row;
  std::uint16_t key;
  int to;
};

// A step checks only the end it moves towards: blocks at 40 go up to 0 but down to 39, and at -1
// they go down to 25 but up to 0. The two-valued rows have no direction; game mode 7 becomes 1 and
// players 5 becomes 0 as any value but the first of the toggle does.
const ChangeCase change_cases[] = {
    {"game mode 1 right", &mmo, 1, 1, right_key, 2},
    {"game mode 1 left", &mmo, 1, 1, left_key, 2},
    {"game mode 2 right", &mmo, 2, 1, right_key, 1},
    {"game mode 2 left", &mmo, 2, 1, left_key, 1},
    {"game mode out of range", &mmo, 7, 1, right_key, 1},
    {"players 0 right", &kpeli, 0, 2, right_key, 1},
    {"players 1 left", &kpeli, 1, 2, left_key, 0},
    {"players out of range", &kpeli, 5, 2, left_key, 0},
    {"blocks up", &blop, 2, 3, right_key, 3},
    {"blocks down", &blop, 2, 3, left_key, 1},
    {"blocks 25 wraps to 0", &blop, 25, 3, right_key, 0},
    {"blocks 0 wraps to 25", &blop, 0, 3, left_key, 25},
    {"blocks above the range up", &blop, 40, 3, right_key, 0},
    {"blocks above the range down", &blop, 40, 3, left_key, 39},
    {"blocks below the range down", &blop, -1, 3, left_key, 25},
    {"blocks below the range up", &blop, -1, 3, right_key, 0},
    {"delay 25 wraps to 1", &mox, 25, 4, right_key, 1},
    {"delay 1 wraps to 25", &mox, 1, 4, left_key, 25},
    {"delay 0 down", &mox, 0, 4, left_key, 25},
    {"delay 0 up", &mox, 0, 4, right_key, 1},
    {"delay 10 up", &mox, 10, 4, right_key, 11},
    {"wins 25 wraps to 1", &voitot, 25, 5, right_key, 1},
    {"wins 1 wraps to 25", &voitot, 1, 5, left_key, 25},
    {"wins 255 down", &voitot, 255, 5, left_key, 254},
    {"jumps 30 wraps to 0", &hypyt, 30, 6, right_key, 0},
    {"jumps 0 wraps to 30", &hypyt, 0, 6, left_key, 30},
    {"jumps 12 up", &hypyt, 12, 6, right_key, 13},
    {"jump length 50 wraps to 0", &hypynpituus, 50, 7, right_key, 0},
    {"jump length 0 wraps to 50", &hypynpituus, 0, 7, left_key, 50},
    {"jump length 25 up", &hypynpituus, 25, 7, right_key, 26},
    {"enter never changes a value", &mox, 10, 4, enter_key, 10},
    {"enter on the game mode", &mmo, 1, 1, enter_key, 1},
    {"arrows on the empty row", &mox, 10, 8, right_key, 10},
};

TEST_F(MenuTest, ArrowsChangeEachRowsSettingInsideItsRange) {
  for (const ChangeCase& c : change_cases) {
    SCOPED_TRACE(c.what);
    // GoogleTest runs SetUp once per test, so the loop calls it again to keep one case's keys and
    // settings out of the next.
    SetUp();
    type(on_row(c.row, {c.key}));
    // The outcome is waiting when the typed keys are used up and the menu still wants input, so
    // neither a start nor an exit has happened.
    ASSERT_EQ(run_menu([&] { *c.setting = c.from; }), Outcome::waiting);
    EXPECT_EQ(*c.setting, c.to);
    EXPECT_EQ(kursori, c.row) << "the selection stays on its row";
    // Menu row n stands on screen row n + 6, so the marker of row 4 is looked for on row 10.
    EXPECT_EQ(text(25, c.row + 6, 3), "==>");
  }
}

TEST_F(MenuTest, HeldArrowKeepsStepping) {
  // Five steps reach 50, the sixth wraps to 0 and the other six end at 6. The value's field is
  // compared over its full nine cells, so a digit left over from a two-digit number would show.
  std::vector<std::uint16_t> rights(12, right_key);
  type(on_row(7, rights));
  ASSERT_EQ(run_menu([] { hypynpituus = 45; }), Outcome::waiting);
  EXPECT_EQ(hypynpituus, 6) << "45 + 12 steps, wrapping from 50 to 0";
  EXPECT_EQ(text(47, 13, 9), "6        ");
}

struct SelectionCase {
  const char* what;
  std::vector<std::uint16_t> keys;
  int kursori;
};

const SelectionCase selection_cases[] = {
    {"down from row 1", {down_key}, 2},
    {"up from row 1 wraps to row 12", {up_key}, 12},
    {"down from row 12 wraps to row 1", on_row(12, {down_key}), 1},
    {"down stops on the empty row", on_row(8, {}), 8},
    {"enter on the empty row", on_row(8, {enter_key}), 8},
    {"left on the empty row", on_row(8, {left_key}), 8},
    {"arrows on row 9 do not start", on_row(9, {right_key, left_key}), 9},
    {"arrows on row 12 with the default keys", on_row(12, {left_key, right_key}), 12},
    {"a key that is no menu key", {0x1E61, 0x3920}, 1},
    // A character typed by its number has scan code 0; it must not hide the keys behind it.
    {"a code below Esc's does not block the buffer", {0x0031, down_key, 0x00E4, down_key}, 3},
    {"an enhanced code is no menu key", {0x8D00, 0x9100, down_key}, 2},
};

TEST_F(MenuTest, SelectionMovesAndWrapsRound) {
  for (const SelectionCase& c : selection_cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    type(c.keys);
    ASSERT_EQ(run_menu(), Outcome::waiting);
    EXPECT_EQ(kursori, c.kursori);
    EXPECT_EQ(text(25, c.kursori + 6, 3), "==>");
    // Moving about, and keys that mean nothing on a row, must leave the delay and the language as
    // they were.
    EXPECT_EQ(mox, 10);
    EXPECT_EQ(kieli, 20);
  }
}

// An empty `before` leaves the settings as SetUp made them; it is handed to run_menu as it is, so
// run_menu has to accept an empty function.
struct ActionCase {
  const char* what;
  std::function<void()> before;
  std::vector<std::uint16_t> keys;
  Outcome outcome;
};

// On row 12 a key that is also one of Vilppu's movement keys does not leave. The arrows are his
// keys by default, so the cases give vasen1 or oikea1 another code to let an arrow through, or
// give vasen1 Enter's code to hold Enter back.
const ActionCase action_cases[] = {
    {"enter on row 9 starts", {}, on_row(9, {enter_key}), Outcome::started},
    {"up four times and enter", {}, {up_key, up_key, up_key, up_key, enter_key}, Outcome::started},
    {"esc on row 1 leaves", {}, {esc_key}, Outcome::left},
    {"esc on row 5 leaves", {}, on_row(5, {esc_key}), Outcome::left},
    {"enter on row 12 leaves", {}, on_row(12, {enter_key}), Outcome::left},
    {"enter on row 12 in Finnish", [] { kieli = 10; }, on_row(12, {enter_key}), Outcome::left},
    {"left arrow on row 12 leaves once Vilppu's left key is another", [] { vasen1 = 0x1E61; },
     on_row(12, {left_key}), Outcome::left},
    {"right arrow on row 12 leaves once Vilppu's right key is another", [] { oikea1 = 0x2064; },
     on_row(12, {right_key}), Outcome::left},
    {"right arrow on row 12 stays while it is Vilppu's right key", [] { vasen1 = 0x1E61; },
     on_row(12, {right_key}), Outcome::waiting},
    {"enter on row 12 stays while enter is Vilppu's left key", [] { vasen1 = 0x1C0D; },
     on_row(12, {enter_key}), Outcome::waiting},
};

TEST_F(MenuTest, StartAndLeaveByKey) {
  for (const ActionCase& c : action_cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    // A file saved by an earlier case that left the menu would make the check below fail for a
    // case that only starts or waits.
    std::filesystem::remove("vilppu.cfg");
    type(c.keys);
    const Outcome got = run_menu(c.before);
    EXPECT_EQ(got, c.outcome) << name(got);
    EXPECT_EQ(pointer_visible(), c.outcome == Outcome::waiting)
        << "leaving and starting hide the pointer; waiting shows it";
    EXPECT_EQ(std::filesystem::exists("vilppu.cfg"), c.outcome == Outcome::left)
        << "the settings are saved on leaving, and only then";
  }
  // By default the right arrow is Vilppu's right key, so row 12 ignores it and the menu stays open
  // with its pointer.
  SetUp();
  type(on_row(12, {right_key}));
  ASSERT_EQ(run_menu(), Outcome::waiting);
  EXPECT_TRUE(pointer_visible());
}

TEST_F(MenuTest, LanguageRowTogglesWithEnterAndArrows) {
  for (std::uint16_t key : {enter_key, right_key, left_key}) {
    SetUp();
    type(on_row(10, {key}));
    ASSERT_EQ(run_menu([] { kieli = 20; }), Outcome::waiting);
    EXPECT_EQ(kieli, 10);
    EXPECT_EQ(kursori, 10);
    EXPECT_EQ(text(47, 7, 9), "normaali ") << "the values follow the language";
    EXPECT_EQ(text(25, 16, 3), "==>");
  }
  SetUp();
  type(on_row(10, {enter_key}));
  ASSERT_EQ(run_menu([] { kieli = 33; }), Outcome::waiting);
  EXPECT_EQ(kieli, 10) << "any language other than Finnish becomes Finnish";
}

TEST_F(MenuTest, KeySetupRowOpensTheKeySetupWithEnterAndArrows) {
  for (std::uint16_t key : {enter_key, right_key, left_key}) {
    SetUp();
    // Here the outcome is waiting because the key setup itself waits for its first key; the
    // heading tells it apart from the menu, which waits with the same outcome.
    type(on_row(11, {key}));
    ASSERT_EQ(run_menu(), Outcome::waiting);
    EXPECT_EQ(text(26, 1, 29), "  VILPPU vs. SULO KEY SETUP  ");
    EXPECT_FALSE(pointer_visible()) << "the pointer stays hidden in the key setup";
  }
  // Esc at the first key: back in the menu, fully redrawn, still on row 11.
  SetUp();
  type(on_row(11, {enter_key, esc_key}));
  ASSERT_EQ(run_menu(), Outcome::waiting);
  EXPECT_EQ(text(26, 1, 29), "Vilppu vs. Sulo final release");
  EXPECT_EQ(kursori, 11);
  EXPECT_EQ(text(25, 17, 3), "==>");
  EXPECT_EQ(text(28, 17, 11), "Change keys");
  // This cell lies below the twelve menu rows, which fill screen rows 7 to 18, so it shows that
  // the redraw covers more than the rows.
  EXPECT_EQ(host().cell(24, 19).ch, 0xC8);
  EXPECT_TRUE(pointer_visible());
}

struct StartCase {
  const char* what;
  int kieli, mmo;
  int pmoodi;
  int line12_col, line13_col;
  const char* line12;
  const char* line13;
};

const StartCase start_cases[] = {
    {"English, obstacle mode", 20, 1, 10, 28, 29, "And now the game itself.",
     "Hope you'll enjoy it!"},
    {"Finnish, conquer mode", 10, 2, 20, 31, 26, "Ja nyt itse peli.",
     u8"Toivottavasti nautit siitä!"_cp437},
    {"an unknown language writes nothing", 33, 1, 10, 1, 1, "", ""},
    {"an unknown game mode plays obstacles", 20, 7, 10, 28, 29, "And now the game itself.",
     "Hope you'll enjoy it!"},
};

TEST_F(MenuTest, StartMessageAndMatchSettings) {
  for (const StartCase& c : start_cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    type(on_row(9, {enter_key}));
    // Stays -1 unless ahommat returns, so the time checks at the end cannot pass by accident.
    std::int64_t returned_ms = -1;
    ASSERT_EQ(run(
                  [&] {
                    // Values that no start leaves behind, so the zeros and the mode checked below
                    // must have been set by the start itself.
                    vil = 3;
                    sul = 4;
                    pmoodi = 99;
                    ahommat();
                    returned_ms = host().now_ms();
                  },
                  [&] {
                    kieli = c.kieli;
                    mmo = c.mmo;
                    // The jumps setting is one number that the start must copy to both players.
                    hypyt = 17;
                  }),
              Outcome::started);
    EXPECT_EQ(pmoodi, c.pmoodi);
    EXPECT_EQ(vil, 0);
    EXPECT_EQ(sul, 0);
    EXPECT_EQ(vilphyp, 17);
    EXPECT_EQ(sulhyp, 17);
    // The two lines alone on a black screen.
    auto line = [](int col, const std::string& t) {
      // Builds the whole 80-column row, so stray characters beside the message fail too: column 28
      // with 24 characters gives 27 blanks, the text and 29 blanks. The text must fit in the row,
      // or the unsigned subtraction wraps.
      std::string row = std::string(static_cast<std::size_t>(col - 1), ' ') + t;
      return row + std::string(80 - row.size(), ' ');
    };
    EXPECT_EQ(host().text_row(12), line(c.line12_col, c.line12));
    EXPECT_EQ(host().text_row(13), line(c.line13_col, c.line13));
    EXPECT_TRUE(
        attrs(c.line13_col, 13, static_cast<int>(std::string(c.line13).size()), attr(4, 0)));
    // Row 1 carries the menu's title while the menu is open.
    EXPECT_EQ(text(1, 1, 80), std::string(80, ' ')) << "the menu is cleared away";
    // The last key came at 90 ms; the message stands 950 ms before the game.
    EXPECT_GE(returned_ms, 90 + 950);
    // Nine keys, eight Downs and Enter, come 10 ms apart, which puts the last at 90 ms; the return
    // may then be at most 10 ms late, at 1050 ms.
    EXPECT_LE(returned_ms, 90 + 950 + 10);
  }
}

TEST_F(MenuTest, EveryVisitStartsOnRowOneAndKeepsTheSettings) {
  // Three Downs and Right raise the delay from 10 to 11 on row 4, then five Downs and Enter start
  // from row 9. The start message is over long before 2000 ms, so the late Down reaches the second
  // visit and moves it from row 1 to 2.
  type(on_row(4, {right_key, down_key, down_key, down_key, down_key, down_key, enter_key}));
  host().key_at(2000, down_key);
  ASSERT_EQ(run([] {
              ahommat();
              ahommat();
            }),
            Outcome::waiting);
  EXPECT_EQ(kursori, 2);
  EXPECT_EQ(mox, 11);
  EXPECT_EQ(text(47, 10, 9), "11       ");
  EXPECT_TRUE(pointer_visible());
}

TEST_F(MenuTest, MenuWorksWithoutAMouseDriver) {
  type(on_row(3, {right_key}));
  // With a driver these presses would land on the delay's value and on the start row, so an
  // unchanged delay and a menu still waiting show that both were ignored.
  host().mouse_at(100, cell_x(47), cell_y(10), left_button);
  host().mouse_at(120, cell_x(30), cell_y(15), both_buttons);
  ASSERT_EQ(run_menu({}, /*mouse=*/false), Outcome::waiting);
  EXPECT_EQ(onkohiiri, 0);
  EXPECT_EQ(blop, 3);
  EXPECT_EQ(mox, 10) << "no mouse area acts without a driver";
  EXPECT_EQ(hnappi, 0);
}

}  // namespace
