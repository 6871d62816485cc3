// Leaving at any moment: the window's close button or Ctrl+C reaches the machine as a
// quit request (the headless host's quit_at), in every state the program can be in. The
// program must end with status 0, and the settings file must be whole: exactly what the
// settings writer makes of the settings the program held when it ended, with no
// half-written file left beside it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/game.h"
#include "menu/menu.h"
#include "platform/headless/headless.h"
#include "platform/headless/work_folder.h"
#include "platform/machine.h"
#include "platform/machine_state.h"
#include "platform/pc.h"

namespace vilppu {
namespace {

constexpr std::uint16_t up_key = 0x4800;
constexpr std::uint16_t right_key = 0x4D00;
constexpr std::uint16_t enter_key = 0x1C0D;
constexpr std::uint16_t esc_key = 0x011B;
constexpr std::uint16_t space_key = 0x3920;
constexpr std::uint16_t q_key = 0x1071;

// Where the program stands, as the wait hook sees it.
enum class Tila {
  alku,              // start-up: the loading screen and its warning
  tarina,            // the story, waiting for a key
  otsikko,           // the title picture
  valikko,           // the settings menu
  nappaimet,         // the key setup
  aloitus,           // "And now the game itself."
  kierroksen_alku,   // a round's field drawn, the start tone
  tauko,             // the pause after the tenth step
  peli,              // the steps of a round
  kierroksen_loppu,  // the crash message, waiting for a key
  voittaja,          // the winner's picture
  poistuminen,       // the exit pictures
};

struct Tapaus {
  const char* nimi;
  Tila tila;
  bool kuvat = true;       // a picture file beside the program
  bool valmiiksi = false;  // the quit is queued before the program starts
};

const Tapaus tapaukset[] = {
    {"LoadingWarningWithoutPictures", Tila::alku, false},
    {"QueuedBeforeTheFirstWait", Tila::alku, true, true},
    {"Story", Tila::tarina},
    {"TitlePicture", Tila::otsikko},
    {"MenuAfterAChange", Tila::valikko},
    {"MenuWithoutPictures", Tila::valikko, false},
    {"KeySetupHalfWay", Tila::nappaimet},
    {"GameStartMessage", Tila::aloitus},
    {"RoundStart", Tila::kierroksen_alku},
    {"EarlyPause", Tila::tauko},
    {"Play", Tila::peli},
    {"RoundEnd", Tila::kierroksen_loppu},
    {"Winner", Tila::voittaja},
    {"ExitPictures", Tila::poistuminen},
};

std::string read_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

// Five pictures of one colour each over the whole screen.
std::string picture_file() {
  std::string dat;
  for (int picture = 0; picture < 5; ++picture) {
    dat += "320 200\n";
    dat += std::string(768, static_cast<char>(100 + 7 * picture));
    dat += 'N';
    dat.push_back(static_cast<char>('1' + picture));
    dat += "64000 x";
  }
  return dat;
}

class Quit : public ::testing::TestWithParam<Tapaus> {
 protected:
  void SetUp() override { folder_.emplace(); }
  void TearDown() override { folder_.reset(); }

  static int keys_waiting() { return dos::detail::machine().keyboard.count; }
  static bool ring_fresh() { return n == 1 && pn == 2 && x[2] == filler && x2[2] == filler; }
  static bool rings_cleared() { return x[2] == 0 && y[2] == 0 && x2[2] == 0 && y2[2] == 0; }

  Tila tila() {
    const std::string row1 = host_->text_row(1);
    switch (host_->mode()) {
      case dos::VideoMode::mode13h:
        if (!menu_seen_) return Tila::otsikko;
        return leaving_ ? Tila::poistuminen : Tila::voittaja;
      case dos::VideoMode::graphics:
        if (ring_fresh()) return Tila::kierroksen_alku;
        if (rings_cleared()) return Tila::kierroksen_loppu;
        return laskur == 10 ? Tila::tauko : Tila::peli;
      case dos::VideoMode::text:
        break;
    }
    if (row1.find("KEY SETUP") != std::string::npos) return Tila::nappaimet;
    if (row1.find("Vilppu vs. Sulo final release") == 25) return Tila::valikko;
    const std::string row12 = host_->text_row(12);
    if (row12.find("And now the game itself.") != std::string::npos ||
        row12.find("Ja nyt itse peli.") != std::string::npos)
      return Tila::aloitus;
    if (row1.find("Vilppu vs. Sulo final release") == 11) return Tila::tarina;
    return Tila::alku;
  }

  // Types what takes the program on towards the wanted state, one key at a time.
  void drive(Tila now, Tila wanted) {
    if (keys_waiting() != 0 || !host_->script_empty()) return;
    switch (now) {
      case Tila::kierroksen_loppu:
        // One key for the message; the pause after it is no key wait.
        if (!round_end_typed_) host_->key_after(0, space_key);
        round_end_typed_ = true;
        return;
      case Tila::alku:
      case Tila::tarina:
      case Tila::otsikko:
      case Tila::voittaja:
        host_->key_after(0, space_key);
        return;
      case Tila::valikko: {
        menu_seen_ = true;
        if (wanted == Tila::poistuminen) {
          leaving_ = true;
          host_->key_after(0, esc_key);
          return;
        }
        const int target = wanted == Tila::nappaimet ? 11 : 9;
        host_->key_after(0, kursori != target ? up_key : enter_key);
        return;
      }
      case Tila::nappaimet:
        host_->key_after(0, q_key);
        return;
      default:
        round_end_typed_ = false;
        return;  // the match plays itself: both worms run into a wall
    }
  }

  // True when the program is where the case wants to leave it.
  bool arrived(Tila now, Tila wanted) {
    if (now != wanted) return false;
    switch (wanted) {
      case Tila::valikko:
        // A setting changed in the menu must reach the file too.
        if (mmo == 1) {
          if (keys_waiting() == 0 && host_->script_empty()) host_->key_after(0, right_key);
          return false;
        }
        return kursori == 1;
      case Tila::nappaimet:
        return keykursori == 2;  // two of Vilppu's keys asked
      case Tila::peli:
        return laskur > 20;
      default:
        return true;
    }
  }

  dos::HeadlessHost* host_ = nullptr;
  bool menu_seen_ = false;
  bool leaving_ = false;
  bool round_end_typed_ = false;
  std::optional<dos::WorkFolder> folder_;
};

TEST_P(Quit, EndsWithStatusZeroAndAWholeSettingsFile) {
  const Tapaus& tapaus = GetParam();

  // A settings file of the program's own making, with settings that are not the defaults.
  alkutila();
  mox = 3;
  voitot = 1;
  blop = 4;
  hypynpituus = 30;
  hypyt = 2;
  kpeli = 1;
  mmo = 1;
  kieli = 10;
  yla1 = 0x1177;
  hyppy2 = 0x3920;
  tallennaasetukset();
  const std::string before = read_bytes("vilppu.cfg");
  ASSERT_FALSE(before.empty());
  if (tapaus.kuvat) write_bytes("vilppu.dat", picture_file());
  write_bytes("tarina.dat", "Two worms.\r\n");
  alkutila();

  dos::HeadlessHost host;
  host_ = &host;
  bool quit_sent = false;
  std::int64_t quit_ms = 0;
  if (tapaus.valmiiksi) {
    host.quit_at(0);
    quit_sent = true;
  }
  host.on_wait([&] {
    if (quit_sent) return;
    if (host.now_ms() > 10 * 60 * 1000) throw std::runtime_error("the state never came");
    const Tila now = tila();
    if (arrived(now, tapaus.tila)) {
      quit_ms = host.now_ms();
      host.quit_at(quit_ms);
      quit_sent = true;
      return;
    }
    drive(now, tapaus.tila);
  });

  int status = -3;
  try {
    status = dos::run(host, [] { peli(); });
  } catch (const std::exception& e) {
    FAIL() << e.what();
  }
  EXPECT_TRUE(quit_sent) << "the program ended before it reached the state";
  EXPECT_EQ(status, 0);
  // At once: at the latest when the wait it came in ends (the longest is the two-second
  // pause after the tenth step).
  EXPECT_LE(host.now_ms() - quit_ms, 2000);

  // Whole: byte for byte what the writer makes of the settings held at the end.
  const std::string after = read_bytes("vilppu.cfg");
  std::filesystem::rename("vilppu.cfg", "left.cfg");
  tallennaasetukset();
  EXPECT_EQ(after, read_bytes("vilppu.cfg"));
  if (tapaus.tila == Tila::alku) {
    EXPECT_EQ(after, before);  // nothing changed yet
  }
  if (tapaus.tila == Tila::valikko) {
    EXPECT_NE(after, before);  // the changed mode is kept
  }
  for (const auto& entry : std::filesystem::directory_iterator("."))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos)
        << entry.path() << " left behind";
}

INSTANTIATE_TEST_SUITE_P(EveryState, Quit, ::testing::ValuesIn(tapaukset),
                         [](const ::testing::TestParamInfo<Tapaus>& info) {
                           return std::string(info.param.nimi);
                         });

}  // namespace
}  // namespace vilppu
