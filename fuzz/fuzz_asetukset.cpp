// The settings-file reader on any bytes: it must not read out of bounds, must leave every
// steering key at a code a key can have, and what it read must come back unchanged
// through the writer and the reader again.
#include <array>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_folder.h"
#include "game/globals.h"
#include "menu/menu.h"

namespace {

struct Luettu {
  std::array<int, 8> asetukset;
  std::array<int, 10> nappaimet;
};

Luettu nykyiset() {
  using namespace vilppu;
  return {{mox, voitot, blop, hypynpituus, hypyt, kpeli, mmo, kieli},
          {yla1, ala1, vasen1, oikea1, hyppy1, yla2, ala2, vasen2, oikea2, hyppy2}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vilppu_fuzz::enter_work_folder();
  vilppu_fuzz::write_input("vilppu.cfg", data, size);

  vilppu::alkutila();
  vilppu::lueasetukset();
  const Luettu ensin = nykyiset();
  for (int koodi : ensin.nappaimet) {
    VILPPU_FUZZ_CHECK(koodi >= vilppu::eski && koodi <= 0x7FFF);
  }
  for (int asetus : ensin.asetukset) {
    VILPPU_FUZZ_CHECK(asetus >= -32768 && asetus <= 32767);
  }

  // Written and read again. A setting that read as -1 (the file ended before it) is
  // written as its low byte, 255; everything else must survive exactly.
  vilppu::tallennaasetukset();
  vilppu::alkutila();
  vilppu::lueasetukset();
  const Luettu sitten = nykyiset();
  for (std::size_t i = 0; i < ensin.asetukset.size(); ++i) {
    const int odotettu = ensin.asetukset[i] == -1 ? 255 : ensin.asetukset[i];
    VILPPU_FUZZ_CHECK(sitten.asetukset[i] == odotettu);
  }
  VILPPU_FUZZ_CHECK(sitten.nappaimet == ensin.nappaimet);
  return 0;
}
