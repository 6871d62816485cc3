// platform: the keyboard BIOS. Keys wait in a ring of 15; `bioskey(1)` and `kbhit` look
// at it (each look is a poll, handing the host a turn), `bioskey(0)` and `getch` take from
// it and wait for a key when it is empty; `bioskey(2)` gives the shift state.
#include "platform/machine_state.h"

namespace dos {

namespace detail {

void keyboard_put(std::uint16_t code) {
  Keyboard& k = machine().keyboard;
  note_input();
  if (code == 0 || k.count >= keyboard_buffer_keys) return;  // full: dropped
  k.keys[static_cast<std::size_t>((k.head + k.count) % keyboard_buffer_keys)] = code;
  ++k.count;
}

bool keyboard_set_mods(Modifiers mods) {
  Keyboard& k = machine().keyboard;
  if (modifier_bits(mods) == modifier_bits(k.mods)) return false;
  k.mods = mods;
  return true;
}

}  // namespace detail

namespace {

std::uint16_t take_key() {
  detail::Machine& m = detail::machine();
  detail::Keyboard& k = m.keyboard;
  if (k.count == 0) {
    detail::QueryScope scope;
    if (m.stream.source) {
      detail::feed(stream::Query::key_wait);
      detail::check_quit();
      if (k.count == 0) throw stream::Ended("the stream gave no key for a key wait");
    }
    while (k.count == 0) detail::wait(detail::far_future_ns, true, stream::Query::key_wait);
  }
  const std::uint16_t code = k.keys[static_cast<std::size_t>(k.head)];
  k.head = (k.head + 1) % detail::keyboard_buffer_keys;
  --k.count;
  return code;
}

}  // namespace

int bioskey(int cmd) {
  const detail::Keyboard& k = detail::machine().keyboard;
  switch (cmd) {
    case 0:
      return take_key();
    case 1:
      detail::poll();
      return k.count == 0 ? 0 : k.keys[static_cast<std::size_t>(k.head)];
    case 2: {
      int flags = 0;
      if (k.mods.shift) flags |= 0x02;
      if (k.mods.ctrl) flags |= 0x04;
      if (k.mods.alt) flags |= 0x08;
      if (k.mods.num_lock) flags |= 0x20;
      if (k.mods.caps_lock) flags |= 0x40;
      return flags;
    }
    default:
      return 0;
  }
}

int getch() {
  // One call takes one whole key from the buffer. An extended key (an arrow, a function
  // key) gives its character byte 0, and nothing of it is left for the next call.
  return take_key() & 0xFF;
}

int kbhit() {
  const detail::Keyboard& k = detail::machine().keyboard;
  detail::poll();
  return k.count != 0 ? 1 : 0;
}

}  // namespace dos
