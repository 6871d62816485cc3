// Helpers of the picture tests: a private working folder and picture files built byte by
// byte.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "picture/picture.h"
#include "platform/headless/work_folder.h"
#include "platform/pc.h"

namespace picture_test {

using WorkFolder = dos::WorkFolder;

inline void write_bytes(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

inline std::string as_string(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// A picture's header: its sizes, the separator and a palette of all zeros (bytes 100).
inline std::string header(const std::string& sizes) {
  return sizes + "\n" + std::string(768, static_cast<char>(100));
}

// A record read by the game's reader from a file of these bytes, with the result and
// the bytes the file still gives after it (through the text-file rules).
struct Decoded {
  vilppu::OmaKuva kuva;
  std::int16_t result = -1;
  std::string rest;
};

inline Decoded decode(const std::string& bytes) {
  write_bytes("picture.dat", bytes);
  Decoded d;
  auto file = dos::fopen("picture.dat", "r");
  if (!file) return d;
  d.result = vilppu::lataa(*file, d.kuva);
  for (int c = file->getc(); c != dos::eof; c = file->getc())
    d.rest.push_back(static_cast<char>(c));
  return d;
}

// The first n pixels of a record, as numbers.
inline std::vector<int> first_pixels(const vilppu::OmaKuva& kuva, std::size_t n) {
  std::vector<int> out;
  for (std::size_t i = 0; i < n && kuva.kuva && i < kuva.kuva_size; ++i)
    out.push_back(kuva.kuva[i]);
  return out;
}

}  // namespace picture_test
