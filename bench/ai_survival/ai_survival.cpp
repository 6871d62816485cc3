// How long the computer keeps Sulo alive on a field of its own, and what ends its rounds.
//
// Every round is set up as the game sets one up (border, obstacles, start positions,
// status line) and then runs the one-player step loop without the keyboard: target
// distance, steering, loop breaking, the movement step, the early pause, the bonus target
// and the step delay, all on the headless host's virtual clock. Vilppu is kept off the
// field: before every step his head is parked far outside the screen, so he never draws,
// Sulo is always the worm nearer to the target, and Vilppu's own crash is ignored. A round
// ends when Sulo crashes after the first ten steps, or after --steps steps.
//
// So the figures describe a Sulo alone on the field who chases every target, which in a
// real match he does only while he is the nearer worm. --chase 0 measures the other end:
// a Sulo who never chases (the target distance always puts Vilppu nearer), who meets a
// target only by chance.
//
// The cause of an end is read from what Sulo's head met: the field border, an obstacle
// (its fill, or an outline that is not the border), Sulo's own body (a cell of his ring
// before the step, when the ring holds only his body; after the step its head slot and
// the slot before it both hold the new head), a head that left the screen (by a jump
// whose landing spot lay off the surface, or by walking off it, where the move check
// reads the outside as free ground), or a box: all four neighbours closed at the start of
// the step and no jump out of it.
//
//   ai_survival [--rounds N] [--seed S] [--steps M] [--blocks B] [--rounds-per-match K]
//               [--chase 0|1]
//
// --seed is the wall-clock second the virtual clock starts at; every decision and every
// start position is seeded from that clock. Without --blocks both the default field (2
// blocks) and the 25-block field are measured. --rounds-per-match 1 (the default) starts
// a new match for every round, as with the default of one win per match: the jumps are
// full again and the obstacle seed chain starts from 0. A larger K plays K rounds per
// match, with the jumps shared over the match and the obstacles running on the chain.
#include <algorithm>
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

namespace {

using namespace vilppu;

enum class Loppu { seina, este, oma_ruumis, laatikko, hyppy_ulos, ulos, muu, selvisi, maara };
constexpr const char* loppujen_nimet[] = {
    "wall (field border)",   "obstacle (fill or outline)", "own body", "boxed in",
    "jumped off the screen", "walked off the screen",      "other",    "survived to the step cap"};

struct Tulos {
  long askeleet;
  Loppu loppu;
  int hypyt;  // jumps made in the round
};

struct Asetukset {
  int kierrokset = 1000;
  std::int64_t siemen = 1'700'000'000;
  long askeleet = 100'000;
  int esteet = -1;  // -1: both fields
  int kierroksia_ottelussa = 1;
  bool jahtaa = true;  // Sulo goes for every target; false: for none
};

constexpr int vilppu_pois = -2000;  // far outside the screen, but well inside 16 bits
constexpr int dx[5] = {0, 0, 1, -1, 0};
constexpr int dy[5] = {0, 1, 0, 0, -1};

void ottelun_alku() {
  nollaus();
  aklui = 0;
  vil = sul = 0;
  pmoodi = 10;
  vilphyp = sulhyp = hypyt;
}

bool suljettu(int vari) {
  return vari >= 1 && vari <= 11;
}

bool laatikossa(int hx, int hy) {
  return suljettu(dos::getpixel(hx, hy + 1)) && suljettu(dos::getpixel(hx, hy - 1)) &&
         suljettu(dos::getpixel(hx + 1, hy)) && suljettu(dos::getpixel(hx - 1, hy));
}

// Called before the step: every slot of the ring is then a cell of Sulo's body (or the
// filler, which lies off the screen), and the cell ahead is never the head itself.
bool rungossa(int hx, int hy) {
  for (int i = 1; i < pig2 && i < ring_size; ++i) {
    if (x2[i] == hx && y2[i] == hy) return true;
  }
  return false;
}

Loppu syy(int hx, int hy, int vari, bool laatikko, bool hyppasi, bool ruumis) {
  if (laatikko && !hyppasi) return Loppu::laatikko;
  if (hx < 0 || hx > 639 || hy < 0 || hy > 479) return hyppasi ? Loppu::hyppy_ulos : Loppu::ulos;
  if (vari == 3) return Loppu::este;
  if (vari == 4) {
    if (hx == 0 || hx == 639 || hy == 10 || hy == 479) return Loppu::seina;
    if (ruumis) return Loppu::oma_ruumis;
    return Loppu::este;
  }
  return Loppu::muu;
}

Tulos kierros(long max_askeleet, bool jahtaa) {
  kierroksen_alku();
  const int hyppyja_alussa = sulhyp;
  for (long askel = 1; askel <= max_askeleet; ++askel) {
    e = 0;
    nok = 0;
    if (pelikert <= 100) ++pelikert;
    if (pelikert >= 100) pelikert = 1000;

    x[n] = y[n] = vilppu_pois;
    const int hx0 = x2[n2], hy0 = y2[n2];
    const bool laatikko = laatikossa(hx0, hy0);

    looa();
    if (!jahtaa) kauem = 10;
    k1 = s2;
    tietsikka();
    k2 = s2;
    if (k1 != k2) seuranta();

    const bool hyppasi = x2[n2] != hx0 || y2[n2] != hy0;
    const int hx = x2[n2] + dx[s2], hy = y2[n2] + dy[s2];
    const int vari = dos::getpixel(hx, hy);
    const bool ruumis = vari == 4 && rungossa(hx, hy);

    pitet();
    ++laskur;
    if (laskur == 10) dos::sleep(2);
    if (etark == 1) exarv();
    dos::delay(mox);

    const bool sulo_kaatui = e == 11 || e == 50;
    if (sulo_kaatui && pelikert > 10) {
      return {askel, syy(hx, hy, vari, laatikko, hyppasi, ruumis), hyppyja_alussa - sulhyp};
    }
  }
  return {max_askeleet, Loppu::selvisi, hyppyja_alussa - sulhyp};
}

long sija(const std::vector<long>& jarjestetty, double osuus) {
  // Nearest rank.
  const auto n_arvoja = static_cast<double>(jarjestetty.size());
  long i = static_cast<long>(osuus * n_arvoja + 0.999999) - 1;
  i = std::clamp(i, 0L, static_cast<long>(jarjestetty.size()) - 1);
  return jarjestetty[static_cast<std::size_t>(i)];
}

void mittaa(const Asetukset& a, int esteita) {
  std::vector<Tulos> tulokset;
  tulokset.reserve(static_cast<std::size_t>(a.kierrokset));
  const auto alku_aika = std::chrono::steady_clock::now();
  long yhteensa = 0;

  dos::HeadlessHost host(a.siemen);
  host.set_starve_after_ms(INT64_MAX / 2'000'000);
  dos::run(host, [&] {
    alkutila();
    kpeli = 0;
    mox = 10;
    blop = esteita;
    hypyt = 10;
    hypynpituus = 25;
    mmo = 1;
    int ajuri = 0, moodi = 2;
    dos::initgraph(&ajuri, &moodi, "");
    for (int i = 0; i < a.kierrokset; ++i) {
      if (i % a.kierroksia_ottelussa == 0) ottelun_alku();
      tulokset.push_back(kierros(a.askeleet, a.jahtaa));
      yhteensa += tulokset.back().askeleet;
    }
  });
  const double sekunnit =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - alku_aika).count();

  std::vector<long> askeleet;
  long laskuri[static_cast<int>(Loppu::maara)] = {};
  long hypyt_yht = 0;
  for (const Tulos& t : tulokset) {
    askeleet.push_back(t.askeleet);
    ++laskuri[static_cast<int>(t.loppu)];
    hypyt_yht += t.hypyt;
  }
  std::sort(askeleet.begin(), askeleet.end());
  const double kierroksia = static_cast<double>(tulokset.size());

  std::printf(
      "blocks %d, %d rounds, %d round(s) per match, step cap %ld, clock from %lld\n"
      "  Sulo alone on the field, %s\n",
      esteita, a.kierrokset, a.kierroksia_ottelussa, a.askeleet, static_cast<long long>(a.siemen),
      a.jahtaa ? "chasing every target" : "never chasing a target");
  std::printf(
      "  steps survived: median %ld, 10th percentile %ld, 90th percentile %ld, "
      "mean %.0f, min %ld, max %ld\n",
      sija(askeleet, 0.5), sija(askeleet, 0.1), sija(askeleet, 0.9),
      static_cast<double>(yhteensa) / kierroksia, askeleet.front(), askeleet.back());
  std::printf("  jumps made per round: %.2f\n", static_cast<double>(hypyt_yht) / kierroksia);
  std::printf("  rounds ended by:\n");
  for (int i = 0; i < static_cast<int>(Loppu::maara); ++i) {
    std::printf("    %-26s %6ld  %5.1f%%\n", loppujen_nimet[i], laskuri[i],
                100.0 * static_cast<double>(laskuri[i]) / kierroksia);
  }
  std::printf("  %ld steps in %.1f s of real time (%.2f us per step)\n\n", yhteensa, sekunnit,
              1e6 * sekunnit / static_cast<double>(std::max(yhteensa, 1L)));
}

bool luku(const char* teksti, long long& arvo) {
  char* loppu = nullptr;
  arvo = std::strtoll(teksti, &loppu, 10);
  return loppu != teksti && *loppu == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  Asetukset a;
  // Options come in pairs: a name and its number.
  for (int i = 1; i < argc; i += 2) {
    long long arvo = 0;
    const bool loytyi = i + 1 < argc && luku(argv[i + 1], arvo);
    const std::string nimi = argv[i];
    if (!loytyi) {
      std::fprintf(stderr,
                   "usage: %s [--rounds N] [--seed S] [--steps M] [--blocks B] "
                   "[--rounds-per-match K] [--chase 0|1]\n",
                   argv[0]);
      return 2;
    }
    if (nimi == "--rounds" && arvo > 0) {
      a.kierrokset = static_cast<int>(arvo);
    } else if (nimi == "--seed") {
      a.siemen = arvo;
    } else if (nimi == "--steps" && arvo > 0) {
      a.askeleet = static_cast<long>(arvo);
    } else if (nimi == "--blocks" && arvo >= 0 && arvo <= 25) {
      a.esteet = static_cast<int>(arvo);
    } else if (nimi == "--rounds-per-match" && arvo > 0) {
      a.kierroksia_ottelussa = static_cast<int>(arvo);
    } else if (nimi == "--chase" && (arvo == 0 || arvo == 1)) {
      a.jahtaa = arvo == 1;
    } else {
      std::fprintf(stderr, "%s: bad option %s %s\n", argv[0], argv[i], argv[i + 1]);
      return 2;
    }
  }
  if (a.esteet >= 0) {
    mittaa(a, a.esteet);
  } else {
    mittaa(a, 2);
    mittaa(a, 25);
  }
  return 0;
}
