// platform/sdl: the screenshot key's picture file.
#include "platform/sdl/sdl_screenshot.h"

#include <filesystem>
#include <system_error>

#include "platform/png.h"

namespace dos {

bool write_screenshot(const std::string& path) {
  return png::write_screen(path);
}

std::string screenshot_name(std::int64_t wall_seconds) {
  const std::string stem = "vilppu-" + std::to_string(wall_seconds);
  std::string name = stem + ".png";
  std::error_code ec;
  for (int n = 2; std::filesystem::exists(name, ec) && n < 1000; ++n) {
    name = stem + "-" + std::to_string(n) + ".png";
  }
  return name;
}

}  // namespace dos
