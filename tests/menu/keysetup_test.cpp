// The key setup: the ten keys in their order, Esc keeping the key being asked and every
// later one, the names in both languages, the lit name and the "OK" marks.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "menu_fixture.h"
#include "platform/cp437.h"

namespace {

using namespace menu_test;
using namespace vilppu;

// Ten codes nobody uses by default: the letters q..p.
constexpr std::array<std::uint16_t, 10> fresh = {0x1071, 0x1177, 0x1265, 0x1372, 0x1474,
                                                 0x1579, 0x1675, 0x1769, 0x186F, 0x1970};

// One scripted key setup and the state it must leave. `after` lists Vilppu's five keys, then
// Sulo's, in the order of keys_now(). `esc` says whether Esc ended the setup, which the test reads
// back from setuploppu.
struct SetupCase {
  const char* what;
  std::vector<std::uint16_t> typed;
  std::array<int, 10> after;
  bool esc;
};

// The first `count` fresh codes, followed by `then` unless it is 0: first(3, esc_key) gives
// 0x1071, 0x1177, 0x1265, 0x011B. `count` must not exceed 10, or the copy runs past the end of the
// array.
std::vector<std::uint16_t> first(std::size_t count, std::uint16_t then = 0) {
  std::vector<std::uint16_t> keys(fresh.begin(), fresh.begin() + static_cast<long>(count));
  if (then != 0) keys.push_back(then);
  return keys;
}

// The keys expected after `count` fresh ones were entered and the rest kept: mixed(3) is 0x1071,
// 0x1177, 0x1265, then the defaults from Vilppu's right key (0x4D00) on.
std::array<int, 10> mixed(std::size_t count) {
  std::array<int, 10> a = default_keys;
  for (std::size_t i = 0; i < count; ++i) a[i] = fresh[i];
  return a;
}

// The Esc cases stop at both ends of each worm's five keys and in between. The case with codes
// below Esc's includes 0x8D00, which is below 0x011B only as a signed 16-bit number (-29440). The
// last two cases show that a key may repeat, within one worm or across both.
const SetupCase setup_cases[] = {
    {"Esc at the first key keeps all ten", {esc_key}, default_keys, true},
    {"Esc at Vilppu's fourth key", first(3, esc_key), mixed(3), true},
    {"Esc at Sulo's first key", first(5, esc_key), mixed(5), true},
    {"Esc at Sulo's third key", first(7, esc_key), mixed(7), true},
    {"Esc at Sulo's jump key", first(9, esc_key), mixed(9), true},
    {"ten keys replace all ten", first(10), mixed(10), false},
    {"codes below Esc's are no keys",
     {0x0031, fresh[0], 0x00E4, 0x8D00, fresh[1], esc_key},
     mixed(2),
     true},
    {"one key for every function of both worms",
     std::vector<std::uint16_t>(10, 0x3920),
     {0x3920, 0x3920, 0x3920, 0x3920, 0x3920, 0x3920, 0x3920, 0x3920, 0x3920, 0x3920},
     false},
    {"Vilppu's arrows given to Sulo",
     {fresh[0], fresh[1], fresh[2], fresh[3], fresh[4], 0x4800, 0x5000, 0x4B00, 0x4D00, 0x1C0D},
     {fresh[0], fresh[1], fresh[2], fresh[3], fresh[4], 0x4800, 0x5000, 0x4B00, 0x4D00, 0x1C0D},
     false},
};

// Each case types its codes and then one F1 that the setup must not touch. The body returns by
// itself, so the run ends as `started`, and the time of return and the waiting key are noted
// inside it.
TEST_F(MenuTest, KeySetupStoresTheKeysEnteredBeforeEsc) {
  for (const SetupCase& c : setup_cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    constexpr std::uint16_t f1 = 0x3B00;
    std::vector<std::uint16_t> typed = c.typed;
    typed.push_back(f1);  // after the setup's last key
    type(typed);
    // type() puts the first code at 10 ms and the next ones 10 ms apart, so four codes end at 40
    // ms. F1 follows at 50 ms, after the 5 ms allowed for the return.
    const std::int64_t last_key_ms = 10 * static_cast<std::int64_t>(c.typed.size());
    std::int64_t returned_ms = -1;
    int waiting_after = -1;
    ASSERT_EQ(run([&] {
                keysetup();
                returned_ms = host().now_ms();
                // F1 comes 10 ms after the setup's last key, so it has to be given time to arrive
                // before the buffer is looked at.
                dos::delay(100);
                // bioskey(1) only peeks: it reports the next waiting key without removing it.
                waiting_after = dos::bioskey(1);
              }),
              Outcome::started);
    EXPECT_EQ(keys_now(), c.after);
    EXPECT_EQ(setuploppu, c.esc ? 100 : 0);
    EXPECT_GE(returned_ms, last_key_ms);
    EXPECT_LE(returned_ms, last_key_ms + 5) << "no pause after the last key";
    EXPECT_EQ(waiting_after, f1) << "nothing beyond its keys is taken from the buffer";
  }
}

// The first setup ends by Esc and so leaves setuploppu at 100. The second must still ask from the
// first key: it takes one fresh code at 100 ms, then Esc at 110 ms keeps the default for down.
TEST_F(MenuTest, KeySetupCanBeRunAgainAfterEsc) {
  type({esc_key});
  host().key_at(100, fresh[0]);
  host().key_at(110, esc_key);
  ASSERT_EQ(run([] {
              keysetup();
              keysetup();
            }),
            Outcome::started);
  EXPECT_EQ(yla1, fresh[0]);
  EXPECT_EQ(ala1, default_keys[1]);
}

struct NamesCase {
  int kieli;
  const char* names[5];
};

// Both 10 and 1 must give the Finnish names. The _cp437 form holds one byte per character, so the
// size of a name is also its width in screen cells; in UTF-8 the Ö would take two.
const NamesCase names_cases[] = {
    {20, {"UP", "DOWN", "LEFT", "RIGHT", "JUMP"}},
    {10, {u8"YLÖS"_cp437, "ALAS", "VASEN", "OIKEA", "HYPPY"}},
    {1, {u8"YLÖS"_cp437, "ALAS", "VASEN", "OIKEA", "HYPPY"}},
};

TEST_F(MenuTest, KeySetupShowsBothColumnsAndLightsTheNameAsked) {
  for (const NamesCase& c : names_cases) {
    SCOPED_TRACE(::testing::Message() << "kieli " << c.kieli);
    SetUp();
    // Two keys answer up and down, so the setup is left waiting for the third, on row 11.
    type(first(2));
    ASSERT_EQ(run([] { keysetup(); }, [&] { kieli = c.kieli; }), Outcome::waiting);
    EXPECT_EQ(text(29, 7, 6), "VILPPU");
    EXPECT_TRUE(attrs(29, 7, 6, attr(10, 9)));
    EXPECT_EQ(text(43, 7, 4), "SULO");
    EXPECT_TRUE(attrs(43, 7, 4, attr(12, 9)));
    for (int i = 0; i < 5; ++i) {
      const std::string n = c.names[i];
      const int len = static_cast<int>(n.size());
      EXPECT_EQ(text(29, 9 + i, len), n);
      EXPECT_EQ(text(43, 9 + i, len), n);
      EXPECT_TRUE(attrs(43, 9 + i, len, attr(7, 9)));
      // Vilppu's third key is being asked: its name is lit, the others are grey.
      EXPECT_TRUE(attrs(29, 9 + i, len, attr(i == 2 ? 10 : 7, 9))) << n;
    }
    EXPECT_EQ(text(36, 9, 2), "OK");
    EXPECT_EQ(text(36, 10, 2), "OK");
    EXPECT_TRUE(attrs(36, 9, 2, attr(10, 9)));
    EXPECT_EQ(text(36, 11, 2), "  ");
    // The cursor fields count from 0, while text() and attrs() count from 1: 35 and 10 are column
    // 36, row 11.
    EXPECT_EQ(dos::screen().cursor_col, 35) << "the wait stands at column 36";
    EXPECT_EQ(dos::screen().cursor_row, 10);
  }
}

// Seven keys fill Vilppu's five rows and Sulo's first two, leaving Sulo's LEFT asked on row 11. In
// both columns the mark stands seven cells right of the name: 29 and 36, 43 and 50.
TEST_F(MenuTest, KeySetupMarksSulosKeysInItsOwnColumn) {
  type(first(7));
  ASSERT_EQ(run([] { keysetup(); }), Outcome::waiting);
  for (int row = 9; row <= 13; ++row) {
    EXPECT_EQ(text(36, row, 2), "OK") << "row " << row;
    EXPECT_TRUE(attrs(36, row, 2, attr(10, 9)));
    EXPECT_TRUE(attrs(29, row, 2, attr(7, 9))) << "Vilppu's names are grey again";
  }
  EXPECT_EQ(text(50, 9, 2), "OK");
  EXPECT_EQ(text(50, 10, 2), "OK");
  EXPECT_TRUE(attrs(50, 10, 2, attr(12, 9)));
  EXPECT_EQ(text(50, 11, 2), "  ");
  EXPECT_TRUE(attrs(43, 9, 2, attr(7, 9)));
  EXPECT_TRUE(attrs(43, 10, 4, attr(7, 9)));
  EXPECT_TRUE(attrs(43, 11, 4, attr(12, 9))) << "LEFT is being asked";
  EXPECT_EQ(dos::screen().cursor_col, 49);
  EXPECT_EQ(dos::screen().cursor_row, 10);
  EXPECT_EQ(re, 39);
}

TEST_F(MenuTest, KeySetupLeavesTheLastNameLit) {
  std::vector<std::uint16_t> keys = first(10);
  ASSERT_EQ(run([] { keysetup(); },
                [&] {
                  // `before` runs ahead of the body, so all ten codes are handed over before the
                  // setup asks for its first key.
                  for (std::uint16_t k : keys) dos::input_code(k);
                }),
            Outcome::started);
  for (int row = 9; row <= 13; ++row) EXPECT_EQ(text(50, row, 2), "OK") << "row " << row;
  EXPECT_TRUE(attrs(43, 13, 4, attr(12, 9)));
  EXPECT_TRUE(attrs(43, 12, 5, attr(7, 9)));
  EXPECT_EQ(re, 39);
}

// `howmuch` acts as the index of the last name, not as a count: {3, 2} writes nothing, where a
// count would fill rows 11 and 12. The range is cut to 1..5, so {4, 9} writes names 4 and 5 on
// rows 12 and 13. A `sulvaivil` other than 1 or 2 writes nothing.
TEST(NapnimetTest, ClampsItsRangeAndPicksTheColumn) {
  struct Case {
    int start, howmuch, sulvaivil;
    int col;  // 0 when nothing is written
    int first_row, last_row;
  };
  const Case cases[] = {
      {1, 5, 1, 29, 9, 13}, {1, 5, 2, 43, 9, 13}, {0, 2, 1, 29, 9, 10}, {4, 9, 2, 43, 12, 13},
      {3, 2, 1, 0, 0, 0},   {1, 5, 3, 0, 0, 0},   {-3, 0, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.start << ", " << c.howmuch << ", " << c.sulvaivil);
    dos::HeadlessHost host;
    dos::run(host, [&] {
      alkutila();
      kieli = 20;
      tekstit[1] = "UP";
      tekstit[2] = "DOWN";
      tekstit[3] = "LEFT";
      tekstit[4] = "RIGHT";
      tekstit[5] = "JUMP";
      re = 25;
      napnimet(c.start, c.howmuch, c.sulvaivil);
    });
    const char* names[] = {"", "UP", "DOWN", "LEFT", "RIGHT", "JUMP"};
    for (int row = 1; row <= 25; ++row) {
      const std::string line = host.text_row(row);
      const bool written = c.col != 0 && row >= c.first_row && row <= c.last_row;
      if (written) {
        // Name 1 stands on row 9, hence the 8. The empty entry 0 is there only to keep the indexes
        // equal to those of tekstit.
        const std::string n = names[row - 8];
        EXPECT_EQ(line.substr(static_cast<std::size_t>(c.col - 1), n.size()), n);
        // The names hold no spaces, so this count proves that the rest of the 80-column row is
        // blank.
        EXPECT_EQ(std::count(line.begin(), line.end(), ' '), 80 - static_cast<long>(n.size()));
      } else {
        EXPECT_EQ(line, std::string(80, ' ')) << "row " << row;
      }
    }
  }
}

}  // namespace
