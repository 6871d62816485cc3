// The whole program from its start-up to its end from the menu: leaving by Esc, and by
// the window's close button or Ctrl+C, saves the settings and ends with status 0.
#include <string>

#include "game/game.h"
#include "menu_fixture.h"

namespace {

using namespace menu_test;
using namespace vilppu;

constexpr std::uint16_t space_key = 0x3920;

// The settings of a file, with the carriage returns of the text form dropped.
std::string settings_of(const std::string& file) {
  std::string plain;
  for (char ch : file)
    if (ch != '\r') plain.push_back(ch);
  return plain.substr(0, 8);
}

class ProgramEndTest : public MenuTest {
 public:
  // Start-up without pictures takes a key for the warning and one for the story; then
  // the menu selects the game mode and switches it to conquer mode.
  int run_program(const std::function<void()>& script) {
    host().key_at(100, space_key);
    host().key_at(200, space_key);
    host().key_at(300, right_key);
    script();
    return dos::run(host(), [] { peli(); });
  }
};

struct EndCase {
  const char* what;
  std::function<void(dos::HeadlessHost&)> script;
};

const EndCase end_cases[] = {
    {"Esc in the menu", [](dos::HeadlessHost& h) { h.key_at(400, esc_key); }},
    {"Goodbye clicked",
     [](dos::HeadlessHost& h) { h.mouse_at(400, cell_x(30), cell_y(18), left_button); }},
    {"the window closed in the menu", [](dos::HeadlessHost& h) { h.quit_at(400); }},
    {"the window closed in the key setup",
     [](dos::HeadlessHost& h) {
       for (int i = 0; i < 10; ++i) h.key_at(400 + i, down_key);
       h.key_at(420, enter_key);
       h.key_at(430, 0x1071);
       h.quit_at(500);
     }},
    {"the window closed during the start message",
     [](dos::HeadlessHost& h) {
       h.key_at(400, up_key);
       h.key_at(410, up_key);
       h.key_at(420, up_key);
       h.key_at(430, up_key);
       h.key_at(440, enter_key);
       h.quit_at(800);
     }},
};

TEST_F(ProgramEndTest, LeavingSavesTheSettingsAndEndsWithStatusZero) {
  for (const EndCase& c : end_cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    std::filesystem::remove("vilppu.cfg");
    EXPECT_EQ(run_program([&] { c.script(host()); }), 0);
    ASSERT_TRUE(std::filesystem::exists("vilppu.cfg"));
    EXPECT_EQ(settings_of(read_bytes("vilppu.cfg")),
              std::string("\x0A\x01\x02\x19\x0A\x01\x02\x14", 8))
        << "the game mode changed in the menu is saved";
  }
}

TEST_F(ProgramEndTest, SettingsFileIsReadAtStartUpAndKeptByAnEarlyQuit) {
  // Finnish, conquer mode, 3 wins, a delay of 13.
  mox = 13;
  voitot = 3;
  mmo = 2;
  kieli = 10;
  tallennaasetukset();
  const std::string saved = read_bytes("vilppu.cfg");
  alkutila();
  eilataus = 100;

  // What the menu shows when it last waits, after the right arrow and before Esc.
  std::string delay_shown, mode_shown;
  host().on_wait([&] {
    if (host().now_ms() >= 300 && host().mode() == dos::VideoMode::text) {
      delay_shown = text(47, 10, 9);
      mode_shown = text(47, 7, 9);
    }
  });
  host().key_at(400, esc_key);
  ASSERT_EQ(run_program([] {}), 0);
  EXPECT_EQ(delay_shown, "13       ");
  EXPECT_EQ(mode_shown, "normaali ") << "conquer mode read, toggled back by the right arrow";
  EXPECT_EQ(voitot, 3);

  // A quit while the loading screen waits comes before the settings are in hand: the file
  // is not written over.
  write_bytes("vilppu.cfg", saved);
  SetUp();
  host().quit_at(50);
  EXPECT_EQ(dos::run(host(), [] { peli(); }), 0);
  EXPECT_EQ(read_bytes("vilppu.cfg"), saved);
}

}  // namespace
