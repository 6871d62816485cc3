// The key setup: the players choose their ten steering and jump keys, Vilppu's five
// first, then Sulo's. Esc ends it at once; the keys asked before it take effect.
#include <array>
#include <cstdint>

#include "menu/menu.h"
#include "menu/pohja.h"
#include "platform/cp437.h"

namespace vilppu {

namespace {

constexpr int vilppun_vari = 10;  // light green
constexpr int sulon_vari = 12;    // light red
constexpr int nimen_vari = 7;     // a name not being asked
constexpr int nappaimia = 5;      // keys per worm

void tayta_nimet() {
  tekstit[1] = "UP";
  tekstit[2] = "DOWN";
  tekstit[3] = "LEFT";
  tekstit[4] = "RIGHT";
  tekstit[5] = "JUMP";
  tekstit2[1] = u8"YLÖS"_cp437;
  tekstit2[2] = "ALAS";
  tekstit2[3] = "VASEN";
  tekstit2[4] = "OIKEA";
  tekstit2[5] = "HYPPY";
}

// The new keys into the key globals, in asking order: up, down, left, right, jump.
void tallenna(int vilppun_uudet, int sulon_uudet) {
  const std::array<int*, nappaimia> vilppun = {&yla1, &ala1, &vasen1, &oikea1, &hyppy1};
  const std::array<int*, nappaimia> sulon = {&yla2, &ala2, &vasen2, &oikea2, &hyppy2};
  for (int i = 0; i < vilppun_uudet; ++i) *vilppun[i] = vilpnap[i];
  for (int i = 0; i < sulon_uudet; ++i) *sulon[i] = sulnap[i];
}

}  // namespace

void keyboge() {
  pohjakuva("  VILPPU vs. SULO KEY SETUP  ", 15);
}

void napnimet(int start, int howmuch, int sulvaivil) {
  if (howmuch > nappaimia) howmuch = nappaimia;
  if (start < 1) start = 1;
  int sarake;
  if (sulvaivil == 1)
    sarake = re + 4;
  else if (sulvaivil == 2)
    sarake = re + 18;
  else
    return;
  for (lask2 = start; lask2 <= howmuch; ++lask2) {
    const char* nimi = kieli == 20 ? tekstit[lask2] : tekstit2[lask2];
    if (nimi == nullptr) continue;  // the names are filled by the key setup
    dos::gotoxy(sarake, 8 + lask2);
    dos::cprintf("%s", nimi);
  }
}

int mikanappain() {
  dos::gotoxy(re + 11, keykursori + 9);
  for (;;) {
    zeta = dos::bioskey(1);
    if (static_cast<std::int16_t>(zeta) >= eski) break;
    // A code below Esc's is no steering key; taken out so that the wait goes on.
    if (zeta != 0) dos::bioskey(0);
  }
  dos::bioskey(0);
  ++keykursori;
  if (zeta == eski) setuploppu = 100;
  return zeta;
}

void keysetup() {
  setuploppu = 0;
  tayta_nimet();
  keykursori = 0;

  dos::clrscr();
  keyboge();

  re = 25;
  dos::textbackground(9);
  dos::textcolor(vilppun_vari);
  dos::gotoxy(29, 7);
  dos::cprintf("VILPPU");
  dos::textcolor(sulon_vari);
  dos::gotoxy(43, 7);
  dos::cprintf("SULO");

  dos::textcolor(nimen_vari);
  napnimet(1, nappaimia, 1);
  napnimet(1, nappaimia, 2);

  int vilppun_uudet = 0;
  int sulon_uudet = 0;
  for (lask1 = 0; lask1 < nappaimia; ++lask1) {
    dos::textcolor(vilppun_vari);
    napnimet(lask1 + 1, lask1 + 1, 1);
    vilpnap[lask1] = mikanappain();
    if (setuploppu == 100) {
      tallenna(vilppun_uudet, sulon_uudet);
      return;
    }
    ++vilppun_uudet;
    dos::textcolor(vilppun_vari);
    dos::cprintf("OK");
    dos::textcolor(nimen_vari);
    napnimet(lask1 + 1, lask1 + 1, 1);
  }

  re = 39;
  keykursori = 0;
  for (lask1 = 0; lask1 < nappaimia; ++lask1) {
    // The name asked before goes dark again and this one lights up.
    re = 25;
    dos::textcolor(nimen_vari);
    napnimet(lask1, lask1, 2);
    dos::textcolor(sulon_vari);
    napnimet(lask1 + 1, lask1 + 1, 2);
    re = 39;
    sulnap[lask1] = mikanappain();
    if (setuploppu == 100) break;
    ++sulon_uudet;
    dos::textcolor(sulon_vari);
    dos::cprintf("OK");
  }
  tallenna(vilppun_uudet, sulon_uudet);
}

}  // namespace vilppu
