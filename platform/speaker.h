// platform: the PC speaker, inside the machine: the tone that `sound` starts and `nosound`
// ends (pc.h), played by the host.
#pragma once

namespace dos::detail {

struct Speaker {
  int hz = 0;  // 0 when silent
};

}  // namespace dos::detail
