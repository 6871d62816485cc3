// Windows bitmaps: the uncompressed forms a paint program saves, 1- to 8-bit indexed and
// 24- or 32-bit true colour.
#include <cstring>
#include <map>
#include <string>

#include "codec.h"

namespace vilppudat {

namespace {

// Writes a picture as an 8-bit bitmap and reads bitmaps back into pictures, working on bytes in
// memory. The reader takes its numbers from fixed places in the headers, checks them against the
// length of the input, and only then touches palette or pixels. Indexed images keep their indices,
// while true-colour ones get a palette built during the scan. Rows are padded to four bytes in the
// file but not in Picture, and both directions turn the file's row order into top to bottom.
constexpr std::size_t file_header = 14;
constexpr std::size_t info_header = 40;

// Each byte is widened before its shift, since a plain int shifted by 24 could run into the sign
// bit. The caller makes sure that four bytes are there.
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}
std::uint16_t le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
// Low byte first: 2835 is 0x0B13 and goes out as 13 0B 00 00.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

}  // namespace

std::vector<std::uint8_t> encode_bmp(const Picture& picture) {
  // The signs are tested before the casts, which would turn a negative size into a huge one. The
  // pixel count has to match because the row loop below copies by width and height alone.
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.pixels.size() != std::size_t(picture.width) * std::size_t(picture.height))
    throw CodecError("picture sizes do not match its pixels");
  // Rounds the row up to a multiple of four: 320 stays 320, 321 becomes 324.
  const std::size_t stride = (std::size_t(picture.width) + 3) & ~std::size_t{3};
  const std::size_t palette_bytes = 256 * 4;
  // 14 + 40 + 1024 = 1078, so a 320x200 picture makes a file of 65078 bytes.
  const std::size_t offset = file_header + info_header + palette_bytes;
  const std::size_t image_bytes = stride * std::size_t(picture.height);

  std::vector<std::uint8_t> out;
  out.reserve(offset + image_bytes);
  out.push_back('B');
  out.push_back('M');
  put32(out, static_cast<std::uint32_t>(offset + image_bytes));
  put32(out, 0);
  put32(out, static_cast<std::uint32_t>(offset));
  put32(out, info_header);
  put32(out, static_cast<std::uint32_t>(picture.width));
  put32(out, static_cast<std::uint32_t>(picture.height));  // positive: bottom row first
  put16(out, 1);                                           // planes
  put16(out, 8);                                           // bits per pixel
  put32(out, 0);                                           // no compression
  put32(out, static_cast<std::uint32_t>(image_bytes));
  put32(out, 2835);  // 72 dots per inch
  put32(out, 2835);
  put32(out, 256);  // colours used
  put32(out, 0);
  // Blue, green, red and a zero byte, the reverse of the order in Picture.
  for (const auto& entry : picture.palette) {
    out.push_back(to_eight_bits(entry[2]));
    out.push_back(to_eight_bits(entry[1]));
    out.push_back(to_eight_bits(entry[0]));
    out.push_back(0);
  }
  // Last row first, to agree with the positive height in the header.
  for (int y = picture.height - 1; y >= 0; --y) {
    const auto* row = &picture.pixels[std::size_t(y) * std::size_t(picture.width)];
    out.insert(out.end(), row, row + picture.width);
    out.insert(out.end(), stride - std::size_t(picture.width), 0);
  }
  return out;
}

Picture read_bmp(std::span<const std::uint8_t> bytes) {
  // The length is tested first, so the signature and the header fields read below, the last ending
  // at byte 49, lie inside the 54 bytes.
  if (bytes.size() < file_header + info_header || bytes[0] != 'B' || bytes[1] != 'M')
    throw CodecError("not a BMP image");
  const std::uint32_t offset = le32(&bytes[10]);
  const std::uint32_t header_size = le32(&bytes[14]);
  // Longer headers are accepted and their extra fields skipped; header_size is still needed to
  // find the palette. The subtraction cannot wrap after the length test above.
  if (header_size < info_header || header_size > bytes.size() - file_header)
    throw CodecError("BMP: unsupported header; save it as a Windows bitmap");
  const auto width = static_cast<std::int32_t>(le32(&bytes[18]));
  const auto raw_height = static_cast<std::int32_t>(le32(&bytes[22]));
  const int bits = le16(&bytes[28]);
  const std::uint32_t compression = le32(&bytes[30]);
  std::uint32_t colours = le32(&bytes[46]);

  const bool top_down = raw_height < 0;
  // Widened before the sign is turned, as the lowest 32-bit value has no positive counterpart in
  // 32 bits.
  const std::int64_t height = top_down ? -std::int64_t{raw_height} : raw_height;
  // The limits also keep the size sums below small: 4096x4096 at 32 bits is 64 MiB.
  if (width <= 0 || height <= 0 || width > 4096 || height > 4096)
    throw CodecError("BMP: unsupported image size " + std::to_string(width) + "x" +
                     std::to_string(height));
  if (compression != 0 && !(compression == 3 && bits == 32))
    throw CodecError("BMP: compressed bitmaps are not supported; save it uncompressed");
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
    throw CodecError("BMP: " + std::to_string(bits) + "-bit images are not supported");

  // Rows are padded to whole 32-bit words: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 = 8
  // words, 32 bytes.
  const std::size_t stride = ((std::size_t(width) * std::size_t(bits) + 31) / 32) * 4;
  // offset is tested first so that the subtraction cannot wrap. This one check covers the row
  // reads through row_at.
  if (offset > bytes.size() || stride * std::size_t(height) > bytes.size() - offset)
    throw CodecError("BMP: the image data is cut short");

  Picture picture;
  picture.width = width;
  picture.height = static_cast<int>(height);
  picture.pixels.resize(std::size_t(width) * std::size_t(height));
  // y counts from the top. In a bottom-up file of 200 rows, y = 0 is stored row 199.
  auto row_at = [&](std::int64_t y) {
    const std::int64_t stored = top_down ? y : height - 1 - y;
    return &bytes[offset + std::size_t(stored) * stride];
  };

  if (bits <= 8) {
    const std::size_t max_colours = std::size_t{1} << bits;
    // Zero stands for the full table of the bit depth, and larger counts are cut to it, so i stays
    // within the 256 palette entries.
    if (colours == 0 || colours > max_colours) colours = static_cast<std::uint32_t>(max_colours);
    const std::size_t table = file_header + header_size;
    // The table has to end before the pixels begin. As offset is already known to lie within the
    // input, this bounds the entry reads too.
    if (table + std::size_t{colours} * 4 > offset)
      throw CodecError("BMP: the palette is cut short");
    for (std::uint32_t i = 0; i < colours; ++i) {
      const std::uint8_t* e = &bytes[table + std::size_t{i} * 4];
      picture.palette[i] = {to_six_bits(e[2]), to_six_bits(e[1]), to_six_bits(e[0])};
    }
    const int per_byte = 8 / bits;
    const int mask = (1 << bits) - 1;
    for (std::int64_t y = 0; y < height; ++y) {
      const std::uint8_t* row = row_at(y);
      for (std::int32_t x = 0; x < width; ++x) {
        // The leftmost pixel sits in the highest bits: at 4 bits, x = 0 shifts by 4 and x = 1 by
        // 0; at 8 bits the shift is 0.
        const int shift = 8 - bits * (1 + x % per_byte);
        const int index = (row[x / per_byte] >> shift) & mask;
        if (static_cast<std::uint32_t>(index) >= colours)
          throw CodecError("BMP: a pixel uses colour " + std::to_string(index) +
                           ", past the end of the palette");
        picture.pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
            static_cast<std::uint8_t>(index);
      }
    }
    return picture;
  }

  // True colour (blue, green, red order): its distinct colours become the palette.
  const std::size_t step = std::size_t(bits) / 8;
  // Maps a packed colour to its palette index. The scan runs from the top whatever the stored
  // order, so indices follow first appearance in the picture.
  std::map<std::uint32_t, std::uint8_t> index_of;
  for (std::int64_t y = 0; y < height; ++y) {
    const std::uint8_t* row = row_at(y);
    for (std::int32_t x = 0; x < width; ++x) {
      const std::uint8_t* s = row + std::size_t(x) * step;
      // Cut to six bits before the lookup, so near colours share an entry: 200 and 203 both become
      // 50. The limit of 256 counts these reduced colours.
      const std::array<std::uint8_t, 3> rgb = {to_six_bits(s[2]), to_six_bits(s[1]),
                                               to_six_bits(s[0])};
      const std::uint32_t key =
          (std::uint32_t{rgb[0]} << 16) | (std::uint32_t{rgb[1]} << 8) | rgb[2];
      auto it = index_of.find(key);
      if (it == index_of.end()) {
        // Tested before the cast below: the 256th colour gets index 255, and one more would wrap
        // to 0.
        if (index_of.size() == 256)
          throw CodecError(
              "BMP: the image has more than 256 colours; reduce it to 256 colours first");
        const auto index = static_cast<std::uint8_t>(index_of.size());
        picture.palette[index] = rgb;
        it = index_of.emplace(key, index).first;
      }
      picture.pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] = it->second;
    }
  }
  return picture;
}

// Anything without the "BM" signature, empty input included, goes to read_png, which then has to
// accept or refuse it.
Picture read_image(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return read_bmp(bytes);
  return read_png(bytes);
}

}  // namespace vilppudat
