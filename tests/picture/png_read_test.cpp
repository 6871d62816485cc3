// The picture tool's PNG reader on the kinds of file paint programs save: indexed at every
// bit depth, grey and colour with and without alpha, 16-bit samples, interlaced rows; and
// damaged or oversized files refused with a plain message.
#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <string>
#include <vector>

#include "codec.h"

namespace {

// Writes small PNG images in memory with libpng and hands the bytes to vilppudat::read_png, then
// checks the pixels, the palette or the error text that comes back. A Spec gives the size and
// format, and a callback passed to write_png supplies the samples, so a test can state its picture
// as a formula. Nothing goes through the disk: libpng's output is gathered by append in a vector.
// The damage tests start from such a vector and change or cut its bytes.
struct Spec {
  int width, height, bit_depth, colour_type, interlace;
};

// libpng delivers its output in pieces, so they must be added at the end. The pointer fetched here
// is the one write_png gave to png_set_write_fn, and it must point to a vector of this type for
// the cast to hold.
void append(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

// sample(x, y, channel) gives each sample's value at the image's bit depth.
template <typename Sample>
std::vector<std::uint8_t> write_png(const Spec& s, int palette_entries, Sample sample) {
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // With no error handler given above, libpng reports an error by jumping back to here. The
  // failure is recorded without ending the test, and the caller gets an empty vector.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "libpng could not write the test image";
    return {};
  }
  png_set_write_fn(png, &out, append, nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(s.width), static_cast<png_uint_32>(s.height),
               s.bit_depth, s.colour_type, s.interlace, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  for (int i = 0; i < palette_entries; ++i) {
    // The channels follow different formulas, so swapped channels or shifted entries show up:
    // entry 3 is (12, 252, 21). The byte cast wraps the first channel from entry 64 on; entry 255
    // has 1020 there, stored as 252.
    palette.push_back({static_cast<png_byte>(i * 4), static_cast<png_byte>(255 - i),
                       static_cast<png_byte>(i * 7 % 256)});
  }
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), palette_entries);
  png_write_info(png, info);
  png_set_packing(png);  // rows hold one byte a sample below 8 bits
  const int samples = s.colour_type == PNG_COLOR_TYPE_RGB          ? 3
                      : s.colour_type == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                      : s.colour_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                   : 1;
  const int bytes = s.bit_depth == 16 ? 2 : 1;
  // The outer vector has its full length from the start, and a row's address is taken only after
  // the row is filled, because growth could move the bytes and leave a dangling pointer.
  // png_write_image needs the whole image at once, since interlacing takes several passes over the
  // rows.
  std::vector<std::vector<png_byte>> rows(static_cast<std::size_t>(s.height));
  std::vector<png_bytep> pointers;
  for (int y = 0; y < s.height; ++y) {
    auto& row = rows[static_cast<std::size_t>(y)];
    for (int x = 0; x < s.width; ++x) {
      for (int c = 0; c < samples; ++c) {
        const unsigned v = sample(x, y, c);
        // PNG stores 16-bit samples high byte first: 0xFC00 becomes FC 00.
        if (bytes == 2) row.push_back(static_cast<png_byte>(v >> 8));
        row.push_back(static_cast<png_byte>(v));
      }
    }
    pointers.push_back(row.data());
  }
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

TEST(PngRead, IndexedImagesKeepTheirIndicesAndPaletteAtEveryBitDepth) {
  for (const int depth : {1, 2, 4, 8}) {
    for (const int interlace : {PNG_INTERLACE_NONE, PNG_INTERLACE_ADAM7}) {
      SCOPED_TRACE(std::to_string(depth) + " bits, interlace " + std::to_string(interlace));
      // The palette is as large as the bit depth allows. The width of 37 leaves the last byte of a
      // row partly used below 8 bits: at 1 bit a row is four full bytes and 5 bits.
      const int entries = 1 << depth;
      const auto index = [&](int x, int y) { return (x * 3 + y * 5) % entries; };
      const auto bytes = write_png({37, 11, depth, PNG_COLOR_TYPE_PALETTE, interlace}, entries,
                                   [&](int x, int y, int) { return unsigned(index(x, y)); });
      const vilppudat::Picture p = vilppudat::read_png(bytes);
      ASSERT_EQ(p.width, 37);
      ASSERT_EQ(p.height, 11);
      for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 37; ++x)
          ASSERT_EQ(p.pixels[static_cast<std::size_t>(y * 37 + x)], index(x, y)) << x << "," << y;
      // The expected colour goes through to_six_bits too, so this checks the entry's place and
      // channel order; the conversion itself is held to fixed numbers in the next test.
      const int last = entries - 1;
      EXPECT_EQ(p.palette[static_cast<std::size_t>(last)],
                (std::array<std::uint8_t, 3>{
                    vilppudat::to_six_bits(static_cast<std::uint8_t>(last * 4)),
                    vilppudat::to_six_bits(static_cast<std::uint8_t>(255 - last)),
                    vilppudat::to_six_bits(static_cast<std::uint8_t>(last * 7 % 256))}));
    }
  }
}

TEST(PngRead, GreyAndColourImagesGetAPaletteOfTheirColours) {
  // Left half one colour, right half another; the first appears first.
  const struct {
    const char* what;
    Spec spec;
    // One value per channel; channels that a format lacks stay 0 and are not asked for. Grey of 4
    // bits is spread to 8 before the cut to six: 8 becomes 136, then 34. The alpha values differ
    // from case to case, yet the expected colours ignore them.
    unsigned left[4], right[4];
    std::array<std::uint8_t, 3> first, second;
  } cases[] = {
      {"grey 8", {8, 4, 8, PNG_COLOR_TYPE_GRAY, 0}, {255}, {0}, {63, 63, 63}, {0, 0, 0}},
      {"grey 4", {8, 4, 4, PNG_COLOR_TYPE_GRAY, 0}, {15}, {8}, {63, 63, 63}, {34, 34, 34}},
      {"grey + alpha",
       {8, 4, 8, PNG_COLOR_TYPE_GRAY_ALPHA, 0},
       {128, 0},
       {64, 255},
       {32, 32, 32},
       {16, 16, 16}},
      {"RGB 8", {8, 4, 8, PNG_COLOR_TYPE_RGB, 0}, {255, 0, 0}, {0, 252, 4}, {63, 0, 0}, {0, 63, 1}},
      {"RGBA 8 interlaced",
       {8, 4, 8, PNG_COLOR_TYPE_RGB_ALPHA, 1},
       {255, 0, 0, 0},
       {0, 252, 4, 9},
       {63, 0, 0},
       {0, 63, 1}},
      {"RGB 16",
       {8, 4, 16, PNG_COLOR_TYPE_RGB, 0},
       {65535, 0, 0},
       {0, 0xFC00, 0x0400},
       {63, 0, 0},
       {0, 63, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto bytes = write_png(c.spec, 0, [&](int x, int, int ch) {
      return x < c.spec.width / 2 ? c.left[ch] : c.right[ch];
    });
    const vilppudat::Picture p = vilppudat::read_png(bytes);
    // The pixels are the top left corner, the end of the first row and the end of the last row (8
    // x 4 = 32 pixels).
    EXPECT_EQ(p.pixels[0], 0);
    EXPECT_EQ(p.pixels[7], 1);
    EXPECT_EQ(p.pixels[31], 1);
    EXPECT_EQ(p.palette[0], c.first);
    EXPECT_EQ(p.palette[1], c.second);
  }
}

TEST(PngRead, DamagedAndOversizedFilesAreRefusedWithAPlainMessage) {
  const auto good = write_png({320, 200, 8, PNG_COLOR_TYPE_PALETTE, 0}, 16,
                              [](int x, int y, int) { return unsigned((x ^ y) & 15); });
  ASSERT_NO_THROW(vilppudat::read_png(good));
  // Gives the error text, or "(read)" when the file was accepted, which matches none of the
  // expected messages. An exception of another type escapes and fails the test.
  const auto refused = [](std::vector<std::uint8_t> bytes) {
    try {
      vilppudat::read_png(bytes);
    } catch (const vilppudat::CodecError& e) {
      return std::string(e.what());
    }
    return std::string("(read)");
  };
  // The signature takes 8 bytes and the header chunk the next 25, the last four being its
  // checksum. Byte 30 lies in that checksum, so the sizes stay valid and only the check fails.
  auto crc = good;
  crc[30] ^= 0x40;  // inside the header chunk
  EXPECT_EQ(refused(crc).rfind("PNG: ", 0), 0u) << refused(crc);
  auto cut = good;
  cut.resize(cut.size() / 2);
  EXPECT_EQ(refused(cut).rfind("PNG: ", 0), 0u) << refused(cut);
  // The bare signature counts as a PNG that ends too early, while the three bytes below are turned
  // away as another kind of file.
  EXPECT_EQ(refused({good.begin(), good.begin() + 8}).rfind("PNG: ", 0), 0u);
  EXPECT_EQ(refused({'G', 'I', 'F'}), "not a PNG image");
  // An index past the palette.
  const auto past = write_png({4, 4, 8, PNG_COLOR_TYPE_PALETTE, 0}, 4,
                              [](int x, int, int) { return unsigned(x == 3 ? 9 : 0); });
  EXPECT_NE(refused(past).find("past the end of the palette"), std::string::npos) << refused(past);
  // More than the reader takes.
  const auto wide =
      write_png({5000, 1, 8, PNG_COLOR_TYPE_GRAY, 0}, 0, [](int, int, int) { return 0u; });
  EXPECT_NE(refused(wide).find("unsupported image size"), std::string::npos) << refused(wide);
  // Steps of 4 keep the 300 colours distinct after the cut to six bits: x = 299 gives red 172 and
  // green 16, or 43 and 4.
  const auto colours = write_png({300, 1, 8, PNG_COLOR_TYPE_RGB, 0}, 0, [](int x, int, int c) {
    return c == 0 ? unsigned(x % 64 * 4) : c == 1 ? unsigned(x / 64 * 4) : 0u;
  });
  EXPECT_NE(refused(colours).find("more than 256 colours"), std::string::npos) << refused(colours);
}

}  // namespace
