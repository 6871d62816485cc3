// STAND-IN, to be deleted when the real pictures land in picture/: a start-up without a
// picture file (the warning, a key, no pictures) and records that stay empty.
#include "game/game.h"
#include "picture/picture.h"

namespace vilppu {

void loader() {
  GraphDriver = 0;
  GraphMode = 2;
  dos::clrscr();
  dos::printf("WARNING, VILPPU.DAT NOT FOUND!\n");
  dos::printf("STARTING GAME WITHOUT PICTURES...\n");
  dos::printf("PRESS ANY KEY TO CONTINUE");
  dos::getch();
  eilataus = 100;
}

std::int16_t lataa(dos::TextFile&, OmaKuva&) {
  return 0;
}
void vapauta(OmaKuva& imizi) {
  imizi = OmaKuva{};
}
void nayta(const OmaKuva& kuva) {
  dos::nayta(kuva.pixels());
}

}  // namespace vilppu
