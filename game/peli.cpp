// The program: start-up, the menu loop (one pass per match), the round loop and the
// step loop; the reset between matches and the emergency exit.
#include "game/ai_strong.h"
#include "game/game.h"
#include "menu/menu.h"
#include "picture/picture.h"
#include "platform/machine.h"
#include "platform/stream.h"

namespace vilppu {

namespace {

constexpr int start_tone_hz = 8000;
constexpr int start_tone_ms = 50;
constexpr int early_pause_s = 2;

enum class Kierros { jatkuu, paattyi, keskeytetty };

void kaynnistys() {
  dos::_setcursortype(0);
  dos::clrscr();
  dos::textcolor(1);

  loader();

  // Leaving by the window's close button or Ctrl+C keeps the settings, as leaving from
  // the menu does. Installed once the settings file has been read, so that a quit
  // during the loading cannot write the defaults over it.
  dos::set_quit_hook([] { tallennaasetukset(); });

  onkohiiri = 0;
  if (hiirireset() == 0) onkohiiri = 1;

  dos::clrscr();
  dos::textcolor(4);
  dos::gotoxy(12, 1);
  dos::cprintf("Vilppu vs. Sulo final release  (c) The Vilppu vs. Sulo team 2026\n\r\n\r");

  alkuteksti();
  laitahiiri(350, 150);
  dos::getch();

  // The title picture; entries 250-255 keep the colours of the mode switch.
  dos::init256();
  dos::loadpalette(sulokuva.pal, 0, 250);
  if (eilataus != 100) {
    nayta(sulokuva);
    hnappi = 0;
    dos::getch();
    // The title's record now takes the last picture of the file, the exit picture.
    vapauta(sulokuva);
    if (tdk) {
      lataa(*tdk, sulokuva);
      tdk->close();
      tdk.reset();
    }
  }
}

// One pass of the step loop; tells whether the round goes on.
Kierros askel() {
  e = 0;
  nok = 0;

  if (pelikert <= 100) ++pelikert;
  if (pelikert >= 100) pelikert = 1000;

  if (voitot > 33) hata();

  nappain();
  if (poisvilppusta == 100) {
    poisvilppusta = 0;
    // The round left as it stood, for the input stream: a recorded match checks it too.
    dos::checkpoint(dos::stream::match_left, vil, sul, tilahash());
    dos::closegraph();
    return Kierros::keskeytetty;
  }

  if (kpeli == 0 && opponent == Opponent::strong) {
    strong_steer(2);
  } else if (kpeli == 0) {
    faithful_steer();
  }

  pitet();

  ++laskur;
  if (laskur == 10) dos::sleep(early_pause_s);

  if (etark == 1) exarv();

  dos::delay(mox);

  // A double crash always ends the round; a single crash only after the first ten steps.
  if (e == 50) return Kierros::paattyi;
  if ((e >= 11 || nok >= 12) && pelikert > 10) return Kierros::paattyi;
  return Kierros::jatkuu;
}

// Rounds until a worm has won the match or the match is left.
void ottelu() {
  for (;;) {
    kierroksen_alku();

    Kierros tila;
    do {
      tila = askel();
    } while (tila == Kierros::jatkuu);
    if (tila == Kierros::keskeytetty) return;

    heippa();
    aklui = 0;
    if (vil == voitot) {
      vilppup();
      aklui = 1;
    } else if (sul == voitot) {
      sulop();
      aklui = 1;
    }
    if (aklui == 1) return;
  }
}

}  // namespace

// The round's set-up: empty field and rings, the arena, start positions, status line and
// start tone.
void kierroksen_alku() {
  dos::cleardevice();
  renkaat_alkuun();

  laskur = 1;
  ep = ek = 50;
  etark = 1;
  if (mox == 0) mox = 5;
  b = 0;
  s1 = s2 = 1;

  // Provisional heads; the start positions replace them.
  x[n] = y[n] = 50;
  x2[n2] = y2[n2] = 100;

  if (pmoodi == 10) {
    while (b <= blop) alku();
  } else if (pmoodi == 20) {
    alku();
  }
  paikat();

  tilarivi();
  dos::sound(start_tone_hz);
  dos::delay(start_tone_ms);
  dos::nosound();

  nls = kuinkauan;
  ii = 1;
  pelikert = 0;
  strong_reset();  // the strong opponent starts every round afresh
}

void peli() {
  // The check at the run's end hashes the same state as a round end's.
  dos::set_state_hash(tilahash);
  kaynnistys();

  for (;;) {
    nollaus();
    aklui = 0;
    dos::tekstimoodi();
    dos::clrscr();
    laitahiiri(340, 150);

    ahommat();

    dos::initgraph(&GraphDriver, &GraphMode, "");
    ottelu();
  }
}

void nollaus() {
  nls = 0;
  kuinkauan = 17;
  pig = pig2 = 0;

  kauem = pasu = 0;
  ex = ey = er = 0;
  p = o = 0;
  x3 = y3 = 0;
  siemen = 0;
  vaara = 0;
  vri.fill(0);
  sm.fill(0);
  r = 0.0;
  val1 = val2 = eta1 = eta2 = 0.0L;
  xaa = yaa = xbb = ybb = 0;

  g = t = j = k = 0;
  zeta = 0;

  pv1.fill(0);

  ii = 0;
  pn = pn2 = n = n2 = 0;
  k1 = k2 = 0;

  ek = ep = 0;
  laskur = 0;
  etark = 0;

  sul = vil = 0;
  s1 = s2 = 0;

  x.fill(0);
  y.fill(0);
  x2.fill(0);
  y2.fill(0);

  b = 0;
  e = 0;
}

void hata() {
  dos::closegraph();
  dos::tekstimoodi();
  nollaus();
  dos::clrscr();
  dos::printf("Unexpected error... please try again");
  vapauta(sulokuva);
  vapauta(ominfo);
  vapauta(sulvoi);
  vapauta(vilpvoi);
  dos::exit(1);
}

}  // namespace vilppu
