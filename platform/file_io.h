// platform: whole-file reads and complete writes on file descriptors, shared by the DOS
// text files and the replay files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace dos {

// The bytes of a regular file, or nothing when it cannot be opened, is not a regular file
// or cannot be read. A file longer than `limit` bytes reads as nothing too, and sets
// `*too_large` when that is given.
std::optional<std::vector<std::uint8_t>> read_regular_file(
    const std::string& path, std::size_t limit = std::numeric_limits<std::size_t>::max(),
    bool* too_large = nullptr);

// Writes all `size` bytes, going on after interruptions and short writes. False when the
// system refused some of them.
bool write_fully(int fd, const void* data, std::size_t size);

}  // namespace dos
