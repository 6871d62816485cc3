// platform: the PNG encoder, libpng's simplified writing interface.
#include "platform/png.h"

#include <png.h>

#include <cstdio>

#include "platform/machine.h"

namespace dos::png {

namespace {

// pixels: rows of the image in the layout that format names. Empty when libpng refuses.
std::vector<std::uint8_t> encode(int width, int height, std::uint32_t format,
                                 const std::uint8_t* pixels, const std::uint8_t* colormap,
                                 int colormap_entries) {
  // The structure starts zeroed because libpng expects unused fields to be null or zero; the
  // version tells it which layout this was built against.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = format;
  image.colormap_entries = static_cast<png_uint_32>(colormap_entries);
  png_alloc_size_t size = 0;
  // The first call tells the size, the second writes.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, colormap)) return {};
  // The stride of 0 in both calls means rows packed without padding, so pixels must be laid out
  // that way.
  std::vector<std::uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels, 0, colormap)) return {};
  // The second call puts the number of bytes really written into size, so the buffer is cut to
  // that.
  out.resize(size);
  return out;
}

}  // namespace

std::vector<std::uint8_t> encode_argb(int width, int height, std::span<const std::uint32_t> argb) {
  // The sign checks come first because a negative size would turn huge in the cast; multiplying as
  // size_t keeps a large picture from overflowing int.
  if (width <= 0 || height <= 0 ||
      argb.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
    return {};
  std::vector<std::uint8_t> rgba;
  rgba.reserve(argb.size() * 4);
  for (const std::uint32_t p : argb) {
    // PNG_FORMAT_RGBA is a byte order in memory, so shifts are used rather than a copy of the
    // words: 0xFF336699 becomes 33 66 99 FF.
    rgba.insert(rgba.end(), {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                             static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 24)});
  }
  return encode(width, height, PNG_FORMAT_RGBA, rgba.data(), nullptr, 0);
}

std::vector<std::uint8_t> encode_indexed(int width, int height,
                                         std::span<const std::uint8_t> pixels,
                                         std::span<const std::array<std::uint8_t, 3>> palette) {
  if (width <= 0 || height <= 0 || palette.empty() || palette.size() > 256 ||
      pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
    return {};
  std::vector<std::uint8_t> indices(pixels.begin(), pixels.end());
  // An index past the palette would make the file invalid: show it as entry 0.
  for (std::uint8_t& p : indices) {
    // With 16 palette entries, 15 stays and 16 becomes 0; entry 0 exists because an empty palette
    // was turned away above.
    if (p >= palette.size()) p = 0;
  }
  std::vector<std::uint8_t> colormap;
  for (const auto& c : palette) colormap.insert(colormap.end(), c.begin(), c.end());
  return encode(width, height, PNG_FORMAT_RGB_COLORMAP, indices.data(), colormap.data(),
                static_cast<int>(palette.size()));
}

bool write_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  // The encoders return an empty result on failure, so a failed picture stops here before the file
  // is opened and truncated.
  if (bytes.empty()) return false;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Closing flushes what stdio still buffers, so a full disk may show up only now.
  if (std::fclose(f) != 0) ok = false;
  if (!ok) std::remove(path.c_str());
  return ok;
}

bool write_screen(const std::string& path) {
  Frame frame;
  render(frame);
  return write_file(path, encode_argb(frame.width, frame.height, frame.argb));
}

}  // namespace dos::png
