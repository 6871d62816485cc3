// platform/sdl: gamepads through SDL's game controller interface. The first pad steers
// Vilppu, the second Sulo: the d-pad and the left stick press the player's direction keys,
// the south button the jump key, Start is Enter and Back is Esc. The pads type ordinary
// BIOS key codes, the ones the game has bound, so the game sees a keyboard. Pads may be
// plugged in and pulled out at any time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

union SDL_Event;

namespace dos {

// The BIOS key codes a pad presses for one player; 0 presses nothing.
struct PadKeys {
  std::uint16_t up = 0, down = 0, left = 0, right = 0, jump = 0;
};

// Where the pads' keys come from, asked at every press with the player (0 Vilppu, 1 Sulo),
// so keys changed in the key setup count at once. Process-wide; unset, pads only press
// Enter and Esc.
void set_pad_keys(std::function<PadKeys(int player)> keys);

inline constexpr std::uint16_t pad_start_code = 0x1C0D;  // Enter
inline constexpr std::uint16_t pad_back_code = 0x011B;   // Esc

enum class PadDirection { none, up, down, left, right };

// The way a stick at (x, y) (SDL's axis values, y growing downwards) points: none inside
// the dead zone, else along the stronger axis. Near the diagonal the direction held so far
// stays, so a stick held at 45 degrees does not flicker between two keys.
PadDirection stick_direction(int x, int y, PadDirection held);

class Gamepads {
 public:
  // Opens SDL's game controller subsystem; without it there are simply no pads.
  Gamepads();
  ~Gamepads();
  Gamepads(const Gamepads&) = delete;
  Gamepads& operator=(const Gamepads&) = delete;

  // Handles one SDL event if it is a pad's; false for every other event.
  bool handle(const SDL_Event& event);

  // The players (0, 1) of the pads open now, in the order they were plugged in; -1 for a
  // pad waiting for a free player.
  std::vector<int> players() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dos
