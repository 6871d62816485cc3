// STAND-IN, to be deleted when the real menu lands in menu/: the least of the menu that
// lets the match loop run. Enter starts a game with the current settings, Esc ends the
// program; every other key is ignored. No settings file is written.
#include "game/game.h"
#include "menu/menu.h"

namespace vilppu {

void ahommat() {
  vil = 0;
  sul = 0;
  pmoodi = 10;
  for (;;) {
    int koodi = dos::bioskey(0);
    if (koodi == eski) dos::exit(0);
    if (koodi == 0x1C0D) break;
  }
  if (mmo == 2) pmoodi = 20;
  vilphyp = hypyt;
  sulhyp = hypyt;
}

int hiirireset() {
  return 1;
}
void laitahiiri(int, int) {}
void alkuteksti() {}
void tallennaasetukset() {}

}  // namespace vilppu
