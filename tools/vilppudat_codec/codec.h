// vilppudat_codec: the picture file's encoder and the image readers, shared by the
// picture generator, the picture-file tool and the build. Nothing of the game or the
// platform: the game's own reader (picture/lataa.cpp) is the decoder.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace vilppudat {

constexpr int picture_width = 320;
constexpr int picture_height = 200;
constexpr int pictures_per_file = 5;

// One picture as the game keeps it: palette entries of three 6-bit intensities (0-63)
// and one palette index per pixel, row by row from the top.
struct Picture {
  int width = picture_width;
  int height = picture_height;
  std::array<std::array<std::uint8_t, 3>, 256> palette{};
  std::vector<std::uint8_t> pixels;  // width * height bytes
};

struct CodecError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One picture in the file's form: "width height", a line feed, the palette as value + 100,
// then the pixel items, the cheapest of literal bytes and runs for every stretch of one
// colour. Colours that cannot stand as literal bytes are escaped. Throws CodecError when
// the sizes are not positive, the pixel count does not fit 16 bits or the pixels do not
// match the sizes. Palette values are taken modulo 64, as the display would show them.
std::vector<std::uint8_t> encode_picture(const Picture& picture);

// The pictures back to back, as the game reads them.
std::vector<std::uint8_t> encode_file(std::span<const Picture> pictures);

// 8-bit to 6-bit intensities and back; the round trip gives the 6-bit value back.
constexpr std::uint8_t to_six_bits(std::uint8_t eight) {
  return static_cast<std::uint8_t>(eight >> 2);
}
constexpr std::uint8_t to_eight_bits(std::uint8_t six) {
  six &= 0x3F;
  return static_cast<std::uint8_t>((six << 2) | (six >> 4));
}

// Reads a PNG image (libpng; interlaced or not) into a picture: an indexed image (any bit
// depth) keeps its palette and indices; a grey or colour image, with or without alpha, at
// 8 or 16 bits a sample, gets a palette of its distinct colours in order of first
// appearance, at most 256 (alpha is ignored, 16-bit samples are cut to 8).
// Palette values are turned into 6 bits. Throws CodecError with a plain message.
Picture read_png(std::span<const std::uint8_t> bytes);

// An uncompressed 8-bit Windows bitmap of the picture with its 256-entry palette.
std::vector<std::uint8_t> encode_bmp(const Picture& picture);
// Reads an uncompressed Windows bitmap: 8-bit (or fewer) indexed keeps its palette and
// indices, 24- or 32-bit gets a palette of its distinct colours as a true-colour PNG
// does. Throws CodecError with a plain message.
Picture read_bmp(std::span<const std::uint8_t> bytes);
// A PNG or a BMP image, told apart by its first bytes.
Picture read_image(std::span<const std::uint8_t> bytes);

// Reads a whole file; throws CodecError naming the file when it cannot.
std::vector<std::uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace vilppudat
