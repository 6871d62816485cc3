// platform: whole-file reads and complete writes on file descriptors.
#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace dos {

std::optional<std::vector<std::uint8_t>> read_regular_file(const std::string& path,
                                                           std::size_t limit, ReadFailure* why) {
  ReadFailure failure = ReadFailure::none;
  auto failed = [&](ReadFailure f) {
    failure = f;
    if (why) *why = failure;
    return std::nullopt;
  };
  if (why) *why = ReadFailure::none;
  // What it is, before opening it: opening a pipe for reading waits for a writer.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return failed(errno == ENOENT || errno == ENOTDIR ? ReadFailure::missing
                                                      : ReadFailure::unreadable);
  if (S_ISDIR(st.st_mode)) return failed(ReadFailure::folder);
  if (!S_ISREG(st.st_mode)) return failed(ReadFailure::device);
  if (static_cast<std::uint64_t>(st.st_size) > limit) return failed(ReadFailure::too_large);
  // Not blocking, in case it was swapped for a pipe since: the kind is checked again on
  // what was opened.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return failed(errno == ENOENT ? ReadFailure::missing : ReadFailure::unreadable);
  std::optional<std::vector<std::uint8_t>> result;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    failure = ReadFailure::device;
  } else if (static_cast<std::uint64_t>(st.st_size) > limit) {
    failure = ReadFailure::too_large;
  } else {
    std::vector<std::uint8_t> data;
    data.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t buf[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        failure = ReadFailure::unreadable;
        break;
      }
      if (n == 0) {
        result = std::move(data);
        break;
      }
      // It grew while being read. A read with a limit takes the file as its size said it
      // was, so that what it holds stays within what was reserved for it.
      if (limit != std::numeric_limits<std::size_t>::max() &&
          static_cast<std::size_t>(n) > static_cast<std::size_t>(st.st_size) - data.size()) {
        failure = ReadFailure::changed;
        break;
      }
      if (static_cast<std::size_t>(n) > limit - data.size()) {
        failure = ReadFailure::too_large;
        break;
      }
      data.insert(data.end(), buf, buf + n);
    }
  }
  ::close(fd);
  if (why) *why = result ? ReadFailure::none : failure;
  return result;
}

const char* failure_text(ReadFailure why) {
  switch (why) {
    case ReadFailure::none:
      return "read";
    case ReadFailure::missing:
      return "there is no such file";
    case ReadFailure::folder:
      return "it is a folder, not a file";
    case ReadFailure::device:
      return "it is a device or a pipe, not a file";
    case ReadFailure::too_large:
      return "the file is too large";
    case ReadFailure::changed:
      return "the file changed while it was read";
    case ReadFailure::unreadable:
      break;
  }
  return "cannot read the file";
}

// After a short write the pointer and the count move together: if 60 of 100 bytes go out, the next
// call offers the last 40. On false, some bytes may already be written.
bool write_fully(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace dos
