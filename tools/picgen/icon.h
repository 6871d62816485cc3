// picgen: the game's icon, drawn at any size: the desktop's icons (picgen --icons) and
// the window's own (picgen --icon-table, compiled into platform/sdl) are the same picture.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace picgen {

// The icon sizes a desktop looks for, in pixels.
inline constexpr int icon_sizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// The icon as size x size 0xAARRGGBB pixels, rows top first: the two worms on a dark
// field inside the red border, the white bonus target between them.
std::vector<std::uint32_t> draw_icon(int size);

// Writes <folder>/<N>x<N>/apps/vilppu.png for every size, the hicolor theme's layout.
// False, with a line on stderr, when a file cannot be written.
bool write_icons(const std::filesystem::path& folder);

// Writes a C++ source file that defines dos::window_icon_pixels, the icon at
// dos::window_icon_size pixels square (platform/sdl/sdl_host.h), for the window.
// False, with a line on stderr, when the file cannot be written.
bool write_icon_table(const std::filesystem::path& file, int size);

}  // namespace picgen
