// platform/web: the CRC-32 of zlib and PNG (polynomial 0xEDB88320, reflected, inverted
// before and after), for the web build, which has no zlib.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dos::web {

// Continues `crc` (0 to start) over `size` bytes, as zlib's crc32 does.
std::uint32_t crc32_update(std::uint32_t crc, const std::uint8_t* bytes, std::size_t size);

}  // namespace dos::web
