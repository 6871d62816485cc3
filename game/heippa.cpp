// The end of a round (message, point, key) and the end of a match (the winner's picture).
#include "game/game.h"
#include "picture/picture.h"
#include "platform/cp437.h"
#include "platform/stream.h"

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

// The round's end in the input stream: its result, the scores and the rings, with the
// screen that shows them, so that a recorded match can be checked when it is played again.
void tarkistus(int tulos) {
  dos::checkpoint(tulos, vil, sul, tilahash());
}

}  // namespace

std::uint64_t tilahash() {
  dos::stream::Hash h;
  for (int arvo : {vil, sul, n, n2, pn, pn2, pig, pig2, vilphyp, sulhyp}) h.add_int(arvo);
  for (const auto* rengas : {&x, &y, &x2, &y2, &pv1, &pv2})
    for (int arvo : *rengas) h.add_int(arvo);
  return h.value;
}

void heippa() {
  dos::settextjustify(0, 2);
  dos::setcolor(15);
  int tulos = dos::stream::double_crash;

  if (e == 50 && nok == 50) {
    e = 0;
    nok = 0;
    if (kieli == 10) viesti(u8"Tuplamunaus!"_cp437);
    if (kieli == 20) viesti(u8"Double crash!"_cp437);
  }
  if (e == 11) {
    viesti(kieli == 10 ? u8"Sulo munasi"_cp437 : u8"Sulo crashed"_cp437);
    ++vil;
    tulos = dos::stream::sulo_crashed;
  }
  if (nok == 12) {
    viesti(kieli == 10 ? u8"Vilppu munasi"_cp437 : u8"Vilppu crashed"_cp437);
    ++sul;
    tulos = tulos == dos::stream::sulo_crashed ? dos::stream::double_crash
                                               : dos::stream::vilppu_crashed;
  }
  tarkistus(tulos);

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
