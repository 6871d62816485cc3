// platform/sdl: gamepads through SDL's game controller interface. The first pad steers
// Vilppu, the second Sulo: the d-pad and the left stick press the player's direction keys,
// the south button the jump key, Start is Enter and Back is Esc. The pads type ordinary
// BIOS key codes, the ones the game has bound, so the game sees a keyboard. A held d-pad,
// stick or button repeats its key as a held keyboard key does, with the PC's typematic.
// Pads may be plugged in and pulled out at any time.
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

// The PC keyboard's typematic: the first repeat 500 ms after the press, then about 10.9 a
// second. A held key repeats so on the keyboard and on the pads alike.
inline constexpr std::int64_t typematic_delay_ns = 500'000'000;
inline constexpr std::int64_t typematic_period_ns = 10'000'000'000 / 109;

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

  // Handles one SDL event if it is a pad's, at `now_ns` on the clock the repeats keep;
  // false for every other event.
  bool handle(const SDL_Event& event, std::int64_t now_ns);

  // Like the keyboard, the pads repeat only what was pressed last, and only until it is
  // released. True while a pad's control is held and repeats.
  bool repeating() const;
  // When the held control repeats next; meaningful while repeating().
  std::int64_t next_repeat_ns() const;
  // Types the repeats due by `now_ns`.
  void repeat(std::int64_t now_ns);
  // Ends the repeat: a keyboard key was pressed, or the window lost the pads' releases.
  void stop_repeat();

  // The players (0, 1) of the pads open now, in the order they were plugged in; -1 for a
  // pad waiting for a free player.
  std::vector<int> players() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dos
