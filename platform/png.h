// platform: the PNG encoder for screenshots and test pictures: true colour with alpha,
// or 8-bit palette indices with their palette.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace dos::png {

// 0xAARRGGBB pixels, rows top first. Empty when the sizes do not match.
std::vector<std::uint8_t> encode_argb(int width, int height, std::span<const std::uint32_t> argb);
// One palette index a pixel; the palette has 1-256 entries of 8-bit red, green, blue.
std::vector<std::uint8_t> encode_indexed(int width, int height,
                                         std::span<const std::uint8_t> pixels,
                                         std::span<const std::array<std::uint8_t, 3>> palette);
// Writes bytes to a file; false when it could not be written whole.
bool write_file(const std::string& path, std::span<const std::uint8_t> bytes);
// Renders the current machine's screen as a window would show it and writes it as PNG.
bool write_screen(const std::string& path);

}  // namespace dos::png
