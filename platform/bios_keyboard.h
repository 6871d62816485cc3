// platform: the BIOS keyboard, inside the machine. The buffer that INT 16h reads, as
// `bioskey`, `getch` and `kbhit` (pc.h) serve it, and the shift state. Keys come in only
// through the input stream (input_stream.cpp); the codes of the physical keys are
// key_codes.cpp's.
#pragma once

#include <array>
#include <cstdint>

#include "platform/machine.h"

namespace dos::detail {

constexpr int keyboard_buffer_keys = 15;  // the BIOS ring holds 16 words, 15 keys

struct Keyboard {
  std::array<std::uint16_t, keyboard_buffer_keys> keys{};  // a ring from `head`
  int head = 0;
  int count = 0;
  Modifiers mods;
};

// A key reaches the buffer; a full buffer drops it, as the BIOS does (code 0: no key).
void keyboard_put(std::uint16_t code);
// The shift state; false when it stays as it was.
bool keyboard_set_mods(Modifiers mods);

}  // namespace dos::detail
