// vilppu-dat: unpacking through the game's reader, packing through the encoder.
#include "datfile.h"

#include "picture/picture.h"
#include "platform/png.h"

namespace vilppudat {

namespace {

// Turns a picture file into pictures in memory and back, and a single picture into image bytes.
// Reading takes the records one by one and checks the sizes of each before copying it. Packing
// checks the count, then the sizes, then the title's colours, and encodes only when these hold.
// Both directions keep the order of this table, so a position in the vector also picks the name
// for an error message. Failures found here leave as CodecError, with nothing returned.
const char* const picture_names[pictures_per_file] = {
    "the title", "Sulo's win", "Vilppu's win", "the information picture", "the goodbye picture"};

// i counts from 0 and must be below pictures_per_file, as it indexes the table unchecked. The text
// counts from 1, so 0 gives "picture 1 (the title)".
std::string which(std::size_t i) {
  return "picture " + std::to_string(i + 1) + " (" + picture_names[i] + ")";
}

// The game sets only the first 250 palette entries when it shows the title; the last six
// keep the colours of the mode switch.
constexpr int title_palette_entries = 250;

// "250", "250 and 255", "250, 251 and 255".
std::string listed(const std::vector<int>& entries) {
  std::string text;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    if (k > 0) text += k + 1 == entries.size() ? " and " : ", ";
    text += std::to_string(entries[k]);
  }
  return text;
}

}  // namespace

std::vector<Picture> unpack(const std::string& dat_path) {
  auto file = dos::fopen(dat_path, "r");
  if (!file) throw CodecError("cannot open " + dat_path);
  std::vector<Picture> pictures;
  for (std::size_t i = 0; i < pictures_per_file; ++i) {
    vilppu::OmaKuva record;
    vilppu::lataa(*file, record);
    const long count = long{record.xres} * long{record.yres};
    // The signs are tested apart from the product, because -320 x -200 also gives 64000 and could
    // match koko. The null test guards the copy below.
    if (record.xres <= 0 || record.yres <= 0 || count != long{record.koko} || !record.kuva)
      throw CodecError(dat_path + ": " + which(i) + " has the sizes " +
                       std::to_string(record.xres) + "x" + std::to_string(record.yres) +
                       ", so the file is damaged or holds fewer than " +
                       std::to_string(pictures_per_file) + " pictures");
    Picture picture;
    picture.width = record.xres;
    picture.height = record.yres;
    // Keeps the low six bits, so 64 becomes 0 and the range 0-63 of Picture holds.
    for (std::size_t e = 0; e < 256; ++e)
      for (std::size_t c = 0; c < 3; ++c) picture.palette[e][c] = record.pal[e][c] & 0x3F;
    // Copied, because record ends with this pass of the loop.
    picture.pixels.assign(record.kuva.get(), record.kuva.get() + record.koko);
    pictures.push_back(std::move(picture));
  }
  file->close();
  return pictures;
}

std::vector<std::uint8_t> pack(const std::vector<Picture>& pictures) {
  // Has to come first: which() and pictures[0] below rely on five pictures being there.
  if (pictures.size() != pictures_per_file)
    throw CodecError("a picture file holds " + std::to_string(pictures_per_file) +
                     " pictures, not " + std::to_string(pictures.size()));
  for (std::size_t i = 0; i < pictures.size(); ++i)
    if (pictures[i].width != picture_width || pictures[i].height != picture_height)
      throw CodecError(which(i) + " is " + std::to_string(pictures[i].width) + "x" +
                       std::to_string(pictures[i].height) + "; the game shows only " +
                       std::to_string(picture_width) + "x" + std::to_string(picture_height) +
                       " pictures");
  // Judged by the pixels, not the palette: a colour set in entry 250 is accepted as long as no
  // title pixel has that index.
  std::array<bool, 256> used{};
  for (std::uint8_t px : pictures[0].pixels) used[px] = true;
  std::vector<int> beyond;
  for (int e = title_palette_entries; e < 256; ++e)
    if (used[static_cast<std::size_t>(e)]) beyond.push_back(e);
  if (!beyond.empty())
    throw CodecError(which(0) + " uses palette " + (beyond.size() > 1 ? "entries " : "entry ") +
                     listed(beyond) + "; the game loads only entries 0-" +
                     std::to_string(title_palette_entries - 1) +
                     " of the title's palette, so those pixels would show the colours the "
                     "mode switch left there. Move them to entries below " +
                     std::to_string(title_palette_entries));
  return encode_file(pictures);
}

std::vector<std::uint8_t> encode_image(const Picture& picture, ImageFormat format) {
  if (format == ImageFormat::bmp) return encode_bmp(picture);
  std::array<std::array<std::uint8_t, 3>, 256> palette{};
  // Spreads 0-63 over 0-255: 63 becomes 252 | 3 = 255, and 32 becomes 128 | 2 = 130.
  for (std::size_t e = 0; e < 256; ++e)
    for (std::size_t c = 0; c < 3; ++c) palette[e][c] = to_eight_bits(picture.palette[e][c]);
  auto bytes = dos::png::encode_indexed(picture.width, picture.height, picture.pixels, palette);
  // An empty result means the encoder failed; throwing here lets callers handle both formats
  // alike, since encode_bmp throws by itself.
  if (bytes.empty())
    throw CodecError("cannot make a PNG of a " + std::to_string(picture.width) + "x" +
                     std::to_string(picture.height) + " picture");
  return bytes;
}

std::string image_name(int number, ImageFormat format) {
  return "picture" + std::to_string(number) + (format == ImageFormat::bmp ? ".bmp" : ".png");
}

}  // namespace vilppudat
