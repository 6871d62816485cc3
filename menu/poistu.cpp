// Leaving the game: the settings are saved, the two exit pictures shown, the credits
// screen drawn, the pictures released and the program ended with status 0.
#include <algorithm>

#include "menu/menu.h"
#include "picture/picture.h"
#include "platform/cp437.h"

namespace vilppu {

using namespace dos::literals;

namespace {

constexpr unsigned char reunamerkki = 0xB0;  // the light shade block of the panel's edges

// Writes a text at a column and row in the current colours.
void kohtaan(int sarake, int rivi, const char* teksti) {
  dos::gotoxy(sarake, rivi);
  dos::cprintf("%s", teksti);
}

// One exit picture with its palette; without pictures only the palette is loaded.
void poistumiskuva(const OmaKuva& kuva) {
  dos::loadpalette(kuva.pal, 0, 256);
  if (eilataus != 100) {
    nayta(kuva);
    dos::getch();
  }
}

}  // namespace

void jono(unsigned char paikx, unsigned char paiky, unsigned char merkki, unsigned char maara) {
  char rivi[81];
  const int pituus = std::min<int>(maara, 80);  // a row holds at most 80 characters
  std::fill(rivi, rivi + pituus, static_cast<char>(merkki));
  rivi[pituus] = '\0';
  dos::gotoxy(paikx, paiky);
  dos::cprintf("%s", rivi);
  dos::cprintf("\n");
}

void ruinaus(int kieli) {
  if (kieli == 1) kieli = 10;
  if (kieli == 2) kieli = 20;
  const bool suomi = kieli == 10;
  const bool englanti = kieli == 20;

  // The blue panel over columns 10-70 of rows 1-13, with shaded sides.
  dos::textbackground(1);
  dos::textcolor(7);
  for (unsigned char rivi = 1; rivi <= 13; ++rivi) {
    jono(10, rivi, ' ', 60);
    kohtaan(10, rivi, u8"░"_cp437);
    kohtaan(70, rivi, u8"░"_cp437);
  }
  jono(10, 1, reunamerkki, 60);

  dos::gotoxy(19, 1);
  dos::textcolor(15);
  if (suomi) dos::cprintf("%s", u8" Vilppu vs. Sulo matopelin ovat tehneet: "_cp437);
  if (englanti) kohtaan(23, 1, u8" Who have made this wormy game? "_cp437);

  dos::textcolor(13);
  if (suomi) {
    kohtaan(25, 2, u8"Suunnittelu: Vilppu vs. Sulo -tiimi"_cp437);
    kohtaan(25, 3, u8"Ohjelmointi: Vilppu vs. Sulo -tiimi"_cp437);
    kohtaan(25, 4, u8"Testaus: Vilppu ja Sulo itse"_cp437);
    kohtaan(14, 5, u8"Kuvat piirsi ohjelma: Vilppu vs. Sulo -tiimin picgen"_cp437);
  }
  if (englanti) {
    kohtaan(25, 2, u8"Design: the Vilppu vs. Sulo team"_cp437);
    kohtaan(25, 3, u8"Programming: the Vilppu vs. Sulo team"_cp437);
    kohtaan(25, 4, u8"Testing: Vilppu and Sulo themselves"_cp437);
    kohtaan(14, 5, u8"Pictures drawn by a program: picgen of the same team"_cp437);
  }

  dos::textcolor(11);
  if (suomi) kohtaan(14, 7, u8"Tiimiltä löytyy muitakin pelejä:"_cp437);
  if (englanti) kohtaan(14, 7, u8"The team has made other games too:"_cp437);

  dos::textcolor(12);
  kohtaan(23, 8, u8"Matokisa"_cp437);
  kohtaan(23, 9, u8"Omenamato"_cp437);
  kohtaan(23, 10, u8"Vilppu vs. Sulo"_cp437);

  dos::textcolor(10);
  if (suomi) {
    kohtaan(39, 8, u8"kahden madon kilpa-ajo"_cp437);
    kohtaan(40, 9, u8"mato omenatarhassa"_cp437);
    kohtaan(40, 10, u8"jota taisit juuri pelata"_cp437);
  }
  if (englanti) {
    kohtaan(39, 8, u8"a race of two worms"_cp437);
    kohtaan(40, 9, u8"a worm in an apple orchard"_cp437);
    kohtaan(40, 10, u8"you just played it!"_cp437);
  }

  dos::textcolor(7);
  jono(10, 13, reunamerkki, 60);

  dos::textcolor(14);
  dos::textbackground(3);
  if (suomi) kohtaan(25, 13, u8"  Lue lisää PELIDOKU.TXT:stä  "_cp437);
  if (englanti) kohtaan(25, 13, u8"  Read more from  README.TXT  "_cp437);

  dos::gotoxy(1, 15);
}

void poispelista() {
  tallennaasetukset();

  // The menu runs in text mode, so there is no graphics surface to close here.
  dos::closegraph();

  dos::init256();
  poistumiskuva(ominfo);
  poistumiskuva(sulokuva);  // picture 5 by now

  dos::_setcursortype(2);
  dos::tekstimoodi();
  dos::window(1, 1, 80, 25);
  dos::_setcursortype(2);

  if (kieli == 20) ruinaus(2);
  if (kieli == 10) ruinaus(1);

  vapauta(sulokuva);
  vapauta(ominfo);
  vapauta(sulvoi);
  vapauta(vilpvoi);

  dos::textbackground(0);
  dos::textcolor(15);
  dos::cprintf("%s", "                         (c) The Vilppu vs. Sulo team 2026\n");

  dos::textcolor(7);
  dos::exit(0);
}

}  // namespace vilppu
