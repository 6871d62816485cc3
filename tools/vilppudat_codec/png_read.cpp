// The PNG reader, on libpng: any standard PNG image, interlaced or not. Indexed images
// keep their palette and indices; the others are read as 8-bit RGB.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "codec.h"

namespace vilppudat {

namespace {

constexpr std::uint32_t max_side = 4096;

// What the libpng calls leave behind. Everything with a destructor lives here, outside the
// function that libpng may jump out of.
struct Decoded {
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;
  char message[256] = "";
  png_uint_32 width = 0, height = 0;
  int bit_depth = 0, colour_type = -1;
  std::vector<std::array<std::uint8_t, 3>> plte;
  std::vector<std::uint8_t> rows;  // 1 byte a pixel (indexed) or 3 (RGB)
  std::size_t row_bytes = 0;
};

void on_error(png_structp png, png_const_charp message) {
  auto* d = static_cast<Decoded*>(png_get_error_ptr(png));
  std::snprintf(d->message, sizeof d->message, "%s", message);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void read_bytes(png_structp png, png_bytep out, png_size_t count) {
  auto* d = static_cast<Decoded*>(png_get_io_ptr(png));
  if (count > d->bytes.size() - d->pos) png_error(png, "the file ends too soon");
  std::memcpy(out, d->bytes.data() + d->pos, count);
  d->pos += count;
}

// The libpng part. No object with a destructor is made here: on a fault libpng leaves
// through on_error's long jump. False when the image could not be read; d.message says why
// (or is empty when the image is of a kind the reader refuses, with d's fields telling).
bool decode(png_structp png, png_infop info, Decoded& d) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, &d, read_bytes);
  png_read_info(png, info);
  int interlace = 0;
  png_get_IHDR(png, info, &d.width, &d.height, &d.bit_depth, &d.colour_type, &interlace, nullptr,
               nullptr);
  if (d.width > max_side || d.height > max_side) return false;
  if (d.colour_type == PNG_COLOR_TYPE_PALETTE) {
    png_colorp palette = nullptr;
    int entries = 0;
    if (png_get_PLTE(png, info, &palette, &entries) != PNG_INFO_PLTE || entries <= 0) {
      std::snprintf(d.message, sizeof d.message, "indexed image without a palette");
      return false;
    }
    d.plte.resize(static_cast<std::size_t>(entries));
    for (int i = 0; i < entries; ++i)
      d.plte[static_cast<std::size_t>(i)] = {palette[i].red, palette[i].green, palette[i].blue};
    png_set_packing(png);  // one index a byte, whatever the bit depth
  } else {
    png_set_expand_gray_1_2_4_to_8(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
  }
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  d.row_bytes = png_get_rowbytes(png, info);
  const std::size_t expected = d.colour_type == PNG_COLOR_TYPE_PALETTE ? d.width : d.width * 3u;
  if (d.row_bytes != expected) {
    std::snprintf(d.message, sizeof d.message, "unexpected row layout");
    return false;
  }
  d.rows.resize(d.row_bytes * d.height);
  // Row by row, every pass of an interlaced image over the same rows.
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < d.height; ++y) png_read_row(png, &d.rows[y * d.row_bytes], nullptr);
  }
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

Picture read_png(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) throw CodecError("not a PNG image");
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    throw CodecError("PNG: out of memory");
  }
  Decoded d;
  d.bytes = bytes;
  png_set_error_fn(png, &d, on_error, on_warning);
  bool ok = false;
  try {
    ok = decode(png, info, d);
  } catch (...) {
    png_destroy_read_struct(&png, &info, nullptr);
    throw;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) {
    if (d.width > max_side || d.height > max_side)
      throw CodecError("PNG: unsupported image size " + std::to_string(d.width) + "x" +
                       std::to_string(d.height) + "; at most " + std::to_string(max_side) +
                       " pixels a side");
    throw CodecError(std::string("PNG: ") + d.message);
  }
  const std::uint32_t width = d.width, height = d.height;
  const bool indexed = d.colour_type == PNG_COLOR_TYPE_PALETTE;
  const auto& plte = d.plte;
  const auto& rows = d.rows;
  const std::size_t row_bytes = d.row_bytes;

  Picture picture;
  picture.width = static_cast<int>(width);
  picture.height = static_cast<int>(height);
  picture.pixels.resize(std::size_t{width} * height);

  if (indexed) {
    for (std::size_t i = 0; i < plte.size() && i < picture.palette.size(); ++i)
      for (std::size_t c = 0; c < 3; ++c) picture.palette[i][c] = to_six_bits(plte[i][c]);
    for (std::uint32_t yy = 0; yy < height; ++yy) {
      const std::uint8_t* row = &rows[yy * row_bytes];
      for (std::uint32_t xx = 0; xx < width; ++xx) {
        const int index = row[xx];
        if (static_cast<std::size_t>(index) >= plte.size())
          throw CodecError("PNG: a pixel uses colour " + std::to_string(index) +
                           ", past the end of the palette");
        picture.pixels[yy * width + xx] = static_cast<std::uint8_t>(index);
      }
    }
    return picture;
  }

  // A true-colour image: its colours, as the display can show them, become the palette.
  std::map<std::uint32_t, std::uint8_t> index_of;
  for (std::uint32_t yy = 0; yy < height; ++yy) {
    const std::uint8_t* row = &rows[yy * row_bytes];
    for (std::uint32_t xx = 0; xx < width; ++xx) {
      const std::uint8_t* s = row + std::size_t{xx} * 3;
      std::array<std::uint8_t, 3> rgb{to_six_bits(s[0]), to_six_bits(s[1]), to_six_bits(s[2])};
      const std::uint32_t key =
          (std::uint32_t{rgb[0]} << 16) | (std::uint32_t{rgb[1]} << 8) | rgb[2];
      auto it = index_of.find(key);
      if (it == index_of.end()) {
        if (index_of.size() == 256)
          throw CodecError(
              "PNG: the image has more than 256 colours; reduce it to 256 colours first");
        const auto index = static_cast<std::uint8_t>(index_of.size());
        picture.palette[index] = rgb;
        it = index_of.emplace(key, index).first;
      }
      picture.pixels[yy * width + xx] = it->second;
    }
  }
  return picture;
}

}  // namespace vilppudat
