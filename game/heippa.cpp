// The end of a round (message, point, key) and the end of a match (the winner's picture).
#include "game/game.h"
#include "picture/picture.h"
#include "platform/cp437.h"

namespace vilppu {

using namespace dos::literals;

namespace {

void viesti(const char* teksti) {
  dos::outtextxy(300, 200, teksti);
}

// The winner's picture with its own palette, then back to the menu's text mode.
void voittaja(const OmaKuva& kuva) {
  dos::closegraph();
  dos::init256();
  dos::loadpalette(kuva.pal, 0, 256);
  if (eilataus != 100) nayta(kuva);
  nollaus();
  dos::getch();
  dos::tekstimoodi();
  aklui = 1;
}

}  // namespace

void heippa() {
  dos::settextjustify(0, 2);
  dos::setcolor(15);

  if (e == 50 && nok == 50) {
    e = 0;
    nok = 0;
    if (kieli == 10) viesti(u8"Tuplamunaus!"_cp437);
    if (kieli == 20) viesti(u8"Double crash!"_cp437);
  }
  if (e == 11) {
    viesti(kieli == 10 ? u8"Sulo munasi"_cp437 : u8"Sulo crashed"_cp437);
    ++vil;
  }
  if (nok == 12) {
    viesti(kieli == 10 ? u8"Vilppu munasi"_cp437 : u8"Vilppu crashed"_cp437);
    ++sul;
  }

  pv1.fill(0);
  x.fill(0);
  y.fill(0);
  x2.fill(0);
  y2.fill(0);

  dos::getch();
  dos::delay(500);
}

void vilppup() {
  voittaja(vilpvoi);
}

void sulop() {
  voittaja(sulvoi);
}

}  // namespace vilppu
