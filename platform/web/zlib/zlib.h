// platform/web: the part of zlib's interface that the game uses (the CRC-32 of its replay
// files), for the web build, which has no zlib.
#pragma once

#include <cstddef>

#include "platform/web/crc32.h"

using uInt = unsigned int;
using uLong = unsigned long;
using Bytef = unsigned char;
#ifndef Z_NULL
#define Z_NULL 0
#endif

inline uLong crc32(uLong crc, const Bytef* buf, uInt len) {
  return dos::web::crc32_update(static_cast<std::uint32_t>(crc), buf, len);
}
