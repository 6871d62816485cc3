// app: the keys a player's pad presses: the first pad Vilppu's steering and jump keys, the
// second Sulo's, as the settings hold them at each press (the key setup counts at once).
#pragma once

#include <cstdint>

#include "game/globals.h"
#include "platform/sdl/sdl_gamepad.h"

namespace vilppu::app {

inline dos::PadKeys pad_keys(int player) {
  const auto code = [](int key) { return static_cast<std::uint16_t>(key); };
  if (player == 0)
    return dos::PadKeys{code(yla1), code(ala1), code(vasen1), code(oikea1), code(hyppy1)};
  return dos::PadKeys{code(yla2), code(ala2), code(vasen2), code(oikea2), code(hyppy2)};
}

}  // namespace vilppu::app
