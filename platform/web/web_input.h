// platform/web: what the page's input means to the PC, independent of the browser: the
// page's key names (KeyboardEvent.code, by physical position) as PC keys, the modifier
// bits the page sends, and the keyboard's typematic, which the host runs itself so that a
// held key repeats at the PC's rate whatever the browser's own repeat is.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "platform/machine.h"

namespace dos::web {

// The page's name of the key at a PC key's position ("ArrowUp", "KeyW", "Numpad5"); empty
// for Key::none and Key::count.
std::string_view code_name(Key key);
// The PC key at the position that the page names, Key::none for keys the PC lacks.
Key key_from_code(std::string_view code);
// Every code name in Key order, separated by single spaces (Key::none is the empty first
// name, so the list starts with a space): the page builds its lookup table from it.
std::string code_names();

// Modifier bits as the page sends them with each key event.
enum ModifierBit : int {
  mod_shift = 1,
  mod_ctrl = 2,
  mod_alt = 4,
  mod_caps_lock = 8,
  mod_num_lock = 16,
};
Modifiers modifiers_from_bits(int bits);

// The PC keyboard's typematic at its power-on defaults: the key pressed last repeats
// while it is held, the first repeat 500 ms after the press, then 10.9 a second.
// Releasing that key stops the repeat, even when an older key is still down.
class Typematic {
 public:
  static constexpr std::int64_t delay_ns = 500'000'000;
  static constexpr std::int64_t period_ns = 10'000'000'000 / 109;
  static constexpr std::int64_t never = std::numeric_limits<std::int64_t>::max();

  void press(Key key, std::int64_t now_ns);
  void release(Key key);
  void release_all();
  // The number of repeats due at now_ns since the last call (at most a few: a host that
  // was held up for long does not flood the BIOS buffer with a burst).
  int take_due(std::int64_t now_ns);
  // When the next repeat is due, `never` when no key repeats.
  std::int64_t next_ns() const { return key_ == Key::none ? never : next_ns_; }
  Key key() const { return key_; }

 private:
  Key key_ = Key::none;
  std::int64_t next_ns_ = never;
};

}  // namespace dos::web
