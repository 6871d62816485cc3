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
