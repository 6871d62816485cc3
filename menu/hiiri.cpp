// The mouse, through the DOS mouse driver (interrupt 33h). The driver is optional: when
// none answered the reset at start-up (onkohiiri is not 1), every call but the reset
// does nothing.
#include "menu/menu.h"

namespace vilppu {

namespace {

// Driver functions, passed in AX.
enum class Toiminto { nollaa = 0, nayta = 1, piilota = 2, paikka = 3, siirra = 4 };

constexpr int asennettu = 0xFF;  // AL after a reset when a driver is present
constexpr int solu = 8;          // driver units per text cell, across and down

dos::MouseRegs kutsu(Toiminto toiminto, int cx = 0, int dx = 0) {
  dos::MouseRegs regs;
  regs.ax = static_cast<int>(toiminto);
  regs.cx = cx;
  regs.dx = dx;
  return dos::mouse_int33(regs);
}

bool hiiri_loytyi() {
  return onkohiiri == 1;
}

}  // namespace

// Resets the driver, which hides the pointer and centres it. 0 when a driver answered.
int hiirireset() {
  dos::MouseRegs vastaus = kutsu(Toiminto::nollaa);
  return (vastaus.ax & 0xFF) == asennettu ? 0 : 1;
}

void hiiripaalle() {
  if (hiiri_loytyi()) kutsu(Toiminto::nayta);
}

void hiiripois() {
  if (hiiri_loytyi()) kutsu(Toiminto::piilota);
}

// The buttons into hnappi and the text cell under the pointer into hiirix, hiiriy.
void hiirenpaikka() {
  if (!hiiri_loytyi()) return;
  dos::MouseRegs vastaus = kutsu(Toiminto::paikka);
  hnappi = vastaus.bx;
  hiirix = vastaus.cx / solu;
  hiiriy = vastaus.dx / solu;
}

void laitahiiri(int x_kohta, int y_kohta) {
  if (hiiri_loytyi()) kutsu(Toiminto::siirra, x_kohta, y_kohta);
}

}  // namespace vilppu
