// The picture file reader: one run-length-coded picture with its palette, read through
// the DOS text-file layer, and the release of a picture record.
//
// A picture is: width and height in decimal text, one separator byte, 768 palette bytes
// (each value + 100), then pixel items until width x height pixels are stored:
//   "N" c count x   a run of `count` pixels of colour c ("F" as c: the next byte - 100),
//                   the count in decimal text and one byte after it that is skipped;
//   "F" b           one pixel of colour b - 100;
//   Ctrl-Z or end   one pixel of colour 26; reading goes on behind the Ctrl-Z;
//   any other b     one pixel of colour b.
// Carriage returns never reach this code: the text-file layer drops them.
#include <algorithm>
#include <cstddef>
#include <new>

#include "picture/picture.h"

namespace vilppu {

namespace {

constexpr int merkki_n = 0x4E;  // "N": a run
constexpr int merkki_f = 0x46;  // "F": the next byte is a colour + 100
constexpr int ctrl_z = 0x1A;    // reads as end of file; in a pixel stream, colour 26
constexpr int palettipoikkeama = 100;
constexpr std::size_t varatavut = 150;  // spare bytes behind the pixels for a last run

// A byte stored as its value + 100, modulo 256 (so end of file gives 155).
std::uint8_t miinus_sata(int tavu) {
  return static_cast<std::uint8_t>(tavu - palettipoikkeama);
}

// Reads one byte of a pixel stream. End of file and Ctrl-Z both give 0x1A, and the file
// is stepped one byte on, past the Ctrl-Z that the text reading stopped at.
std::uint8_t lue_kuvatavu(dos::TextFile& tahd) {
  apuvari = static_cast<std::int16_t>(tahd.getc());
  auto var = static_cast<std::uint8_t>(apuvari);
  if (apuvari == dos::eof || apuvari == ctrl_z) {
    var = ctrl_z;
    std::int32_t posit = tahd.tell();
    tahd.seek(posit + 1);
  }
  return var;
}

}  // namespace

void epikseli(std::uint16_t xi, std::uint8_t vari, OmaKuva& amizi) {
  if (amizi.kuva && xi < amizi.kuva_size) amizi.kuva[xi] = vari;
  ++kera;
}

std::int16_t lataa(dos::TextFile& tahd, OmaKuva& imizi) {
  std::int16_t mikavirhe = 0;

  // A number that cannot be read leaves the size as it was.
  tahd.scan_int(imizi.xres);
  tahd.scan_int(imizi.yres);
  tahd.getc();  // the separator

  // The product's low 16 bits, as a 16-bit machine computes it: sizes from the file may
  // be negative or far too large, and koko is only ever used as this number.
  imizi.koko = static_cast<std::uint16_t>(static_cast<std::uint32_t>(imizi.xres) *
                                          static_cast<std::uint32_t>(imizi.yres));

  // The spare bytes are added in full width, so that a koko near 65,535 cannot wrap the
  // buffer down to a few bytes.
  imizi.kuva.reset();
  imizi.kuva_size = 0;
  const std::size_t koko_tavuina = std::size_t{imizi.koko} + varatavut;
  try {
    imizi.kuva = std::make_unique<std::uint8_t[]>(koko_tavuina);  // zero-filled
  } catch (const std::bad_alloc&) {
    mikavirhe = 1;
    return mikavirhe;
  }
  imizi.kuva_size = koko_tavuina;

  for (auto& vari : imizi.pal)
    for (auto& osa : vari) osa = miinus_sata(tahd.getc());

  // A run whose count cannot be read (the file ends inside it) repeats the count of
  // this picture's previous run, none before the first.
  kerlas = 0;
  kera = 0;
  while (kera < imizi.koko) {
    std::uint8_t var = lue_kuvatavu(tahd);
    if (var == merkki_n) {
      var = lue_kuvatavu(tahd);
      if (var == merkki_f) var = miinus_sata(tahd.getc());
      tahd.scan_uint(kerlas);
      tahd.getc();  // the byte behind the count
      // The whole run is counted; epikseli keeps what lies past the buffer out of it.
      // kera stops at its top value rather than wrap round to the picture's start.
      for (mon = 0; mon < kerlas && kera != UINT16_MAX; ++mon) epikseli(kera, var, imizi);
    } else {
      if (apuvari == merkki_f) var = miinus_sata(tahd.getc());
      epikseli(kera, var, imizi);
    }
  }
  return mikavirhe;
}

void vapauta(OmaKuva& imizi) {
  imizi.kuva.reset();
  imizi.kuva_size = 0;
  imizi.yres = 0;
  imizi.xres = 0;
  imizi.koko = 0;
  for (auto& vari : imizi.pal) std::fill(std::begin(vari), std::end(vari), std::uint8_t{0});
}

}  // namespace vilppu
