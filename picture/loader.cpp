// The loading screen at start-up: a line with a turning mark while the settings file and
// the first four pictures are read. The picture file stays open in tdk for picture 5.
#include <cstdio>

#include "menu/menu.h"
#include "picture/picture.h"

namespace vilppu {

namespace {

// Every mark is written over the previous one, on the last of the line's three dots.
void merkki(const char* mika) {
  dos::gotoxy(40, 1);
  dos::cprintf("%s", mika);
}

}  // namespace

void loader() {
  dos::gotoxy(1, 1);
  dos::cprintf("Loading ");
  dos::cprintf("Vilppu vs. Sulo final release");
  dos::cprintf("...");
  merkki("-");

  // Automatic detection and the 640x480 16-colour mode, for the graphics start later.
  GraphDriver = 0;
  GraphMode = 2;

  lueasetukset();

  tdk = dos::fopen("vilppu.dat", "r");
  if (!tdk) {
    dos::clrscr();
    dos::printf("WARNING, VILPPU.DAT NOT FOUND!\n");
    dos::printf("STARTING GAME WITHOUT PICTURES...\n");
    dos::printf("PRESS ANY KEY TO CONTINUE");
    // The screen keeps its cursor behind the prompt; the copy in the terminal gets its
    // line end, so that what the shell writes next starts on a line of its own.
    std::fputs("\n", stdout);
    std::fflush(stdout);
    dos::getch();
    eilataus = 100;
  } else {
    lataa(*tdk, sulokuva);
    merkki("\\");
    lataa(*tdk, sulvoi);
    merkki("|");
    lataa(*tdk, vilpvoi);
    merkki("/");
    lataa(*tdk, ominfo);
  }
  merkki("-");
}

}  // namespace vilppu
