// The soak: the whole program on the headless host, run after run, each with its own
// random settings (within the menu's ranges), key bindings (some keys bound twice, some
// through the key setup), number of players and game mode, and random keys typed at
// random times during play: turns, jumps, Esc, codes that mean nothing. After every
// step the state that keeps memory safe is checked: ring slots and bounds, the turn
// history index, the coordinates in the rings, the directions. Every wait must come
// back (a watchdog catches a loop that never waits again) and every run must end with
// status 0 and a settings file that reads back as the settings it left with.
//
// Bounded in time: VILPPU_SOAK_SECONDS (default 3) of wall time; VILPPU_SOAK_SEED sets
// the first run's seed and VILPPU_SOAK_RUNS caps the number of runs, so that a failing
// run can be replayed alone with the seed its failure names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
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
constexpr std::uint16_t down_key = 0x5000;
constexpr std::uint16_t enter_key = 0x1C0D;
constexpr std::uint16_t esc_key = 0x011B;
constexpr std::uint16_t space_key = 0x3920;

constexpr int start_row = 9;                 // "Start the game!"
constexpr int key_setup_row = 11;            // "Change keys"
constexpr long long round_step_cap = 30000;  // a round this long is left with Esc

// Keys a player might press, beside the bound ones: letters, digits, arrows, keypad,
// function keys, space, Tab, Enter.
constexpr std::array<std::uint16_t, 24> common_keys = {
    0x1E61, 0x1F73, 0x2064, 0x1177, 0x2D78, 0x1071, 0x1265, 0x3920, 0x0F09, 0x1C0D, 0x4800, 0x5000,
    0x4B00, 0x4D00, 0x3B00, 0x4400, 0x0231, 0x0B30, 0x4700, 0x4F00, 0x5200, 0x5300, 0x3A00, 0x0E08};

long long env_number(const char* name, long long fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  char* end = nullptr;
  const long long n = std::strtoll(v, &end, 10);
  return end && *end == '\0' ? n : fallback;
}

// Ends one run from the wait hook after a failed check.
struct StopRun {};

struct Totals {
  long long runs = 0, matches = 0, won = 0, left = 0, rounds = 0, steps = 0, keys = 0;
  long long long_rounds = 0, key_setups = 0;
};

struct Settings {
  int mox, voitot, blop, hypynpituus, hypyt, kpeli, mmo, kieli;
  std::array<int, 10> keys;
  friend bool operator==(const Settings&, const Settings&) = default;
};

std::array<int*, 10> key_globals() {
  return {&yla1, &ala1, &vasen1, &oikea1, &hyppy1, &yla2, &ala2, &vasen2, &oikea2, &hyppy2};
}

Settings current_settings() {
  Settings s{mox, voitot, blop, hypynpituus, hypyt, kpeli, mmo, kieli, {}};
  const auto k = key_globals();
  for (std::size_t i = 0; i < k.size(); ++i) s.keys[i] = *k[i];
  return s;
}

std::string describe(const Settings& s) {
  std::ostringstream o;
  o << "mox " << s.mox << " voitot " << s.voitot << " blop " << s.blop << " hypynpituus "
    << s.hypynpituus << " hypyt " << s.hypyt << " kpeli " << s.kpeli << " mmo " << s.mmo
    << " kieli " << s.kieli << " keys";
  for (int k : s.keys) o << ' ' << k;
  return o.str();
}

// Notices a wait hook that stops being called: a loop inside the game that never waits.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit) : limit_(limit), thread_([this] { watch(); }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  void beat(const std::string* where) {
    where_.store(where);
    beats_.fetch_add(1, std::memory_order_relaxed);
  }

 private:
  void watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    long long last = -1;
    auto since = std::chrono::steady_clock::now();
    while (!done_) {
      wake_.wait_for(lock, std::chrono::milliseconds(200));
      const long long now_beats = beats_.load(std::memory_order_relaxed);
      const auto now = std::chrono::steady_clock::now();
      if (now_beats != last) {
        last = now_beats;
        since = now;
      } else if (now - since > limit_) {
        const std::string* where = where_.load();
        std::fprintf(stderr, "soak: no wait for %lld s: a loop does not end (%s)\n",
                     static_cast<long long>(limit_.count()), where ? where->c_str() : "?");
        std::abort();
      }
    }
  }
  std::chrono::seconds limit_;
  std::atomic<long long> beats_{0};
  std::atomic<const std::string*> where_{nullptr};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

// One run of the program: start-up, a few matches, leaving from the menu.
class SoakRun {
 public:
  SoakRun(std::uint64_t seed, Totals& totals, Watchdog& dog,
          std::chrono::steady_clock::time_point deadline)
      : seed_(seed), rng_(seed), totals_(totals), dog_(dog), deadline_(deadline) {}

  // Empty when the run passed, else what failed.
  std::string run() {
    try {
      run_program();
    } catch (const StopRun&) {
    }
    return failure_;
  }

 private:
  void run_program() {
    alkutila();
    write_data_files();
    matches_wanted_ = pick(1, 4);
    key_rate_ = std::uniform_real_distribution<double>(0.005, 0.25)(rng_);
    random_settings();
    const Settings at_start = current_settings();
    tallennaasetukset();  // the program reads these at start-up
    alkutila();

    dos::HeadlessHost host(1'600'000'000 + pick(0, 100'000'000));
    host_ = &host;
    host.set_starve_after_ms(24LL * 3600 * 1000);
    host.on_wait([this] { on_wait(); });
    note("start-up, settings " + describe(at_start));
    const bool mouse = pick(0, 1) == 1;
    int status = -3;
    try {
      status = dos::run(
          host, [] { peli(); }, mouse);
    } catch (const dos::HeadlessStarved& e) {
      check(false, e.what());
    }
    ++totals_.runs;
    check(status == 0, "the program ended with status " + std::to_string(status));
    // The settings file must read back as what the program left with.
    const Settings left_with = current_settings();
    alkutila();
    lueasetukset();
    check(current_settings() == left_with, "the settings file reads back as " +
                                               describe(current_settings()) + ", left with " +
                                               describe(left_with));
  }

  // Most runs have pictures (one colour each, over the whole screen), some a story.
  void write_data_files() {
    std::error_code ignored;
    std::filesystem::remove("vilppu.dat", ignored);
    std::filesystem::remove("tarina.dat", ignored);
    if (chance(0.7)) {
      std::string dat;
      for (int picture = 0; picture < 5; ++picture) {
        dat += "320 200\n";
        for (int i = 0; i < 768; ++i) dat.push_back(static_cast<char>(100 + pick(0, 63)));
        dat += 'N';
        dat.push_back(static_cast<char>(pick(0x30, 0x39)));
        dat += "64000 x";
      }
      write_file("vilppu.dat", dat);
    }
    if (chance(0.5)) {
      std::string story;
      for (int line = pick(0, 40); line > 0; --line)
        story += std::string(static_cast<std::size_t>(pick(0, 100)), 'a' + pick(0, 25)) + "\r\n";
      write_file("tarina.dat", story);
    }
  }

  static void write_file(const char* name, const std::string& bytes) {
    std::FILE* f = std::fopen(name, "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }

  std::uint16_t random_key() {
    const int kind = pick(0, 99);
    if (kind < 60)
      return static_cast<std::uint16_t>(*key_globals()[static_cast<std::size_t>(pick(0, 9))]);
    if (kind < 90) return common_keys[static_cast<std::size_t>(pick(0, common_keys.size() - 1))];
    return static_cast<std::uint16_t>(pick(1, 0xFFFF));  // anything, codes below Esc's too
  }

  // Settings within the menu's ranges; most matches short, a few long.
  void random_settings() {
    mmo = pick(1, 2);
    kpeli = pick(0, 1);
    blop = pick(0, 25);
    mox = pick(1, 25);
    voitot = chance(0.1) ? pick(1, 25) : pick(1, 3);
    hypyt = pick(0, 30);
    hypynpituus = pick(0, 50);
    kieli = chance(0.5) ? 10 : 20;
    auto keys = key_globals();
    for (int* k : keys) *k = common_keys[static_cast<std::size_t>(pick(0, common_keys.size() - 1))];
    if (chance(0.3)) {
      // The defaults, and now and then one key bound twice.
      yla1 = 0x4800;
      ala1 = 0x5000;
      vasen1 = 0x4B00;
      oikea1 = 0x4D00;
      hyppy1 = 0x1C0D;
      yla2 = 0x1177;
      ala2 = 0x2D78;
      vasen2 = 0x1E61;
      oikea2 = 0x2064;
      hyppy2 = 0x0F09;
      if (chance(0.5))
        *keys[static_cast<std::size_t>(pick(0, 9))] = *keys[static_cast<std::size_t>(pick(0, 9))];
    }
  }

  void note(std::string where) {
    where_ = std::move(where);
    dog_.beat(&where_);
  }

  std::string context() const {
    std::ostringstream o;
    o << "run seed " << seed_ << " (replay: VILPPU_SOAK_SEED=" << seed_
      << " VILPPU_SOAK_RUNS=1), match " << match_ << ", round " << round_ << ", step "
      << round_steps_ << ", at " << host_->now_ms() << " ms: " << where_;
    return o.str();
  }

  // Takes a plain string: it runs thousands of times a step and must cost nothing.
  void check(bool ok, const char* what) {
    if (ok) return;
    failure_ = context() + ": " + what;
    throw StopRun{};
  }
  void check(bool ok, const std::string& what) { check(ok, what.c_str()); }

  static int keys_waiting() { return dos::detail::machine().keyboard.count; }

  void type(std::uint16_t code) {
    if (code == esc_key) esc_typed_ = true;
    host_->key_after(0, code);
    ++totals_.keys;
  }

  void on_wait() {
    dog_.beat(&where_);
    switch (host_->mode()) {
      case dos::VideoMode::graphics:
        in_match_ = true;
        play();
        return;
      case dos::VideoMode::mode13h:
        // Every wait on a 256-colour screen is a key wait: the title, the winner, the
        // two exit pictures.
        if (keys_waiting() == 0 && host_->script_empty()) {
          note(in_match_ ? "winner screen" : "title or exit picture");
          type(space_key);
        }
        return;
      case dos::VideoMode::text:
        text_screen();
        return;
    }
  }

  void text_screen() {
    const std::string row1 = host_->text_row(1);
    if (row1.find("KEY SETUP") != std::string::npos) {
      note("key setup");
      if (keys_waiting() == 0 && host_->script_empty()) type(chance(0.04) ? esc_key : random_key());
      return;
    }
    const std::size_t title = row1.find("Vilppu vs. Sulo final release");
    if (title == 25) {
      menu();
      return;
    }
    if (menu_visits_ == 0) {
      // Start-up: the missing-picture warning and the story wait for any key.
      note("start-up");
      if (keys_waiting() == 0 && host_->script_empty()) type(space_key);
      return;
    }
  }

  void menu() {
    if (in_match_) {
      // Back from a match, won or left.
      in_match_ = false;
      round_open_ = false;
      ++totals_.matches;
      const bool won = last_vil == voitot || last_sul == voitot;
      check(won || esc_typed_, "a match ended with neither a winner nor Esc");
      ++(won ? totals_.won : totals_.left);
      plan_ready_ = false;
    }
    if (!plan_ready_) {
      plan_ready_ = true;
      ++menu_visits_;
      const bool out_of_time = std::chrono::steady_clock::now() >= deadline_;
      leave_ = out_of_time || match_ >= matches_wanted_;
      if (!leave_ && menu_visits_ > 1) random_settings();
      want_key_setup_ = !leave_ && chance(0.2);
      note(leave_ ? "menu, leaving" : "menu, settings " + describe(current_settings()));
    }
    if (keys_waiting() != 0 || !host_->script_empty()) return;
    if (leave_) {
      type(esc_key);
      return;
    }
    const int target = want_key_setup_ ? key_setup_row : start_row;
    if (kursori != target) {
      type(kursori < target ? down_key : up_key);
      return;
    }
    if (want_key_setup_) {
      want_key_setup_ = false;
      ++totals_.key_setups;
    } else {
      ++match_;
      round_ = 0;
      last_vil = last_sul = 0;
      esc_typed_ = false;
    }
    type(enter_key);
  }

  static bool ring_fresh() { return n == 1 && pn == 2 && x[2] == filler && x2[2] == filler; }
  static bool rings_cleared() { return x[2] == 0 && y[2] == 0 && x2[2] == 0 && y2[2] == 0; }

  void play() {
    if (ring_fresh()) {
      if (!round_open_) {
        round_open_ = true;
        ended_typed_ = false;
        ++round_;
        ++totals_.rounds;
        round_steps_ = 0;
        last_laskur_ = laskur;
        note("round start");
      }
      return;
    }
    if (rings_cleared()) {
      // The round-end message waits for a key.
      round_open_ = false;
      last_vil = vil;
      last_sul = sul;
      if (!ended_typed_ && keys_waiting() == 0) {
        ended_typed_ = true;
        note("round end");
        type(space_key);
      }
      return;
    }
    if (!round_open_ || laskur == last_laskur_) return;
    last_laskur_ = laskur;
    ++round_steps_;
    ++totals_.steps;
    check_step();

    if (round_steps_ > round_step_cap || std::chrono::steady_clock::now() >= deadline_) {
      if (round_steps_ > round_step_cap && !cut_) ++totals_.long_rounds;
      cut_ = true;
      if (keys_waiting() == 0) type(esc_key);
      return;
    }
    cut_ = false;
    if (chance(key_rate_)) {
      const int burst = chance(0.05) ? pick(2, 20) : 1;
      for (int i = 0; i < burst; ++i) type(chance(0.0005) ? esc_key : random_key());
    }
  }

  // What keeps every read and write of a step inside its array.
  void check_step() {
    check(pig >= 150 && pig <= ring_size && (pig - 150) % 200 == 0, "Vilppu's ring bound");
    check(pig2 >= 150 && pig2 <= ring_size && (pig2 - 150) % 200 == 0, "Sulo's ring bound");
    check(n >= 1 && n < pig && pn >= 1 && pn < pig, "Vilppu's head or tail slot");
    check(n2 >= 1 && n2 < pig2 && pn2 >= 1 && pn2 < pig2, "Sulo's head or tail slot");
    check(s1 >= 1 && s1 <= 4 && s2 >= 1 && s2 <= 4, "a direction code");
    check(ii >= 0 && ii < static_cast<int>(sm.size()), "the turn history index");
    for (int code : sm)
      check(code == 0 || code == 12 || code == 13 || code == 21 || code == 24 || code == 31 ||
                code == 34 || code == 42 || code == 43,
            "a turn history entry");
    check(rpp[1] >= 0 && rpp[1] <= 4 && rpp[2] >= 0 && rpp[2] <= 4, "a pending forced turn");
    check(ek >= 50 && ek <= 170 && ep >= 50 && ep <= 170, "a claim disc radius");
    check(vilphyp >= 0 && vilphyp <= hypyt && sulhyp >= 0 && sulhyp <= hypyt, "jumps left");
    check(vil < voitot && sul < voitot, "a score at or past the number of wins during play");
    check(pelikert >= 1 && (pelikert <= 101 || pelikert == 1000), "the step count");
    // Heads leave the field only by a crash, which ends the round within ten steps; a
    // slot never holds anything wilder than that or the filler.
    const int reach = 11 * (hypynpituus + 1);
    auto ring_sane = [reach](const std::array<int, ring_size>& xs,
                             const std::array<int, ring_size>& ys,
                             const std::array<int, ring_size>& under, int bound) {
      auto near = [reach](int c, int size) {
        return c == filler || (c >= -reach && c < size + reach);
      };
      for (std::size_t i = 1; i < static_cast<std::size_t>(bound); ++i)
        if (!near(xs[i], 640) || !near(ys[i], 480) || under[i] < 0 || under[i] > 15) return false;
      return true;
    };
    check(ring_sane(x, y, pv1, pig), "a coordinate or colour in Vilppu's ring");
    check(ring_sane(x2, y2, pv2, pig2), "a coordinate or colour in Sulo's ring");
  }

  std::uint64_t seed_;
  std::mt19937_64 rng_;
  Totals& totals_;
  Watchdog& dog_;
  std::chrono::steady_clock::time_point deadline_;
  dos::HeadlessHost* host_ = nullptr;
  std::string where_;
  std::string failure_;

  int matches_wanted_ = 1;
  double key_rate_ = 0.05;
  int match_ = 0, round_ = 0, menu_visits_ = 0;
  long long round_steps_ = 0;
  int last_laskur_ = -1;
  int last_vil = 0, last_sul = 0;
  bool in_match_ = false, esc_typed_ = false, round_open_ = false, ended_typed_ = false;
  bool plan_ready_ = false, leave_ = false, want_key_setup_ = false, cut_ = false;
};

// Standard output goes to /dev/null while the object lives.
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    saved_ = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      ::dup2(null, 1);
      ::close(null);
    }
  }
  ~QuietStdout() {
    std::fflush(stdout);
    if (saved_ >= 0) {
      ::dup2(saved_, 1);
      ::close(saved_);
    }
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int saved_;
};

class Soak : public ::testing::Test {
 protected:
  void SetUp() override { folder_.emplace(); }
  void TearDown() override { folder_.reset(); }
  std::optional<dos::WorkFolder> folder_;
};

TEST_F(Soak, WholeRunsWithRandomSettingsAndKeys) {
  const long long seconds = env_number("VILPPU_SOAK_SECONDS", 3);
  const long long max_runs = env_number("VILPPU_SOAK_RUNS", -1);
  const auto first_seed = static_cast<std::uint64_t>(env_number("VILPPU_SOAK_SEED", 20260101));
  const auto started = std::chrono::steady_clock::now();
  const auto deadline = started + std::chrono::seconds(seconds);

  Totals totals;
  Watchdog dog(std::chrono::seconds(60));
  std::string failure;
  {
    // The game copies its start-up warnings to standard output; keep them out of the log.
    QuietStdout quiet;
    for (long long i = 0; max_runs < 0 || i < max_runs; ++i) {
      if (i > 0 && std::chrono::steady_clock::now() >= deadline) break;
      failure = SoakRun(first_seed + static_cast<std::uint64_t>(i), totals, dog, deadline).run();
      if (!failure.empty()) break;
    }
  }
  EXPECT_EQ(failure, "");
  const double wall_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf(
      "soak: %lld runs, %lld matches (%lld won, %lld left), %lld rounds (%lld cut), %lld "
      "steps, %lld keys, %lld key setups in %.2f s: %.0f steps/s\n",
      totals.runs, totals.matches, totals.won, totals.left, totals.rounds, totals.long_rounds,
      totals.steps, totals.keys, totals.key_setups, wall_s,
      wall_s > 0 ? static_cast<double>(totals.steps) / wall_s : 0.0);
  EXPECT_GT(totals.runs, 0);
}

}  // namespace
}  // namespace vilppu
