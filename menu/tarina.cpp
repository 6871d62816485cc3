// The story typed onto the screen at start-up, below the title line.
#include "menu/menu.h"

namespace vilppu {

// tarina.dat is optional: without it there is simply no story. Each line feed is followed
// by a return to column 1, since the console's "\n" keeps the column.
void alkuteksti() {
  auto tarina = dos::fopen("tarina.dat", "r");
  if (!tarina) return;
  dos::textcolor(11);
  for (int merkki = tarina->getc(); merkki != dos::eof; merkki = tarina->getc()) {
    dos::cprintf("%c", merkki);
    if (merkki == '\n') dos::cprintf("\r");
  }
  tarina->close();
}

}  // namespace vilppu
