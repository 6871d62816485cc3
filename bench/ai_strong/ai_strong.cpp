// How the strong computer opponent fares, round after round on the headless host's
// virtual clock.
//
//   ai_strong match    [--rounds N] [--seed S] [--conquer 0|1] [--steps M] [--blocks B]
//   ai_strong self     [same options]
//   ai_strong survival [--rounds N] [--seed S] [--steps M] [--blocks B]
//
// match: the strong opponent steers Vilppu, the game's own (faithful) opponent steers Sulo
// (it is written for Sulo alone). self: the strong opponent steers both worms. Every round
// is a match of its own at the default settings (one win, 2 blocks, jumps 10 of length 25,
// delay 10 ms; --conquer 1 for conquer mode), set up as the game sets one up, and runs the
// step loop with the computer in place of the keyboard: Vilppu's decision where the keys
// are read, then Sulo's, the movement step, the early pause, the bonus target and the
// delay. A round ends as in the game, or undecided after --steps steps (200,000).
//
// survival: the strong opponent steers Sulo alone on the field (Vilppu's head is parked
// far off the screen before every step, as bench/ai_survival does for the faithful one),
// with 25 blocks unless --blocks says otherwise, until it crashes after the first ten
// steps or reaches --steps steps (100,000).
//
// A round is "decided by a jump" when its winner made a jump in it (it would have been
// boxed in otherwise), or when the loser crashed in the step of one of its own jumps.
#include "game/ai_strong.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/game.h"
#include "platform/headless/headless.h"
#include "platform/pc.h"
#include "platform/png.h"

namespace {

using namespace vilppu;

enum class Mode { match, self, survival };

struct Options {
  Mode mode = Mode::match;
  int rounds = 1000;
  std::int64_t seed = 1'700'000'000;
  bool conquer = false;
  long steps = -1;
  int blocks = -1;
  bool show_losses = false;
};

enum class Result { vilppu_won, sulo_won, double_crash, undecided };

struct Round {
  Result result;
  long steps;
  int vilppu_jumps, sulo_jumps;
  bool crash_on_jump;  // the loser crashed in the step of its own jump
};

constexpr int parked = -2000;

void new_match(bool conquer) {
  nollaus();
  aklui = 0;
  vil = sul = 0;
  pmoodi = conquer ? 20 : 10;
  vilphyp = sulhyp = hypyt;
}

std::vector<std::uint8_t> before(640 * 480);

Round play_round(const Options& o) {
  kierroksen_alku();
  const int vilppu_at_start = vilphyp, sulo_at_start = sulhyp;
  for (long step = 1; step <= o.steps; ++step) {
    e = 0;
    nok = 0;
    if (pelikert <= 100) ++pelikert;
    if (pelikert >= 100) pelikert = 1000;
    const int vj = vilphyp, sj = sulhyp;
    if (o.show_losses) std::memcpy(before.data(), dos::detail::surface.pixels, before.size());
    const int old_ex = ex, old_ey = ey, old_vx = x[n], old_vy = y[n], old_sx = x2[n2],
              old_sy = y2[n2];
    if (o.mode == Mode::survival) {
      x[n] = y[n] = parked;
      strong_steer(2);
    } else {
      strong_steer(1);
      if (o.mode == Mode::self) {
        strong_steer(2);
      } else {
        faithful_steer();
      }
    }
    pitet();
    ++laskur;
    if (laskur == 10) dos::sleep(2);
    if (etark == 1) exarv();
    dos::delay(mox);

    if (o.show_losses && (nok == 12 || nok == 50) && pelikert > 10 && o.mode == Mode::match) {
      std::fprintf(stderr,
                   "loss at step %ld: Vilppu head (%d,%d) dir %d on colour %d, Sulo (%d,%d), "
                   "target was (%d,%d) disc %d, jumps %d/%d; before the step V (%d,%d) S (%d,%d)\n",
                   step, x[n], y[n], s1, pv1[n == 1 ? pig - 1 : n - 1], x2[n2], y2[n2], old_ex,
                   old_ey, ep, vilphyp, sulhyp, old_vx, old_vy, old_sx, old_sy);
      static int shot = 0;
      static const std::array<std::uint8_t, 3> ega[16] = {
          {{0, 0, 0}},     {{0, 0, 170}},    {{0, 170, 0}},    {{0, 170, 170}},
          {{170, 0, 0}},   {{170, 0, 170}},  {{170, 85, 0}},   {{170, 170, 170}},
          {{85, 85, 85}},  {{85, 85, 255}},  {{85, 255, 85}},  {{85, 255, 255}},
          {{255, 85, 85}}, {{255, 85, 255}}, {{255, 255, 85}}, {{255, 255, 255}}};
      dos::png::write_file("/tmp/ai-loss-" + std::to_string(shot++) + ".png",
                           dos::png::encode_indexed(640, 480, before, ega));
    }
    const bool sulo_down = e == 11 || e == 50;
    const bool vilppu_down = (nok == 12 || nok == 50) && o.mode != Mode::survival;
    Round r{Result::undecided, step, vilppu_at_start - vilphyp, sulo_at_start - sulhyp, false};
    if (e == 50 && o.mode != Mode::survival) {
      r.result = Result::double_crash;
      return r;
    }
    if ((sulo_down || vilppu_down) && pelikert > 10) {
      r.result = sulo_down ? Result::vilppu_won : Result::sulo_won;
      r.crash_on_jump = sulo_down ? sulhyp != sj : vilphyp != vj;
      return r;
    }
  }
  return {Result::undecided, o.steps, vilppu_at_start - vilphyp, sulo_at_start - sulhyp, false};
}

long rank(std::vector<long> v, double share) {
  std::sort(v.begin(), v.end());
  long i = static_cast<long>(share * static_cast<double>(v.size()) + 0.999999) - 1;
  i = std::clamp(i, 0L, static_cast<long>(v.size()) - 1);
  return v[static_cast<std::size_t>(i)];
}

double percent(long part, long whole) {
  return whole > 0 ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

void measure(const Options& o) {
  std::vector<Round> rounds;
  rounds.reserve(static_cast<std::size_t>(o.rounds));
  const auto started = std::chrono::steady_clock::now();
  dos::HeadlessHost host(o.seed);
  host.set_starve_after_ms(INT64_MAX / 2'000'000);
  dos::run(host, [&] {
    alkutila();
    strong_reset();
    kpeli = 0;
    blop = o.blocks;
    int driver = 0, mode = 2;
    dos::initgraph(&driver, &mode, "");
    for (int i = 0; i < o.rounds; ++i) {
      new_match(o.conquer);
      rounds.push_back(play_round(o));
    }
  });
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  long total_steps = 0, won_v = 0, won_s = 0, doubles = 0, undecided = 0, by_jump = 0;
  long winner_jumped = 0, loser_jump_crash = 0;
  std::vector<long> lengths;
  for (const Round& r : rounds) {
    total_steps += r.steps;
    lengths.push_back(r.steps);
    switch (r.result) {
      case Result::vilppu_won:
        ++won_v;
        break;
      case Result::sulo_won:
        ++won_s;
        break;
      case Result::double_crash:
        ++doubles;
        break;
      case Result::undecided:
        ++undecided;
        break;
    }
    const bool decided = r.result == Result::vilppu_won || r.result == Result::sulo_won;
    if (!decided) continue;
    const int winner_jumps = r.result == Result::vilppu_won ? r.vilppu_jumps : r.sulo_jumps;
    if (winner_jumps > 0) ++winner_jumped;
    if (r.crash_on_jump) ++loser_jump_crash;
    if (winner_jumps > 0 || r.crash_on_jump) ++by_jump;
  }
  const long n_rounds = static_cast<long>(rounds.size());
  const long decided = won_v + won_s;
  const char* mode_name = o.mode == Mode::match  ? "strong (Vilppu) against faithful (Sulo)"
                          : o.mode == Mode::self ? "strong against strong"
                                                 : "strong (Sulo) alone on the field";
  std::printf("%s, %s mode, %d blocks, %ld rounds, step cap %ld, clock from %lld\n", mode_name,
              o.conquer ? "conquer" : "obstacle", o.blocks, n_rounds, o.steps,
              static_cast<long long>(o.seed));
  if (o.mode == Mode::survival) {
    const long capped = undecided;  // Sulo alive at the cap
    std::printf("  reached the step cap: %ld of %ld (%.1f%%)\n", capped, n_rounds,
                percent(capped, n_rounds));
    std::printf("  steps survived: median %ld, 10th percentile %ld, min %ld\n", rank(lengths, 0.5),
                rank(lengths, 0.1), rank(lengths, 0.0));
    long jumps = 0;
    for (const Round& r : rounds) jumps += r.sulo_jumps;
    std::printf("  jumps made per round: %.2f\n",
                static_cast<double>(jumps) / static_cast<double>(n_rounds));
  } else {
    std::printf("  Vilppu won %ld, Sulo won %ld, double crash %ld, undecided %ld\n", won_v, won_s,
                doubles, undecided);
    std::printf("  Vilppu won %.1f%% of the rounds with a winner\n", percent(won_v, decided));
    std::printf(
        "  decided by a jump: %ld of %ld (%.1f%%): the winner jumped in %ld, the loser crashed "
        "landing in %ld\n",
        by_jump, decided, percent(by_jump, decided), winner_jumped, loser_jump_crash);
    std::printf("  round length: median %ld steps, 90th percentile %ld\n", rank(lengths, 0.5),
                rank(lengths, 0.9));
  }
  std::printf("  %ld steps in %.1f s of real time (%.2f us per step)\n\n", total_steps, seconds,
              1e6 * seconds / static_cast<double>(std::max(total_steps, 1L)));
}

bool number(const char* text, long long& value) {
  char* end = nullptr;
  value = std::strtoll(text, &end, 10);
  return end != text && *end == '\0';
}

int usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s match|self|survival [--rounds N] [--seed S] [--conquer 0|1] "
               "[--steps M] [--blocks B]\n",
               program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (argc < 2) return usage(argv[0]);
  const std::string mode = argv[1];
  if (mode == "match") {
    o.mode = Mode::match;
  } else if (mode == "self") {
    o.mode = Mode::self;
  } else if (mode == "survival") {
    o.mode = Mode::survival;
  } else {
    return usage(argv[0]);
  }
  for (int i = 2; i < argc; i += 2) {
    long long v = 0;
    if (i + 1 >= argc || !number(argv[i + 1], v)) return usage(argv[0]);
    const std::string name = argv[i];
    if (name == "--rounds" && v > 0) {
      o.rounds = static_cast<int>(v);
    } else if (name == "--seed") {
      o.seed = v;
    } else if (name == "--conquer" && (v == 0 || v == 1)) {
      o.conquer = v == 1;
    } else if (name == "--steps" && v > 0) {
      o.steps = static_cast<long>(v);
    } else if (name == "--show-losses" && (v == 0 || v == 1)) {
      o.show_losses = v == 1;
    } else if (name == "--blocks" && v >= 0 && v <= 25) {
      o.blocks = static_cast<int>(v);
    } else {
      return usage(argv[0]);
    }
  }
  if (o.steps < 0) o.steps = o.mode == Mode::survival ? 100'000 : 200'000;
  if (o.blocks < 0) o.blocks = o.mode == Mode::survival ? 25 : 2;
  measure(o);
  return 0;
}
