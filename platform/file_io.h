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

// Why a file could not be read whole.
enum class ReadFailure {
  none,
  missing,     // no such file
  folder,      // a folder, not a file
  device,      // a device, a pipe or a socket: never opened for reading, it could block
  too_large,   // longer than the limit: not read at all
  changed,     // with a limit: it grew while it was read
  unreadable,  // no permission, or the system failed reading it
};

// The bytes of a regular file, or nothing when it cannot be opened, is not a regular file
// or cannot be read. The kind and size are looked at before any byte is read: a pipe or a
// device is never read (nor waited on), and a file longer than `limit` bytes is not read.
// `*why`, when given, says why nothing came back.
std::optional<std::vector<std::uint8_t>> read_regular_file(
    const std::string& path, std::size_t limit = std::numeric_limits<std::size_t>::max(),
    ReadFailure* why = nullptr);

// One line for a failure, as "vilppu: FILE: ..." ends: "there is no such file", ...
const char* failure_text(ReadFailure why);

// Writes all `size` bytes, going on after interruptions and short writes. False when the
// system refused some of them.
bool write_fully(int fd, const void* data, std::size_t size);

}  // namespace dos
