// menu: the settings menu, the key setup, the settings file, the intro story and the
// exit screens, and the program's contract with the mouse driver.
// May include: platform, picture, game/globals.h.
#pragma once

#include "game/globals.h"

namespace vilppu {

// Settings menu.
void ahommat();  // returns when a game is to start
void boge();
void numerot();

// Where the settings menu stands, for what runs beside the program: a network match's
// host keeps its Players value by holding back its own input before that input reaches
// the program. Nothing the menu does depends on it.
struct Valikonpaikka {
  bool auki = false;  // the menu's loop runs, its labels on the screen
  int merkki = 0;     // the menu row that carries the marker, 0 when none
};
Valikonpaikka valikonpaikka();
constexpr int pelaajien_rivi = 2;  // the menu row of the Players value
// Whether mouse driver coordinates lie on the value of menu row `rivi` (1 to 8): the
// cells from which a click changes that value.
bool arvon_kohdalla(int rivi, int x, int y);

// Mouse driver contract.
int hiirireset();  // 0 when a driver answered
void hiiripaalle();
void hiiripois();
void hiirenpaikka();
void laitahiiri(int x, int y);

// Key setup.
void keysetup();
void keyboge();
void napnimet(int start, int howmuch, int sulvaivil);
int mikanappain();

// Settings file vilppu.cfg in the current folder.
void lueasetukset();       // read at start-up, or defaults; then the key repair
void tallennaasetukset();  // write on leaving; never loses the old file

// Intro story and exit screens.
void alkuteksti();
[[noreturn]] void poispelista();
void ruinaus(int kieli);
void jono(unsigned char paikx, unsigned char paiky, unsigned char merkki, unsigned char maara);

}  // namespace vilppu
