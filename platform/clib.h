// platform: the C library's random numbers, inside the machine: the state of the
// generator behind `rand`, `srand`, `random` and `randomize` (pc.h).
#pragma once

#include <cstdint>

namespace dos::detail {

struct CLibrary {
  std::uint32_t rand_state = 1;
};

}  // namespace dos::detail
