// Every key of either player in every phase of a network match, as two real programs on the
// loopback address play it: what the key does on the screen of the side that pressed it and
// on the other. Neither side turns on its own (the worms crawl straight down); the guest
// takes a wait on by itself only after three seconds, so a wait that ends sooner was ended
// by the key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/headless/work_folder.h"
#include "tests/net/net_programs.h"

namespace {

namespace fs = std::filesystem;
using net_programs::Player;

// Key codes: the guest's own keys are its Vilppu keys (the arrows, Enter to jump).
constexpr const char* up = "4800";
constexpr const char* down = "5000";
constexpr const char* left = "4b00";
constexpr const char* right = "4d00";
constexpr const char* enter = "1c0d";
constexpr const char* esc = "011b";
constexpr const char* space = "3920";
constexpr const char* tab = "0f09";  // Sulo's jump in the host's settings
constexpr const char* w = "1177";    // Sulo's up there

struct Phase {
  std::string name;
  long long ms;
};

std::vector<std::string> lines_of(const std::string& out) {
  std::vector<std::string> v;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

bool has_line(const std::string& out, const std::string& line, bool prefix = false) {
  for (const auto& l : lines_of(out))
    if (l == line || (prefix && l.rfind(line, 0) == 0)) return true;
  return false;
}

// The phases as the side came to them, and the phase lines after its last press.
std::vector<Phase> phases(const std::string& out) {
  std::vector<Phase> v;
  for (const auto& l : lines_of(out)) {
    char name[32];
    long long ms = 0;
    if (std::sscanf(l.c_str(), "phase %31s %lld", name, &ms) == 2) v.push_back({name, ms});
  }
  return v;
}

struct Press {
  std::string phase;
  long long ms = -1;
};

std::optional<Press> last_press(const std::string& out) {
  std::optional<Press> p;
  for (const auto& l : lines_of(out)) {
    char phase[32];
    unsigned code = 0;
    long long ms = 0;
    if (std::sscanf(l.c_str(), "pressed %31s %x %lld", phase, &code, &ms) == 3)
      p = Press{phase, ms};
  }
  return p;
}

struct Row {
  const char* name;
  bool guest;                     // the guest presses (else the host)
  std::string presses;            // NET_PLAYER_PRESS of the side that presses
  std::string other;              // NET_PLAYER_PRESS of the other side (its own keys, if any)
  long long quit_ms;              // the host's window closes then (0: it leaves as it always does)
  long long menu_ms;              // the host's menu keys start then (0: as always)
  std::vector<std::string> both;  // lines both screens show
  std::vector<std::string> neither;  // lines neither screen shows
  const char* next;  // the phase that follows the last press, on both sides (none: "")
  bool at_once;      // and it came within 1.5 s of the press (a wait the key ended)
  std::vector<std::string> host_shows = {};  // lines the host's screen shows (their start)
  bool keys_kept = false;  // the host's settings file, written as it ends, has its own keys
};

std::string with_at(std::initializer_list<std::string> items) {
  std::string s;
  for (const auto& i : items) s += (s.empty() ? "" : ",") + i;
  return s;
}

std::string key(const char* phase, const char* code, int after_ms = 300) {
  return std::string(phase) + "=" + code + (after_ms == 300 ? "" : "@" + std::to_string(after_ms));
}

void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}

class PhaseKeys : public ::testing::TestWithParam<Row> {};

TEST_P(PhaseKeys, EachKeyDoesOnBothScreensWhatItDoesInThatPhase) {
  const Row row = GetParam();
  const dos::WorkFolder folder;
  const fs::path host_dir = folder.path() / "host", guest_dir = folder.path() / "guest";
  fs::create_directories(host_dir);
  fs::create_directories(guest_dir);
  const std::string host_press = row.guest ? row.other : row.presses;
  const std::string guest_press = row.guest ? row.presses : row.other;
  ::setenv("NET_PLAYER_PRESS", host_press.empty() ? "none=0" : host_press.c_str(), 1);
  if (row.quit_ms) ::setenv("NET_PLAYER_QUIT_MS", std::to_string(row.quit_ms).c_str(), 1);
  if (row.menu_ms) ::setenv("NET_PLAYER_MENU_MS", std::to_string(row.menu_ms).c_str(), 1);
  Player host(NET_PLAYER, {"host", "0", host_dir.string()});
  ::unsetenv("NET_PLAYER_QUIT_MS");
  ::unsetenv("NET_PLAYER_MENU_MS");
  const auto port = host.line("port ", 5000);
  ASSERT_TRUE(port) << host.output();
  const auto code = host.line("code ", 5000);
  ASSERT_TRUE(code) << host.output();
  ::setenv("NET_PLAYER_PRESS", guest_press.empty() ? "none=0" : guest_press.c_str(), 1);
  Player guest(NET_PLAYER, {"join", "127.0.0.1:" + *port + "/" + *code, guest_dir.string()});
  ::unsetenv("NET_PLAYER_PRESS");

  const auto guest_status = guest.wait(90'000);
  const auto host_status = host.wait(20'000);
  ASSERT_TRUE(guest_status && host_status) << host.output() << "----\n" << guest.output();
  const std::string ho = host.output(), go = guest.output();
  const std::string both_out = "host:\n" + ho + "----\nguest:\n" + go;
  EXPECT_EQ(*host_status, 0) << both_out;
  EXPECT_EQ(*guest_status, 0) << both_out;
  const std::string& presser = row.guest ? go : ho;
  const std::string& watcher = row.guest ? ho : go;
  const auto pressed = last_press(presser);
  ASSERT_TRUE(pressed) << "the key was never pressed\n" << both_out;
  const auto presser_lines = lines_of(presser);
  EXPECT_EQ(std::count(row.presses.begin(), row.presses.end(), ',') + 1,
            std::count_if(presser_lines.begin(), presser_lines.end(),
                          [](const std::string& l) { return l.rfind("pressed ", 0) == 0; }))
      << "every key of the row was pressed\n"
      << both_out;
  for (const std::string& l : row.host_shows)
    EXPECT_TRUE(has_line(ho, l, true)) << "the host's screen lacks '" << l << "'\n" << both_out;
  if (row.keys_kept) {
    std::ifstream in(host_dir / "vilppu.cfg", std::ios::binary);
    std::string cfg((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(cfg.find("18432 20480 19200 19712 7181 4471 11640 7777 8292 3849"), std::string::npos)
        << "the host's keys changed: " << cfg << "\n"
        << both_out;
  }

  for (const std::string& l : row.both) {
    EXPECT_TRUE(has_line(ho, l)) << "the host's screen lacks '" << l << "'\n" << both_out;
    EXPECT_TRUE(has_line(go, l)) << "the guest's screen lacks '" << l << "'\n" << both_out;
  }
  for (const std::string& l : row.neither) {
    EXPECT_FALSE(has_line(ho, l)) << "the host's screen shows '" << l << "'\n" << both_out;
    EXPECT_FALSE(has_line(go, l)) << "the guest's screen shows '" << l << "'\n" << both_out;
  }
  if (*row.next) {
    // The presser: the first phase after the press.
    const auto ps = phases(presser);
    const auto after =
        std::find_if(ps.begin(), ps.end(), [&](const Phase& p) { return p.ms > pressed->ms; });
    ASSERT_NE(after, ps.end()) << both_out;
    EXPECT_EQ(after->name, row.next) << both_out;
    if (row.at_once) {
      EXPECT_LE(after->ms - pressed->ms, 1500) << both_out;
    }
    // The other side went the same way from that phase.
    const auto ws = phases(watcher);
    bool same = false;
    for (std::size_t i = 0; i + 1 < ws.size(); ++i)
      same = same || (ws[i].name == pressed->phase && ws[i + 1].name == row.next);
    EXPECT_TRUE(same) << "the other screen went from " << pressed->phase << " to " << row.next
                      << " too\n"
                      << both_out;
  }
  // The host's marker stands on the first row until its own menu keys come: nothing the
  // guest pressed moved it.
  if (row.guest && row.menu_ms) {
    for (const auto& l : lines_of(ho)) {
      int r = 0;
      long long ms = 0;
      if (std::sscanf(l.c_str(), "marker %d %lld", &r, &ms) == 2 && ms < row.menu_ms) {
        EXPECT_EQ(r, 7) << l << "\n" << both_out;
      }
    }
  }
}

const Row rows[] = {
    // The guest in the menu only watches: its keys move nothing, Esc leaves the game.
    {"guest_menu_keys_move_nothing",
     true,
     with_at({key("menu", down), key("menu", up), key("menu", right), key("menu", left),
              key("menu", enter), key("menu", space)}),
     "",
     16'000,
     6000,
     {"jumps 10 10"},
     {},
     "",
     false},
    {"guest_menu_esc_leaves_the_game_and_the_host_stays",
     true,
     key("menu", esc),
     "",
     0,
     6000,
     {},
     {"phase play"},
     "",
     false,
     {"notice Sulo left the game"}},
    // Before the first step (the start's pause) a turn waits for the first step.
    {"guest_round_right_turns_sulo",
     true,
     key("round", right),
     "",
     14'000,
     0,
     {"turn sulo 2"},
     {"turn vilppu 2"},
     "",
     false},
    // In play the guest's keys steer Sulo, never Vilppu, never back on itself.
    {"guest_play_right_turns_sulo",
     true,
     key("play", right),
     "",
     14'000,
     0,
     {"turn sulo 2"},
     {"turn vilppu 2"},
     "",
     false},
    {"guest_play_left_turns_sulo",
     true,
     key("play", left),
     "",
     14'000,
     0,
     {"turn sulo 3"},
     {"turn vilppu 3"},
     "",
     false},
    {"guest_play_up_and_down_change_nothing_heading_down",
     true,
     with_at({key("play", up), key("play", down)}),
     "",
     14'000,
     0,
     {},
     {"turn sulo 4", "turn sulo 2", "turn sulo 3"},
     "round_end",
     false},
    {"guest_play_enter_jumps_sulo",
     true,
     key("play", enter),
     "",
     14'000,
     0,
     {"jumps 10 9"},
     {"jumps 9 10"},
     "",
     false},
    {"guest_play_esc_leaves_the_match_for_both",
     true,
     key("play", esc),
     "",
     0,
     0,
     {},
     {"phase round_end"},
     "menu",
     true},
    // Sulo's own codes of the host's settings are no keys of the guest's.
    {"guest_play_other_keys_do_nothing",
     true,
     with_at({key("play", space), key("play", tab), key("play", w)}),
     "",
     14'000,
     0,
     {},
     {"jumps 10 9", "turn sulo 4", "turn sulo 2", "turn sulo 3"},
     "round_end",
     false},
    // At a round end any key of the guest's takes the wait on, and only that.
    {"guest_round_end_arrow_goes_on",
     true,
     key("round_end", right),
     "",
     14'000,
     0,
     {},
     {"turn sulo 2"},
     "round",
     true},
    {"guest_round_end_enter_goes_on",
     true,
     key("round_end", enter),
     "",
     14'000,
     0,
     {},
     {"jumps 10 9"},
     "round",
     true},
    {"guest_round_end_other_key_goes_on",
     true,
     key("round_end", space),
     "",
     14'000,
     0,
     {},
     {},
     "round",
     true},
    // Esc at a round end is a key like another there; the guest can still leave later.
    {"guest_round_end_esc_goes_on_and_a_later_esc_leaves",
     true,
     with_at({key("round_end", esc), key("play", esc)}),
     "",
     0,
     0,
     {},
     {},
     "menu",
     true},
    {"guest_winner_key_back_to_the_menu",
     true,
     key("winner", space),
     "",
     0,
     0,
     {},
     {},
     "menu",
     true},
    {"guest_winner_esc_back_to_the_menu", true, key("winner", esc), "", 0, 0, {}, {}, "menu", true},
    // The host's keys: its own worm, its own waits, and the menu's Esc for both.
    {"host_play_right_turns_vilppu",
     false,
     key("play", right),
     "",
     14'000,
     0,
     {"turn vilppu 2"},
     {"turn sulo 2"},
     "",
     false},
    {"host_play_up_changes_nothing_heading_down",
     false,
     key("play", up),
     "",
     14'000,
     0,
     {},
     {"turn vilppu 4"},
     "round_end",
     false},
    {"host_play_enter_jumps_vilppu",
     false,
     key("play", enter),
     "",
     14'000,
     0,
     {"jumps 9 10"},
     {"jumps 10 9"},
     "",
     false},
    {"host_round_esc_leaves_the_match_at_the_first_step",
     false,
     key("round", esc),
     "",
     14'000,
     0,
     {},
     {"phase play"},
     "menu",
     false},
    {"host_play_esc_leaves_the_match_for_both",
     false,
     key("play", esc),
     "",
     0,
     0,
     {},
     {"phase round_end"},
     "menu",
     true},
    {"host_round_end_key_goes_on",
     false,
     key("round_end", space),
     "",
     14'000,
     0,
     {},
     {},
     "round",
     true},
    {"host_round_end_esc_goes_on",
     false,
     key("round_end", esc),
     "",
     14'000,
     0,
     {},
     {},
     "round",
     true},
    {"host_winner_key_back_to_the_menu",
     false,
     key("winner", enter),
     "",
     0,
     0,
     {},
     {},
     "menu",
     true},
    // In the host's key setup the guest's keys are nobody's: the host's Esc ends it with
    // its keys as they were.
    {"host_keysetup_takes_none_of_the_guests_keys",
     false,
     with_at({key("menu", up), key("menu", up), key("menu", enter), key("keysetup", esc, 2500)}),
     with_at({key("keysetup", enter), key("keysetup", space), key("keysetup", left)}),
     9000,
     60'000,
     {},
     {"phase play"},
     "menu",
     false,
     {},
     true},
};

INSTANTIATE_TEST_SUITE_P(NetProgram, PhaseKeys, ::testing::ValuesIn(rows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
