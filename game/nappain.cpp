// The players' keys during play, the jumps, and the status line above the field.
#include <cstdio>

#include "game/game.h"

namespace vilppu {

namespace {

constexpr const char* otsikko = "Vilppu vs. Sulo final release";
constexpr int status_bar_colour = 9;
constexpr int status_text_colour = 11;
constexpr int wall_colour = 4;

// A worm's four turns and its jump, all tested on the same key code. A turn to the
// opposite of the current direction is refused; a later test sees the direction an
// earlier one set.
void ohjaa(int koodi, int ylos, int oikealle, int vasemmalle, int alas, int& suunta) {
  if (koodi == ylos && suunta != 1) suunta = 4;
  if (koodi == oikealle && suunta != 3) suunta = 2;
  if (koodi == vasemmalle && suunta != 2) suunta = 3;
  if (koodi == alas && suunta != 4) suunta = 1;
}

void hyppaa(int& xk, int& yk, int suunta) {
  switch (suunta) {
    case 1:
      yk += hypynpituus;
      break;
    case 2:
      xk += hypynpituus;
      break;
    case 3:
      xk -= hypynpituus;
      break;
    case 4:
      yk -= hypynpituus;
      break;
    default:
      break;
  }
}

void kirjoita(int xk, int yk, const char* format, int a, int b, int c) {
  std::snprintf(fast, sizeof fast, format, a, b, c);
  dos::outtextxy(xk, yk, fast);
}

void kirjoita_otsikko(int xk, int yk) {
  std::snprintf(fast, sizeof fast, "%s", otsikko);
  dos::outtextxy(xk, yk, fast);
}

void palkki() {
  dos::setfillstyle(1, status_bar_colour);
  dos::bar(0, 0, 639, 9);
}

}  // namespace

void nappain() {
  // The key at the front of the buffer, left waiting.
  for (int i = 0; i < 10; ++i) zeta = dos::bioskey(1);

  ohjaa(zeta, yla1, oikea1, vasen1, ala1, s1);
  if (zeta == hyppy1 && vilphyp != 0) {
    hyppaa(x[n], y[n], s1);
    --vilphyp;
    putsahypm(1);
  }

  if (zeta == eski) {
    dos::bioskey(0);
    poisvilppusta = 100;
    return;
  }

  if (kpeli == 1) {
    ohjaa(zeta, yla2, oikea2, vasen2, ala2, s2);
    if (zeta == hyppy2 && sulhyp != 0) {
      hyppaa(x2[n2], y2[n2], s2);
      --sulhyp;
      putsahypm(2);
    }
  }

  // Every waiting key is used up in the step that sees it, whether it meant anything
  // or not. That includes the codes below 100 taken as signed 16-bit numbers (a
  // character typed by its number on the keypad, a code with the top bit set): left in
  // the buffer, such a key would hide every key typed after it for the rest of the round.
  if (zeta != 0) dos::bioskey(0);
}

void putsahypm(int kumpi) {
  dos::setcolor(status_text_colour);
  if (kumpi != 1 && kumpi != 2) return;

  palkki();
  kirjoita(10, 2, "Sulo   %d/%d  %d", sul, voitot, sulhyp);
  kirjoita(520, 2, "Vilppu %d/%d  %d", vil, voitot, vilphyp);
  kirjoita_otsikko(200, 1);

  // The border again, wherever a claim disc or a jump into the status line covered it.
  dos::setcolor(wall_colour);
  dos::line(0, 10, 639, 10);
  dos::line(0, 10, 0, 479);
  dos::line(0, 479, 639, 479);
  dos::line(639, 479, 639, 10);
}

void tilarivi() {
  palkki();
  dos::settextjustify(0, 2);
  dos::setcolor(status_text_colour);
  kirjoita(10, 0, "Sulo   %d/%d  %d", sul, voitot, sulhyp);
  kirjoita(520, 2, "Vilppu %d/%d  %d", vil, voitot, vilphyp);
  kirjoita_otsikko(200, 2);
}

}  // namespace vilppu
