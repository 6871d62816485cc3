// The longest chain of re-picks the move check can draw, over every state of the random
// generator: proof that the re-pick loop ends on every field that is not a box.
//
// A re-pick from a blocked direction draws random(3) and takes one of the other three
// directions. On a field with exactly one free way f (the worst case: with more free ways
// every chain ends no later), a chain from generator state s and blocked direction d
// ends after L(f, d, s) draws. random(3) reads bits 16-30 of the 32-bit state, and those
// bits of the generator run through one cycle of all 2^31 states, so walking that cycle
// backwards twice gives L for every state: a chain that never ended would show up as a
// value that stays unknown.
//
//   ai_repick_chains
#include <cstdint>
#include <cstdio>

#include "platform/headless/headless.h"
#include "platform/pc.h"

namespace {

constexpr std::uint32_t kerroin = 1103515245u;
constexpr std::uint32_t lisa = 12345u;
constexpr std::uint32_t maski = 0x7FFFFFFFu;  // the bits that decide every draw

int arvonta(std::uint32_t tila) {
  return static_cast<int>((((tila >> 16) & 0x7FFF) * 3) >> 15);
}

std::uint32_t kaanteinen(std::uint32_t a) {
  std::uint32_t x = a;  // a * a = 1 mod 8 for odd a; each step doubles the correct bits
  for (int i = 0; i < 5; ++i) x *= 2 - a * x;
  return x;
}

}  // namespace

int main() {
  // The replica must draw what the game's generator draws.
  bool sama = true;
  dos::HeadlessHost host;
  dos::run(host, [&] {
    for (std::uint32_t siemen : {0u, 1u, 12345u, 0xFFFFu, 0xDEADBEEFu}) {
      dos::srand(siemen);
      std::uint32_t tila = siemen;
      for (int i = 0; i < 1000; ++i) {
        tila = tila * kerroin + lisa;
        sama &= dos::random(3) == arvonta(tila);
      }
    }
  });
  if (!sama) {
    std::printf("the replica of the generator does not match\n");
    return 1;
  }

  constexpr int muut[5][3] = {{0, 0, 0}, {2, 3, 4}, {1, 3, 4}, {1, 2, 4}, {1, 2, 3}};
  constexpr std::uint32_t tuntematon = 0xFFFFFFFFu;
  const std::uint32_t taakse = kaanteinen(kerroin);

  // pituus[f][d]: draws until f, from the state after the current one, blocked way d.
  std::uint32_t pituus[5][5];
  for (auto& rivi : pituus)
    for (auto& arvo : rivi) arvo = tuntematon;
  std::uint32_t pisin = 0;
  std::uint64_t tuntemattomia = 0;

  // The draw made from state s uses the state after s; walk the successors backwards.
  std::uint32_t seuraava = 0;  // the state the draw reads
  constexpr std::uint64_t kierros = 1ull << 31;
  for (std::uint64_t askel = 0; askel < 2 * kierros; ++askel) {
    const int r = arvonta(seuraava);
    const bool toinen_kierros = askel >= kierros;
    for (int f = 1; f <= 4; ++f) {
      std::uint32_t uusi[5];
      for (int d = 1; d <= 4; ++d) {
        if (d == f) continue;
        const int nd = muut[d][r];
        if (nd == f) {
          uusi[d] = 1;
        } else {
          const std::uint32_t loput = pituus[f][nd];
          uusi[d] = loput == tuntematon ? tuntematon : loput + 1;
        }
      }
      for (int d = 1; d <= 4; ++d) {
        if (d == f) continue;
        pituus[f][d] = uusi[d];
        if (toinen_kierros) {
          if (uusi[d] == tuntematon) {
            ++tuntemattomia;
          } else if (uusi[d] > pisin) {
            pisin = uusi[d];
          }
        }
      }
    }
    seuraava = ((seuraava - lisa) * taakse) & maski;
  }

  std::printf("generator states: 2^31 (bits 0-30), one free way, every blocked start\n");
  std::printf("  chains that never end: %llu\n", static_cast<unsigned long long>(tuntemattomia));
  std::printf("  longest chain of re-picks: %u draws\n", pisin);
  return tuntemattomia == 0 ? 0 : 1;
}
