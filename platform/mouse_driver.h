// platform: the mouse driver, inside the machine. What INT 33h (`mouse_int33`, pc.h)
// answers: the pointer's position in driver units, the buttons held, the press it keeps
// for the next status query, and the show/hide counter. Moves and buttons come in only
// through the input stream (input_stream.cpp).
#pragma once

namespace dos::detail {

struct Mouse {
  bool present = true;
  int counter = -1;  // the pointer shows when this is 0
  int x = 320, y = 100;
  int buttons = 0;
  int pressed = 0;          // buttons pressed since the last status query, held or not
  unsigned placements = 0;  // the program's own moves of the pointer (reset, set position)
};

// The pointer moves to driver coordinates (clamped to the screen); false when it stays.
bool mouse_move(int x, int y);
// The buttons held change; false when they stay.
bool mouse_set_buttons(int mask);

}  // namespace dos::detail
