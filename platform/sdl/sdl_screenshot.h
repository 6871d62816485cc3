// platform/sdl: the screenshot key's picture file.
#pragma once

#include <string>

namespace dos {

// Writes what the window shows of the current machine's screen (at the machine's own
// resolution) as a PNG file. False when the file could not be written.
bool write_screenshot(const std::string& path);

}  // namespace dos
