// platform: the C library's random numbers: a 32-bit linear congruential generator, 15
// bits out, and `random` and `randomize` on top of it.
#include "platform/machine_state.h"

namespace dos {

int rand() {
  detail::CLibrary& c = detail::machine().clib;
  c.rand_state = c.rand_state * 1103515245u + 12345u;
  return static_cast<int>((c.rand_state >> 16) & 0x7FFF);
}

void srand(unsigned seed) {
  detail::machine().clib.rand_state = seed;
}

int random(int n) {
  // The product in 32-bit signed arithmetic as the PC computes it: it wraps (defined
  // here, through unsigned) instead of overflowing, and the division truncates.
  const auto r =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(rand()) * static_cast<std::uint32_t>(n));
  return r / 32768;
}

void randomize() {
  srand(static_cast<unsigned>(time() & 0xFFFF));
}

}  // namespace dos
