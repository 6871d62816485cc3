// The computer opponent's view of the race for the bonus target, and its memory of its
// own turns, with which it notices that it is running in circles and breaks out.
#include <cstdint>

#include "game/game.h"
#include "platform/pc.h"

namespace vilppu {

namespace {

// City-block distance from a head to the target, summed in the game's 16-bit integers.
long double etaisyys(int hx, int hy) {
  const auto erotus = [](int a, int b) {
    return static_cast<std::int16_t>(a >= b ? a - b : b - a);
  };
  return static_cast<std::int16_t>(erotus(ex, hx) + erotus(ey, hy));
}

// Turn code of a right-angle turn from k1 to k2, 0 for a reversal (or no turn at all).
int kaannos(int mista, int mihin) {
  const bool pysty_mista = mista == 1 || mista == 4;
  const bool vaaka_mista = mista == 2 || mista == 3;
  const bool pysty_mihin = mihin == 1 || mihin == 4;
  const bool vaaka_mihin = mihin == 2 || mihin == 3;
  if ((pysty_mista && vaaka_mihin) || (vaaka_mista && pysty_mihin)) return 10 * mista + mihin;
  return 0;
}

// Four turns that close a circle, in the order of the history, with the way out.
struct Kehakuvio {
  int koodit[4];
  int pako;
};
constexpr Kehakuvio kuviot[8] = {
    {{13, 34, 42, 21}, 4}, {{21, 13, 34, 42}, 3}, {{42, 21, 13, 34}, 1}, {{34, 42, 21, 13}, 2},
    {{43, 31, 12, 24}, 1}, {{24, 43, 31, 12}, 1}, {{12, 24, 43, 31}, 1}, {{31, 12, 24, 43}, 1},
};
constexpr int kuvio_alas_tilarivilta = 2;  // index of the pattern whose way out is tested

}  // namespace

void looa() {
  xaa = x[n];
  yaa = y[n];
  xbb = x2[n2];
  ybb = y2[n2];
  val1 = etaisyys(xaa, yaa);
  val2 = etaisyys(xbb, ybb);
  eta1 = val1;
  eta2 = val2;
  // A tie counts against Sulo: it goes for the target only when strictly nearer.
  kauem = eta2 < eta1 ? 0 : 10;
}

void seuranta() {
  constexpr int koko = static_cast<int>(sm.size());
  if (ii >= 90) {
    sm.fill(0);
    ii = 1;
  }
  const int koodi = kaannos(k1, k2);
  if (koodi != 0 && ii >= 0 && ii < koko) sm[ii] = koodi;
  ii = ii + 1;

  // The three newest turns and the entry the next turn goes to, which still holds what an
  // earlier round left there.
  if (ii - 3 < 0 || ii >= koko) return;
  for (int i = 0; i < 8; ++i) {
    const Kehakuvio& kuvio = kuviot[i];
    if (sm[ii - 3] != kuvio.koodit[0] || sm[ii - 2] != kuvio.koodit[1] ||
        sm[ii - 1] != kuvio.koodit[2] || sm[ii] != kuvio.koodit[3]) {
      continue;
    }
    if (i == kuvio_alas_tilarivilta) {
      // Down only while the status line shows above the head's column.
      const int rivi = y2[n2] == 4 ? 0 : 1;
      if (dos::getpixel(x2[n2], rivi) != 0) pasu = kuvio.pako;
    } else {
      pasu = kuvio.pako;
    }
    paatos(3);
    return;
  }
}

}  // namespace vilppu
