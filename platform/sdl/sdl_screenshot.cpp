// platform/sdl: the screenshot key's picture files.
#include "platform/sdl/sdl_screenshot.h"

#include <filesystem>
#include <system_error>

#include "platform/png.h"
#include "platform/sdl/sdl_scale.h"

namespace dos {

// Writes screenshots in two forms: the picture scaled to 4:3 by the window's own SharpScaler, or
// the machine's raw screen. take_screenshot first gets a free name from screenshot_name, then
// calls one of the two writers, whose result tells whether the file was saved.
Frame screenshot_as_shown() {
  Frame raw;
  render(raw, {}, false);
  SharpScaler scaler;
  scaler.configure(raw.width, raw.height, shot_width, shot_height);
  Frame shot;
  shot.width = shot_width;
  shot.height = shot_height;
  shot.argb.assign(static_cast<std::size_t>(shot_width) * shot_height, 0xFF000000u);
  scaler.scale(raw.argb.data(), raw.width, {0, 0, shot_width, shot_height}, shot.argb.data(),
               shot_width);
  return shot;
}

bool write_screenshot_as_shown(const std::string& path) {
  const Frame shot = screenshot_as_shown();
  return png::write_file(path, png::encode_argb(shot.width, shot.height, shot.argb));
}

bool write_screenshot(const std::string& path) {
  return png::write_screen(path);
}

std::string screenshot_name(std::int64_t wall_seconds) {
  const std::string stem = "vilppu-" + std::to_string(wall_seconds);
  std::string name = stem + ".png";
  std::error_code ec;
  // A second shot within the same second gets -2. The search stops at -999, and an error from
  // exists ends it as well.
  for (int n = 2; std::filesystem::exists(name, ec) && n < 1000; ++n) {
    name = stem + "-" + std::to_string(n) + ".png";
  }
  return name;
}

}  // namespace dos
