// platform/sdl: the screenshot key's picture files.
#pragma once

#include <cstdint>
#include <string>

#include "platform/machine.h"

namespace dos {

// The size of a screenshot as shown: 4:3 whatever the mode.
constexpr int shot_width = 640;
constexpr int shot_height = 480;

// The current screen as the window shows it, scaled the same way to 640 x 480, without
// the window's bars and without the text screen's mouse pointer.
Frame screenshot_as_shown();
// Writes screenshot_as_shown() as a PNG file (F12). False when it could not be written.
bool write_screenshot_as_shown(const std::string& path);
// Writes the machine's raw frame at its own resolution (640 x 400 text, 640 x 480
// graphics, 320 x 200 mode 13h; cursor and pointer included) as a PNG file (Shift+F12).
bool write_screenshot(const std::string& path);

// A file name in the working folder for a screenshot taken at `wall_seconds`:
// vilppu-<seconds>.png, or vilppu-<seconds>-2.png and so on when that is taken already.
std::string screenshot_name(std::int64_t wall_seconds);

}  // namespace dos
