// Helpers of the menu tests: a private working folder, the menu run on the headless host
// until it starts a game, leaves the program or sits waiting for input the script no
// longer holds, and the screen read back as text and attributes.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "game/globals.h"
#include "menu/menu.h"
#include "platform/headless/headless.h"
#include "platform/headless/work_folder.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace menu_test {

constexpr std::uint16_t down_key = 0x5000;
constexpr std::uint16_t up_key = 0x4800;
constexpr std::uint16_t right_key = 0x4D00;
constexpr std::uint16_t left_key = 0x4B00;
constexpr std::uint16_t enter_key = 0x1C0D;
constexpr std::uint16_t esc_key = 0x011B;

// Attributes as the console stores them: foreground in the low nibble, background (its
// low three bits) above it.
constexpr std::uint8_t attr(int fg, int bg) {
  return static_cast<std::uint8_t>(((bg & 7) << 4) | (fg & 15));
}

// Mouse buttons as the driver reports them.
constexpr int left_button = 1, right_button = 2, both_buttons = 3, middle_button = 4;

// Driver coordinates inside the text cell at a 1-based screen column and row.
constexpr int cell_x(int col) {
  return 8 * (col - 1) + 3;
}
constexpr int cell_y(int row) {
  return 8 * (row - 1) + 3;
}

// The ten steering keys in the settings file's order: Vilppu's up, down, left, right,
// jump, then Sulo's.
using Keys = std::array<int, 10>;
constexpr Keys default_keys = {0x4800, 0x5000, 0x4B00, 0x4D00, 0x1C0D,
                               0x1177, 0x2D78, 0x1E61, 0x2064, 0x0F09};

inline Keys keys_now() {
  using namespace vilppu;
  return {yla1, ala1, vasen1, oikea1, hyppy1, yla2, ala2, vasen2, oikea2, hyppy2};
}

inline void set_keys(const Keys& k) {
  using namespace vilppu;
  yla1 = k[0];
  ala1 = k[1];
  vasen1 = k[2];
  oikea1 = k[3];
  hyppy1 = k[4];
  yla2 = k[5];
  ala2 = k[6];
  vasen2 = k[7];
  oikea2 = k[8];
  hyppy2 = k[9];
}

using WorkFolder = dos::WorkFolder;

inline std::string read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// How a run of the menu ended.
enum class Outcome {
  started,  // ahommat returned: a game is to start
  left,     // the program ended through the exit screens
  waiting,  // the menu (or the key setup) waits for input that will not come
};

inline const char* name(Outcome o) {
  switch (o) {
    case Outcome::started:
      return "started";
    case Outcome::left:
      return "left";
    case Outcome::waiting:
      return "waiting";
  }
  return "?";
}

// The game state as at program start, a private folder, a headless host that gives up
// 200 ms of virtual time after the last scripted input, and no picture file (so that
// leaving needs no keys for the exit pictures).
class MenuTest : public ::testing::Test {
 public:
  void SetUp() override {
    vilppu::alkutila();
    vilppu::eilataus = 100;
    host_ = std::make_unique<dos::HeadlessHost>();
    host_->set_starve_after_ms(200);
  }

  dos::HeadlessHost& host() { return *host_; }

  // Keys typed 10 ms apart from t = 10 ms.
  void type(const std::vector<std::uint16_t>& keys, std::int64_t from_ms = 10) {
    for (std::size_t i = 0; i < keys.size(); ++i)
      host_->key_at(from_ms + 10 * static_cast<std::int64_t>(i), keys[i]);
  }

  // A press of `buttons` at a screen cell at t_ms, released `hold_ms` later.
  void click(std::int64_t t_ms, int col, int row, int buttons, std::int64_t hold_ms = 5) {
    host_->mouse_at(t_ms, cell_x(col), cell_y(row), buttons);
    host_->mouse_at(t_ms + hold_ms, cell_x(col), cell_y(row), 0);
  }

  // Runs `body` the way the program starts its menu: the driver reset once (onkohiiri set
  // from its answer), then `before` (settings as a settings file would have left them).
  Outcome run(const std::function<void()>& body, const std::function<void()>& before = {},
              bool mouse = true) {
    int status = -1;
    bool waiting = false;
    try {
      status = dos::run(
          *host_,
          [&] {
            vilppu::onkohiiri = vilppu::hiirireset() == 0 ? 1 : 0;
            if (before) before();
            body();
          },
          mouse);
    } catch (const dos::HeadlessStarved&) {
      waiting = true;
    }
    if (waiting) return Outcome::waiting;
    if (status == -1) return Outcome::started;
    EXPECT_EQ(status, 0) << "the menu ends the program only through the exit screens";
    return Outcome::left;
  }

  Outcome run_menu(const std::function<void()>& before = {}, bool mouse = true) {
    return run([] { vilppu::ahommat(); }, before, mouse);
  }

  // `length` characters of a screen row from a 1-based column.
  std::string text(int col, int row, int length) const {
    return host_->text_row(row).substr(static_cast<std::size_t>(col - 1),
                                       static_cast<std::size_t>(length));
  }

  // Whether every cell of the span has the attribute.
  bool attrs(int col, int row, int length, std::uint8_t a) const {
    for (int c = col; c < col + length; ++c)
      if (host_->cell(c, row).attr != a) return false;
    return true;
  }

  static bool pointer_visible() { return dos::screen().mouse_pointer_visible; }

  std::unique_ptr<dos::HeadlessHost> host_;
  WorkFolder folder_;
};

}  // namespace menu_test
