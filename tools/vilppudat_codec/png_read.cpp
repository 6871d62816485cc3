// A small PNG reader: enough for the images a paint program saves, non-interlaced,
// indexed or 8-bit grey, RGB and RGBA.
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "codec.h"

namespace vilppudat {

namespace {

constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

std::vector<std::uint8_t> inflate_all(const std::vector<std::uint8_t>& in, std::size_t expected) {
  std::vector<std::uint8_t> out(expected);
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) throw CodecError("PNG: cannot start decompression");
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&zs, Z_FINISH);
  const std::size_t produced = out.size() - zs.avail_out;
  inflateEnd(&zs);
  if ((rc != Z_STREAM_END && rc != Z_BUF_ERROR && rc != Z_OK) || produced != expected)
    throw CodecError("PNG: image data is damaged or too short");
  return out;
}

int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  if (pb <= pc) return b;
  return c;
}

// Undoes the per-row filters in place; returns the rows without their filter bytes.
std::vector<std::uint8_t> unfilter(const std::vector<std::uint8_t>& data, std::size_t row_bytes,
                                   int height, int bytes_per_pixel) {
  std::vector<std::uint8_t> rows(row_bytes * static_cast<std::size_t>(height));
  for (int yy = 0; yy < height; ++yy) {
    const std::uint8_t* src = &data[static_cast<std::size_t>(yy) * (row_bytes + 1)];
    std::uint8_t* cur = &rows[static_cast<std::size_t>(yy) * row_bytes];
    const std::uint8_t* prev = yy > 0 ? cur - row_bytes : nullptr;
    const int filter = src[0];
    ++src;
    for (std::size_t i = 0; i < row_bytes; ++i) {
      const int a = i >= static_cast<std::size_t>(bytes_per_pixel) ? cur[i - bytes_per_pixel] : 0;
      const int b = prev ? prev[i] : 0;
      const int c = prev && i >= static_cast<std::size_t>(bytes_per_pixel) ? prev[i - bytes_per_pixel] : 0;
      int value = src[i];
      switch (filter) {
        case 0: break;
        case 1: value += a; break;
        case 2: value += b; break;
        case 3: value += (a + b) / 2; break;
        case 4: value += paeth(a, b, c); break;
        default: throw CodecError("PNG: unknown row filter " + std::to_string(filter));
      }
      cur[i] = static_cast<std::uint8_t>(value);
    }
  }
  return rows;
}

}  // namespace

Picture read_png(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 8 || std::memcmp(bytes.data(), signature, 8) != 0)
    throw CodecError("not a PNG image");

  std::uint32_t width = 0, height = 0;
  int bit_depth = 0, colour_type = -1, interlace = 0;
  std::vector<std::array<std::uint8_t, 3>> plte;
  std::vector<std::uint8_t> idat;
  bool seen_header = false, seen_end = false;

  std::size_t pos = 8;
  while (pos + 12 <= bytes.size() && !seen_end) {
    const std::uint32_t length = be32(&bytes[pos]);
    if (length > bytes.size() - pos - 12) throw CodecError("PNG: a chunk runs past the end of the file");
    const std::uint8_t* type = &bytes[pos + 4];
    const std::uint8_t* data = &bytes[pos + 8];
    if (std::memcmp(type, "IHDR", 4) == 0) {
      if (length != 13) throw CodecError("PNG: bad header");
      width = be32(data);
      height = be32(data + 4);
      bit_depth = data[8];
      colour_type = data[9];
      interlace = data[12];
      seen_header = true;
    } else if (std::memcmp(type, "PLTE", 4) == 0) {
      if (length % 3 != 0 || length > 768) throw CodecError("PNG: bad palette");
      plte.clear();
      for (std::uint32_t i = 0; i < length; i += 3) plte.push_back({data[i], data[i + 1], data[i + 2]});
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      idat.insert(idat.end(), data, data + length);
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      seen_end = true;
    }
    pos += 12 + std::size_t{length};
  }
  if (!seen_header) throw CodecError("PNG: no header");
  if (width == 0 || height == 0 || width > 4096 || height > 4096)
    throw CodecError("PNG: unsupported image size " + std::to_string(width) + "x" + std::to_string(height));
  if (interlace != 0) throw CodecError("PNG: interlaced images are not supported; save it without interlacing");

  int samples = 0;
  switch (colour_type) {
    case 0: samples = 1; break;  // grey
    case 2: samples = 3; break;  // RGB
    case 3: samples = 1; break;  // indexed
    case 4: samples = 2; break;  // grey + alpha
    case 6: samples = 4; break;  // RGBA
    default: throw CodecError("PNG: unknown colour type " + std::to_string(colour_type));
  }
  const bool indexed = colour_type == 3;
  if (indexed ? (bit_depth != 1 && bit_depth != 2 && bit_depth != 4 && bit_depth != 8) : bit_depth != 8)
    throw CodecError("PNG: " + std::to_string(bit_depth) +
                     "-bit samples are not supported; use an indexed (256-colour) or 8-bit image");
  if (indexed && plte.empty()) throw CodecError("PNG: indexed image without a palette");

  const std::size_t row_bytes = (std::size_t{width} * samples * bit_depth + 7) / 8;
  const int bpp = std::max(1, samples * bit_depth / 8);
  const auto data = inflate_all(idat, (row_bytes + 1) * height);
  const auto rows = unfilter(data, row_bytes, static_cast<int>(height), bpp);

  Picture picture;
  picture.width = static_cast<int>(width);
  picture.height = static_cast<int>(height);
  picture.pixels.resize(std::size_t{width} * height);

  if (indexed) {
    for (std::size_t i = 0; i < plte.size(); ++i)
      for (int c = 0; c < 3; ++c) picture.palette[i][c] = to_six_bits(plte[i][c]);
    const int per_byte = 8 / bit_depth;
    const int mask = (1 << bit_depth) - 1;
    for (std::uint32_t yy = 0; yy < height; ++yy) {
      const std::uint8_t* row = &rows[yy * row_bytes];
      for (std::uint32_t xx = 0; xx < width; ++xx) {
        const int shift = 8 - bit_depth * (1 + static_cast<int>(xx % per_byte));
        const int index = (row[xx / per_byte] >> shift) & mask;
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
      const std::uint8_t* s = row + std::size_t{xx} * samples;
      std::array<std::uint8_t, 3> rgb{};
      if (samples >= 3) rgb = {s[0], s[1], s[2]};
      else rgb = {s[0], s[0], s[0]};
      for (auto& v : rgb) v = to_six_bits(v);
      const std::uint32_t key = (std::uint32_t{rgb[0]} << 16) | (std::uint32_t{rgb[1]} << 8) | rgb[2];
      auto it = index_of.find(key);
      if (it == index_of.end()) {
        if (index_of.size() == 256)
          throw CodecError("PNG: the image has more than 256 colours; reduce it to 256 colours first");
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
