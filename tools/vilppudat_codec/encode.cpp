// The picture file's encoder.
#include <cstdio>
#include <string>

#include "codec.h"

namespace vilppudat {

namespace {

constexpr std::uint8_t run_mark = 'N';
constexpr std::uint8_t escape_mark = 'F';
constexpr std::uint8_t carriage_return = 13;
constexpr int value_offset = 100;

// A colour the reader would not take as a literal pixel: a carriage return is dropped,
// "F" and "N" begin items. Ctrl-Z (26) reads as end of file, which the reader stores as
// colour 26 and steps over, so it can stand as itself.
bool needs_escape_as_pixel(std::uint8_t colour) {
  return colour == carriage_return || colour == escape_mark || colour == run_mark;
}
// As a run's colour only the dropped carriage return and "F" need the escape: the reader
// takes any other byte there, "N" and Ctrl-Z included, as the colour itself.
bool needs_escape_as_run_colour(std::uint8_t colour) {
  return colour == carriage_return || colour == escape_mark;
}

std::uint8_t escaped(std::uint8_t colour) {
  return static_cast<std::uint8_t>(colour + value_offset);
}

int decimal_digits(int n) {
  int digits = 1;
  while (n >= 10) {
    n /= 10;
    ++digits;
  }
  return digits;
}

void append_text(std::vector<std::uint8_t>& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
}

// One stretch of `length` pixels of one colour, as literal pixels or as a run, whichever
// is shorter (literals on a tie: they need no count).
void append_stretch(std::vector<std::uint8_t>& out, std::uint8_t colour, int length) {
  const int literal_cost = length * (needs_escape_as_pixel(colour) ? 2 : 1);
  const int run_cost =
      1 + (needs_escape_as_run_colour(colour) ? 2 : 1) + decimal_digits(length) + 1;
  if (literal_cost <= run_cost) {
    for (int i = 0; i < length; ++i) {
      if (needs_escape_as_pixel(colour)) {
        out.push_back(escape_mark);
        out.push_back(escaped(colour));
      } else {
        out.push_back(colour);
      }
    }
    return;
  }
  out.push_back(run_mark);
  if (needs_escape_as_run_colour(colour)) {
    out.push_back(escape_mark);
    out.push_back(escaped(colour));
  } else {
    out.push_back(colour);
  }
  append_text(out, std::to_string(length));
  out.push_back(' ');  // the byte the reader skips behind a count
}

}  // namespace

std::vector<std::uint8_t> encode_picture(const Picture& picture) {
  if (picture.width <= 0 || picture.height <= 0)
    throw CodecError("picture sizes must be positive, not " + std::to_string(picture.width) + "x" +
                     std::to_string(picture.height));
  const long count = long{picture.width} * picture.height;
  if (count > 65535)
    throw CodecError("a picture of " + std::to_string(picture.width) + "x" +
                     std::to_string(picture.height) + " has more pixels than the file can count");
  if (picture.pixels.size() != static_cast<std::size_t>(count))
    throw CodecError("picture has " + std::to_string(picture.pixels.size()) +
                     " pixels, its sizes need " + std::to_string(count));

  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(count) / 4 + 800);
  // The reader skips exactly one byte after the height: a line feed (a carriage return
  // would be dropped and the palette's first byte skipped instead).
  append_text(out, std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n");
  for (const auto& entry : picture.palette)
    for (std::uint8_t value : entry)
      out.push_back(static_cast<std::uint8_t>((value & 0x3F) + value_offset));

  const auto& px = picture.pixels;
  std::size_t i = 0;
  while (i < px.size()) {
    std::size_t end = i + 1;
    while (end < px.size() && px[end] == px[i]) ++end;
    append_stretch(out, px[i], static_cast<int>(end - i));
    i = end;
  }
  return out;
}

std::vector<std::uint8_t> encode_file(std::span<const Picture> pictures) {
  std::vector<std::uint8_t> out;
  for (const Picture& picture : pictures) {
    auto bytes = encode_picture(picture);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw CodecError("cannot open " + path);
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[65536];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + got);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) throw CodecError("cannot read " + path);
  return bytes;
}

void write_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw CodecError("cannot create " + path);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) throw CodecError("cannot write " + path);
}

}  // namespace vilppudat
