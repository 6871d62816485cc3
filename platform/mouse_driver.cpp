// platform: the mouse driver behind INT 33h: reset, show, hide, the status query and the
// pointer's move. The status query is a poll (it hands the host a turn); it reports a
// button as down while it is held and once more after a press that was released before
// the query, so that a click between two queries is still seen.
#include <algorithm>

#include "platform/machine_state.h"

namespace dos {

namespace detail {

namespace {

int max_y(const Machine& m) {
  return m.mode == VideoMode::graphics ? gfx_height - 1 : 199;
}

}  // namespace

bool mouse_move(int x, int y) {
  Machine& m = machine();
  Mouse& mouse = m.mouse;
  x = std::clamp(x, 0, 639);
  y = std::clamp(y, 0, max_y(m));
  if (x == mouse.x && y == mouse.y) return false;
  mouse.x = x;
  mouse.y = y;
  note_input();
  return true;
}

bool mouse_set_buttons(int mask) {
  Mouse& mouse = machine().mouse;
  mask &= 7;
  if (mask == mouse.buttons) return false;
  // A press is kept for the next status query, so that a click released before the
  // program looks is still seen once.
  mouse.pressed |= mask & ~mouse.buttons;
  mouse.buttons = mask;
  note_input();
  return true;
}

}  // namespace detail

unsigned mouse_placements() {
  return detail::machine().mouse.placements;
}

MouseRegs mouse_int33(MouseRegs regs) {
  detail::Machine& m = detail::machine();
  detail::Mouse& mouse = m.mouse;
  if (!mouse.present) {
    if (regs.ax == 0) regs.ax = 0;
    return regs;
  }
  switch (regs.ax) {
    case 0:
      mouse.counter = -1;
      mouse.pressed = 0;
      mouse.x = 320;
      mouse.y = m.mode == VideoMode::graphics ? 240 : 100;
      ++mouse.placements;
      regs.ax = 0xFFFF;
      regs.bx = 3;
      break;
    case 1:
      if (mouse.counter < 0) ++mouse.counter;
      break;
    case 2:
      --mouse.counter;
      break;
    case 3:
      detail::poll();
      regs.bx = mouse.buttons | mouse.pressed;
      mouse.pressed = 0;
      regs.cx = mouse.x;
      regs.dx = mouse.y;
      break;
    case 4:
      mouse.x = std::clamp(regs.cx, 0, 639);
      mouse.y = std::clamp(regs.dx, 0, detail::max_y(m));
      ++mouse.placements;
      break;
    default:
      break;
  }
  return regs;
}

}  // namespace dos
