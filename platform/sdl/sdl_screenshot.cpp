// platform/sdl: the screenshot key's picture file.
#include "platform/sdl/sdl_screenshot.h"

#include "platform/machine.h"

namespace dos {

bool write_screenshot(const std::string& path) {
  (void)path;
  return false;
}

}  // namespace dos
