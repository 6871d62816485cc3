// picture: start-up loading, the picture file reader, the picture record and its
// display in the 256-colour mode.
// May include: platform, game/globals.h, menu (the settings step of the loading).
#pragma once

#include <cstdint>

#include "game/globals.h"

namespace vilppu {

void loader();  // loading screen, settings file, pictures 1-4
std::int16_t lataa(dos::TextFile& tahd, OmaKuva& imizi);  // 0 read, 1 no memory
void vapauta(OmaKuva& imizi);
// Stores a decoded pixel and advances kera. Stores nothing outside the buffer.
void epikseli(std::uint16_t xi, std::uint8_t vari, OmaKuva& amizi);
// Shows a record's pixels in mode 13h; a record without a whole picture shows nothing.
void nayta(const OmaKuva& kuva);

}  // namespace vilppu
