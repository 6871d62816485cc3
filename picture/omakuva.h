// picture: the picture record, one 320x200 picture with its 256-entry palette.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace vilppu {

struct OmaKuva {
  std::int16_t xres = 0;                 // width as read from the file
  std::int16_t yres = 0;                 // height as read from the file
  std::uint16_t koko = 0;                // xres * yres, low 16 bits, as the reader computed it
  std::uint8_t pal[256][3] = {};         // red, green, blue, each 0-63
  std::unique_ptr<std::uint8_t[]> kuva;  // pixel buffer, null when none
  std::size_t kuva_size = 0;             // bytes allocated in kuva

  std::span<const std::uint8_t> pixels() const { return {kuva.get(), kuva ? kuva_size : 0}; }
};

}  // namespace vilppu
