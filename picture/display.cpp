// Showing a picture record in mode 13h.
#include "picture/picture.h"

namespace vilppu {

namespace {
constexpr std::size_t ruudun_tavut = 320 * 200;  // one mode 13h screen
}

// The screen copy always takes a whole screen's bytes, so a record without a buffer, or
// with a smaller picture than the screen, is left out rather than read past its end.
void nayta(const OmaKuva& kuva) {
  if (!kuva.kuva || kuva.kuva_size < ruudun_tavut) return;
  dos::nayta(kuva.pixels().first(ruudun_tavut));
}

}  // namespace vilppu
