// The web build's CRC-32 against zlib's, which the window's build uses for the same files.
#include "platform/web/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

std::uint32_t zlib_crc(const std::vector<std::uint8_t>& bytes, std::uint32_t start = 0) {
  return static_cast<std::uint32_t>(crc32(start, bytes.data(), static_cast<uInt>(bytes.size())));
}

TEST(WebCrc32, AgreesWithZlib) {
  const std::string check = "123456789";
  const std::vector<std::uint8_t> nine(check.begin(), check.end());
  EXPECT_EQ(dos::web::crc32_update(0, nine.data(), nine.size()), 0xCBF43926u);

  std::vector<std::uint8_t> bytes;
  std::uint32_t x = 12345;
  for (std::size_t size : {0u, 1u, 7u, 256u, 4099u}) {
    bytes.resize(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    SCOPED_TRACE(size);
    EXPECT_EQ(dos::web::crc32_update(0, bytes.data(), bytes.size()), zlib_crc(bytes));
    // Continued over a split, as a file read in pieces is.
    const std::size_t half = size / 2;
    const std::uint32_t first = dos::web::crc32_update(0, bytes.data(), half);
    EXPECT_EQ(dos::web::crc32_update(first, bytes.data() + half, size - half), zlib_crc(bytes));
  }
  // zlib's starting call: crc32(0, Z_NULL, 0).
  EXPECT_EQ(dos::web::crc32_update(0, nullptr, 0), crc32(0L, Z_NULL, 0));
}

}  // namespace
