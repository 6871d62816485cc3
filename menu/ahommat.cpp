// The settings menu that stands before every match: the seven match settings, the
// language, the key setup, the start of a game and the way out of the program. Keys and
// the mouse act through the same change and action steps.
#include <cstdint>
#include <optional>

#include "menu/menu.h"
#include "menu/pohja.h"
#include "platform/cp437.h"

namespace vilppu {

namespace {

constexpr const char* otsikko = "Vilppu vs. Sulo final release";
constexpr const char* tekijat = "(c) The Vilppu vs. Sulo team 2026";

// Code page 437 characters of the picture.
constexpr int varjostus = 0xB2;   // ▓ the background
constexpr int umpi = 0xDB;        // █ the window's shadow
constexpr int vasen_yla = 0xC9;   // ╔
constexpr int oikea_yla = 0xBB;   // ╗
constexpr int vasen_ala = 0xC8;   // ╚
constexpr int oikea_ala = 0xBC;   // ╝
constexpr int vaakaviiva = 0xCD;  // ═
constexpr int pystyviiva = 0xBA;  // ║

constexpr int ikkunan_vasen = 24;  // the frame's columns
constexpr int ikkunan_oikea = 57;
constexpr int ikkunan_yla = 6;

// Menu keys; fixed codes, whatever the steering keys are.
constexpr int alas_nuoli = 0x5000;
constexpr int ylos_nuoli = 0x4800;
constexpr int oikea_nuoli = 0x4D00;
constexpr int vasen_nuoli = 0x4B00;
constexpr int enter = 0x1C0D;

constexpr int viive_pitoon_ms = 95;  // between the steps of a button held over a value
constexpr int viive_alkuun_ms = 950;
constexpr int solu = 8;  // mouse driver units per text cell

constexpr int riveja = 12;
constexpr int ensimmainen_rivi = 7;  // screen row of menu row 1
constexpr int otsake_sarake = 25;
constexpr int arvo_sarake = 47;

struct Otsake {
  const char* suomeksi;
  const char* englanniksi;
  int vari;
};

// Every label starts with three spaces for the marker and covers at least columns
// 25-45, so a change of language leaves nothing of the other language behind.
const Otsake otsakkeet[riveja] = {
    {"   Pelitapa:         ", "   Game mode:         ", 7},
    {"   Pelaajia:         ", "   Players:          ", 7},
    {u8"   Esteiden määrä:   "_cp437, "   Number of blocks:    ", 7},
    {"   Hidastuskerroin:  ", "   Delay:            ", 7},
    {u8"   Voittojen määrä:  "_cp437, "   Number of wins :   ", 7},
    {u8"   Hyppyjen määrä:   "_cp437, "   Number of jumps:   ", 7},
    {"   Hyppyjen pituus:  ", "   Length of jumps:   ", 7},
    {"                     ", "                     ", 7},
    {"   Aloita peli!           ", "   Start the game!    ", 15},
    {"   Language to english    ", "   Language to finnish", 10},
    {u8"   Vaihda näppäimiä       "_cp437, "   Change keys        ", 10},
    {"   Poistu Vilppusta       ", "   Goodbye            ", 10},
};

// What the menu does after a key or a mouse area has acted.
enum class Seuraava { kierros, otsakkeet, kaikki, aloita, poistu };

// The locals of one menu visit. The mouse areas' bounds are 0-based columns.
struct Valikko {
  unsigned char vanhkurs = 0;  // row carrying the marker, 0 when none
  unsigned char poisraj1 = 27;
  unsigned char poisraj2 = 33;
  unsigned char poisraj3 = 41;
  unsigned char poisraj4 = 45;
  // The language entry switched with the left button still down: it acts again only
  // after a release, so that one click is one switch.
  bool kieli_painettu = false;
  // The buttons that the read before the loop found and no mouse area has been tested
  // with yet.
  int tallella = 0;
};

// Where the menu stands, as valikonpaikka() reports it; what the screen shows.
Valikonpaikka paikka;

unsigned char poistumisraja() {
  return kieli == 10 ? 42 : 33;
}

void toistaen(int merkki, int kertaa) {
  for (int i = 0; i < kertaa; ++i) dos::putch(merkki);
}

void piirra_otsakkeet(Valikko& v) {
  re = otsake_sarake;
  dos::textcolor(9);
  dos::textbackground(9);
  dos::window(25, 8, 45, 17);
  dos::clrscr();
  dos::window(1, 1, 80, 25);
  v.vanhkurs = 0;
  hiiripois();
  for (int i = 0; i < riveja; ++i) {
    const Otsake& otsake = otsakkeet[i];
    dos::textcolor(otsake.vari);
    dos::textbackground(9);
    dos::gotoxy(re, ensimmainen_rivi + i);
    dos::cprintf("%s", kieli == 10 ? otsake.suomeksi : otsake.englanniksi);
  }
  hiiripaalle();
  paikka = {true, 0};
}

void taysi_piirto(Valikko& v) {
  v.tallella = 0;  // what the key setup's keys came after is past
  hiiripois();
  boge();
  hiiripaalle();
  piirra_otsakkeet(v);
}

void vaihda_kieli(Valikko& v) {
  kieli = kieli == 10 ? 20 : 10;
  v.poisraj2 = poistumisraja();
}

// A setting steps by one inside its range and wraps round at either end; a value that
// came from outside the range returns into it at its first change.
void askella(int& arvo, int pienin, int suurin, bool lisaa) {
  if (lisaa)
    arvo = arvo < suurin ? arvo + 1 : pienin;
  else
    arvo = arvo > pienin ? arvo - 1 : suurin;
}

// Enter, and the rows that have no value. Enter never changes a value.
Seuraava toiminta(Valikko& v) {
  switch (kursori) {
    case 9:
      if (hnappi == 3) return Seuraava::aloita;
      break;
    case 10:
      vaihda_kieli(v);
      return Seuraava::otsakkeet;
    case 11:
      paikka = {};
      hiiripois();
      keysetup();
      hiiripaalle();
      return Seuraava::kaikki;
    case 12:
      // Vilppu's left and right keys are spared here, so that the arrows of the
      // default keys cannot end the program by accident.
      if (nappi != vasen1 && nappi != oikea1) return Seuraava::poistu;
      break;
    default:
      break;
  }
  kursori = v.vanhkurs;
  return Seuraava::kierros;
}

// The arrows and the value column: hnappi 1 increases, 2 or more decreases.
Seuraava muutos(Valikko& v) {
  const bool lisaa = hnappi < 2;
  switch (kursori) {
    case 1:
      mmo = mmo == 1 ? 2 : 1;
      return Seuraava::kierros;
    case 2:
      kpeli = kpeli == 0 ? 1 : 0;
      return Seuraava::kierros;
    case 3:
      askella(blop, 0, 25, lisaa);
      return Seuraava::kierros;
    case 4:
      askella(mox, 1, 25, lisaa);
      return Seuraava::kierros;
    case 5:
      askella(voitot, 1, 25, lisaa);
      return Seuraava::kierros;
    case 6:
      askella(hypyt, 0, 30, lisaa);
      return Seuraava::kierros;
    case 7:
      askella(hypynpituus, 0, 50, lisaa);
      return Seuraava::kierros;
    default:
      return toiminta(v);
  }
}

Seuraava valikkonappain(Valikko& v) {
  switch (nappi) {
    case alas_nuoli:
      if (++kursori == 13) kursori = 1;
      return Seuraava::kierros;
    case ylos_nuoli:
      if (--kursori == 0) kursori = riveja;
      return Seuraava::kierros;
    case eski:
      return Seuraava::poistu;
    case oikea_nuoli:
      hnappi = 1;
      return muutos(v);
    case vasen_nuoli:
      hnappi = 2;
      return muutos(v);
    case enter:
      hnappi = 3;
      return toiminta(v);
    default:
      return Seuraava::kierros;
  }
}

// Reads the mouse. Every read that finds the left button up ends the language entry's
// press, the read before the loop as well.
void lue_hiiri(Valikko& v) {
  hiirenpaikka();
  if ((hnappi & 1) == 0) v.kieli_painettu = false;
}

// The mouse areas, in the order they are tested; nothing when none of them acts.
std::optional<Seuraava> hiiren_alueet(Valikko& v) {
  const int sarake = hiirix + 1;  // screen column and row
  const int rivi = hiiriy + 1;
  const bool vasen = hnappi == 1;
  auto valilla = [](int arvo, int alku, int loppu) { return arvo >= alku && arvo <= loppu; };

  if (valilla(sarake, 47, 55) && valilla(rivi, 7, 14) && hnappi > 0) {
    laitahiiri(solu * hiirix, solu * hiiriy);
    v.vanhkurs = static_cast<unsigned char>(kursori);
    kursori = rivi - 6;
    hiiriy = kursori;
    dos::delay(viive_pitoon_ms);
    return muutos(v);
  }
  if (rivi == 18 && valilla(hiirix, v.poisraj1, v.poisraj2) && vasen) {
    hnappi = 0;
    return Seuraava::poistu;
  }
  if (rivi == 17 && vasen &&
      ((kieli == 10 && valilla(hiirix, v.poisraj1, 42)) ||
       (kieli == 20 && valilla(hiirix, v.poisraj1, 37)))) {
    hnappi = 0;
    paikka = {};
    hiiripois();
    keysetup();
    hiiripaalle();
    return Seuraava::kaikki;
  }
  if (rivi == 15 && valilla(hiirix, v.poisraj1, v.poisraj3) && vasen) return Seuraava::aloita;
  if (rivi == 16 && valilla(hiirix, v.poisraj1, v.poisraj4) && vasen && !v.kieli_painettu) {
    v.kieli_painettu = true;
    hiirireset();
    hiiripaalle();
    laitahiiri(solu * hiirix, solu * hiiriy);
    vaihda_kieli(v);
    return Seuraava::otsakkeet;
  }
  if (hnappi == 3) {
    hnappi = 0;
    // The reset leaves the pointer hidden; showing it once brings the driver's count
    // back to where the start of a game expects it, so that the pointer is visible
    // again at the next menu visit.
    hiirireset();
    hiiripaalle();
    return Seuraava::aloita;
  }
  return std::nullopt;
}

// One pass of the menu loop: the marker and the values, then polling until a key or a
// mouse area acts.
Seuraava kierros(Valikko& v) {
  hnappi = 0;
  if (v.vanhkurs != 0) {
    dos::textcolor(9);
    dos::textbackground(9);
    dos::gotoxy(otsake_sarake, v.vanhkurs + 6);
    dos::cprintf("   ");
  }
  dos::textcolor(15);
  dos::textbackground(2);
  re = arvo_sarake;
  numerot();
  dos::textcolor(0);
  dos::textbackground(2);
  dos::gotoxy(otsake_sarake, kursori + 6);
  dos::cprintf("==>");
  v.vanhkurs = static_cast<unsigned char>(kursori);
  paikka.merkki = kursori;
  // This read only looks, but the driver reports a click released before a read only
  // once: the buttons it finds are kept for the first test of the mouse areas (after a
  // key that may wait before them), so that such a click still acts, and acts once.
  lue_hiiri(v);
  v.tallella |= hnappi;

  for (;;) {
    nappi = dos::bioskey(1);
    if (static_cast<std::int16_t>(nappi) >= eski) {
      dos::bioskey(0);
      return valikkonappain(v);
    }
    // A code below Esc's (a character typed by its number, say) is no menu key; it is
    // taken out so that it does not hide the keys behind it.
    if (nappi != 0) dos::bioskey(0);
    lue_hiiri(v);
    hnappi |= v.tallella;
    v.tallella = 0;
    if (std::optional<Seuraava> seuraava = hiiren_alueet(v)) return *seuraava;
  }
}

void aloita_peli() {
  paikka = {};
  hiiripois();
  if (mmo == 1) pmoodi = 10;
  if (mmo == 2) pmoodi = 20;
  dos::textbackground(0);
  dos::clrscr();
  dos::textcolor(4);
  if (kieli == 20) {
    dos::gotoxy(28, 12);
    dos::cprintf("And now the game itself.\n");
    dos::gotoxy(29, 13);
    dos::cprintf("Hope you'll enjoy it!");
  } else if (kieli == 10) {
    dos::gotoxy(31, 12);
    dos::cprintf("Ja nyt itse peli.\n");
    dos::gotoxy(26, 13);
    dos::cprintf("%s", u8"Toivottavasti nautit siitä!"_cp437);
  }
  dos::delay(viive_alkuun_ms);
  vilphyp = hypyt;
  sulhyp = hypyt;
}

}  // namespace

void pohjakuva(const char* otsake, int alareuna) {
  // Clearing the whole screen in the bars' colours leaves both red bars in place, so
  // the bottom-right cell is never written and the console never scrolls.
  dos::window(1, 1, 80, 25);
  dos::textcolor(0);
  dos::textbackground(4);
  dos::clrscr();
  dos::gotoxy(26, 1);
  dos::cprintf("%s", otsake);
  dos::gotoxy(25, 25);
  dos::cprintf("%s", tekijat);

  dos::textcolor(9);
  dos::textbackground(7);
  dos::gotoxy(1, 2);
  toistaen(varjostus, 23 * 80);  // rows 2-24; the last one wraps to row 25 unscrolled

  const int sisaleveys = ikkunan_oikea - ikkunan_vasen - 1;
  dos::textbackground(9);
  dos::textcolor(4);
  dos::gotoxy(ikkunan_vasen, ikkunan_yla);
  dos::putch(vasen_yla);
  toistaen(vaakaviiva, sisaleveys);
  dos::putch(oikea_yla);
  for (int rivi = ikkunan_yla + 1; rivi < alareuna; ++rivi) {
    dos::gotoxy(ikkunan_vasen, rivi);
    dos::textcolor(4);
    dos::putch(pystyviiva);
    dos::textcolor(9);
    toistaen(' ', sisaleveys);
    dos::textcolor(4);
    dos::putch(pystyviiva);
  }
  dos::gotoxy(ikkunan_vasen, alareuna);
  dos::putch(vasen_ala);
  toistaen(vaakaviiva, sisaleveys);
  dos::putch(oikea_ala);

  dos::textcolor(0);
  dos::textbackground(4);
  for (int rivi = ikkunan_yla + 1; rivi <= alareuna + 1; ++rivi) {
    dos::gotoxy(ikkunan_oikea + 1, rivi);
    toistaen(umpi, 2);
  }
  dos::gotoxy(ikkunan_vasen + 2, alareuna + 1);
  toistaen(umpi, ikkunan_oikea - ikkunan_vasen - 1);
}

void boge() {
  pohjakuva(otsikko, 19);
}

void numerot() {
  auto luku = [](int arvo) {
    if (arvo < 10)
      dos::cprintf("%d        ", arvo);
    else
      dos::cprintf("%d       ", arvo);
  };
  hiiripois();
  dos::gotoxy(re, 7);
  if (kieli == 10)
    dos::cprintf("%s", mmo == 1 ? "normaali " : "valloitus");
  else
    dos::cprintf("%s", mmo == 1 ? "normal   " : "conquer  ");
  dos::gotoxy(re, 8);
  dos::cprintf("%s", kpeli == 0 ? "1        " : "2        ");
  dos::gotoxy(re, 9);
  if (mmo == 1)
    luku(blop);
  else
    dos::cprintf("-        ");
  dos::gotoxy(re, 10);
  luku(mox);
  dos::gotoxy(re, 11);
  luku(voitot);
  dos::gotoxy(re, 12);
  luku(hypyt);
  dos::gotoxy(re, 13);
  luku(hypynpituus);
  hiiripaalle();
}

Valikonpaikka valikonpaikka() {
  return paikka;
}

bool arvon_kohdalla(int rivi, int x, int y) {
  const int sarake = x / solu + 1;  // screen column and row, as the mouse areas count them
  const int naytonrivi = y / solu + 1;
  return sarake >= arvo_sarake && sarake <= arvo_sarake + 8 &&
         naytonrivi == ensimmainen_rivi + rivi - 1;
}

void ahommat() {
  // However the visit ends (a game, the exit, or the program ended from outside), the
  // menu no longer stands anywhere.
  struct Lopussa {
    ~Lopussa() { paikka = {}; }
  } lopussa;
  paikka = {};
  hiiripaalle();
  laitahiiri(639, 199);
  dos::_setcursortype(0);
  vil = 0;
  sul = 0;
  pmoodi = 10;
  dos::clrscr();
  kursori = 1;

  Valikko v;
  v.poisraj1 = 27;
  v.poisraj2 = poistumisraja();
  v.poisraj3 = 41;
  v.poisraj4 = 45;

  Seuraava seuraava = Seuraava::kaikki;
  for (;;) {
    switch (seuraava) {
      case Seuraava::kaikki:
        taysi_piirto(v);
        break;
      case Seuraava::otsakkeet:
        piirra_otsakkeet(v);
        break;
      case Seuraava::aloita:
        aloita_peli();
        return;
      case Seuraava::poistu:
        paikka = {};
        hiiripois();
        poispelista();
      case Seuraava::kierros:
        break;
    }
    seuraava = kierros(v);
  }
}

}  // namespace vilppu
