// platform: the PC speaker. A tone lasts until the next `sound` or `nosound`; the host
// plays it.
#include "platform/machine_state.h"

namespace dos {

void sound(int hz) {
  detail::Machine& m = detail::machine();
  if (hz < 0) hz = 0;
  m.speaker.hz = hz;
  m.host->tone(hz);
}

void nosound() {
  sound(0);
}

int speaker_hz() {
  return detail::machine().speaker.hz;
}

}  // namespace dos
