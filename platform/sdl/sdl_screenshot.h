// platform/sdl: the screenshot key's picture file.
#pragma once

#include <cstdint>
#include <string>

namespace dos {

// Writes the current machine's screen, as the window shows it at the machine's own
// resolution (cursor and mouse pointer included), as a PNG file. False when the file
// could not be written.
bool write_screenshot(const std::string& path);

// A file name in the working folder for a screenshot taken at `wall_seconds`:
// vilppu-<seconds>.png, or vilppu-<seconds>-2.png and so on when that is taken already.
std::string screenshot_name(std::int64_t wall_seconds);

}  // namespace dos
