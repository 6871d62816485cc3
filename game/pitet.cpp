// The movement step of both worms: heads forward one pixel, collisions read from the
// colours on the screen, the bonus target, and the tails.
//
// Colours on the play field:
//   0 free, 2 Vilppu's body, 3 obstacle, 4 Sulo's body and walls, 9 and 11 status line,
//   10 Vilppu's ground, 12 Sulo's ground, 15 bonus target. Any other colour is free.
#include "game/game.h"

namespace vilppu {

namespace {

constexpr int vilppu_colour = 2;
constexpr int obstacle_colour = 3;
constexpr int sulo_colour = 4;
constexpr int vilppu_ground = 10;
constexpr int sulo_ground = 12;
constexpr int bonus_colour = 15;

constexpr int ring_growth = 200;         // slots added per bonus
constexpr int ring_growth_limit = 2800;  // no growth once the bound has reached this
constexpr int disc_growth = 20;
constexpr int disc_limit = 150;

// One pixel forward in direction code `suunta`: 1 down, 2 right, 3 left, 4 up.
void askel(int& xk, int& yk, int suunta) {
  switch (suunta) {
    case 1:
      ++yk;
      break;
    case 2:
      ++xk;
      break;
    case 3:
      --xk;
      break;
    case 4:
      --yk;
      break;
    default:
      break;
  }
}

bool ulkona(int xk, int yk) {
  return xk < 0 || xk > 639 || yk < 0 || yk > 479;
}

// The next slot of a ring whose slots in use are 1 .. bound - 1.
int seuraava(int slot, int bound) {
  ++slot;
  return slot >= bound ? 1 : slot;
}

// The claim disc round the eaten target and a longer ring for its eater.
void syo(int vari, int& sade, int& bound) {
  dos::setcolor(vari);
  dos::setfillstyle(1, vari);
  dos::fillellipse(ex, ey, sade, sade);
  if (bound < ring_growth_limit) bound += ring_growth;
  if (sade < disc_limit) sade += disc_growth;
}

}  // namespace

void vilske() {
  syo(vilppu_ground, ek, pig);
}

void sulske() {
  syo(sulo_ground, ep, pig2);
}

void pitet() {
  nok = 0;
  e = 0;

  // Heads. Vilppu is drawn first, so Sulo's read sees Vilppu's new head.
  askel(x[n], y[n], s1);
  int c1 = dos::getpixel(x[n], y[n]);
  dos::putpixel(x[n], y[n], vilppu_colour);

  askel(x2[n2], y2[n2], s2);
  int c2 = dos::getpixel(x2[n2], y2[n2]);
  dos::putpixel(x2[n2], y2[n2], sulo_colour);

  // Sulo's collision; his own ground (12) is safe for him.
  if (c2 == vilppu_ground) e = 11;
  if (c2 == vilppu_colour) e = 11;
  if (c2 == obstacle_colour) e = 11;
  if (c2 == bonus_colour) {
    etark = 1;
    sulske();
  }
  if (c2 == sulo_colour) e = 11;
  if (ulkona(x2[n2], y2[n2])) e = 11;

  // Vilppu's collision; drawn after Sulo's, his disc lands on top.
  if (c1 == sulo_ground) nok = 12;
  if (c1 == vilppu_colour) nok = 12;
  if (c1 == obstacle_colour) nok = 12;
  if (c1 == sulo_colour) nok = 12;
  if (c1 == bonus_colour) {
    etark = 1;
    vilske();
  }
  if (ulkona(x[n], y[n])) nok = 12;

  // An eaten target leaves free ground behind the tail.
  if (c1 == bonus_colour) c1 = 0;
  if (c2 == bonus_colour) c2 = 0;

  if (e == 11 && nok == 12) {
    nok = 50;
    e = 50;
  }
  if (x[n] == x2[n2] && y[n] == y2[n2]) {
    nok = 50;
    e = 50;
  }

  pv2[n2] = c2;
  pv1[n] = c1;

  g = x[n];
  t = y[n];
  j = x2[n2];
  k = y2[n2];

  // Tails put back what lay under them, but only where the cell still shows their
  // worm: whatever has painted over it since stays.
  if (dos::getpixel(x[pn], y[pn]) == vilppu_colour) dos::putpixel(x[pn], y[pn], pv1[pn]);
  if (dos::getpixel(x2[pn2], y2[pn2]) == sulo_colour) dos::putpixel(x2[pn2], y2[pn2], pv2[pn2]);

  pn = seuraava(pn, pig);
  pn2 = seuraava(pn2, pig2);
  n2 = seuraava(n2, pig2);
  n = seuraava(n, pig);

  x[n] = g;
  y[n] = t;
  x2[n2] = j;
  y2[n2] = k;
}

void renkaat_alkuun() {
  x.fill(filler);
  y.fill(filler);
  x2.fill(filler);
  y2.fill(filler);
  pig = pig2 = 150;
  n = n2 = 1;
  pn = pn2 = 2;
}

}  // namespace vilppu
