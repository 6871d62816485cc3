// platform: DOS text files. A file read is loaded whole and read from memory with the
// text-mode rules (CR dropped, Ctrl-Z is the end); a file written is kept in memory and
// replaces the old file in one step when it is closed. Names are found as DOS finds
// them, without regard to the case of their letters.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/read_fallback.h"

namespace dos {

int TextFile::printf(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const int n = vprintf(format, args);
  va_end(args);
  return n;
}

namespace {

// A file that could not be written is lost only where the player is told: one line on
// standard error with the file's full name and the reason.
void report_write_failure(const std::string& path, int err) {
  std::string shown = path;
  if (shown.empty() || shown[0] != '/') {
    if (char* here = ::getcwd(nullptr, 0)) {
      shown = std::string(here) + "/" + path;
      std::free(here);
    }
  }
  std::fprintf(stderr, "vilppu: cannot write %s: %s\n", shown.c_str(),
               err != 0 ? std::strerror(err) : "write error");
}

constexpr int ctrl_z = 0x1A;
constexpr int cr = 0x0D;

bool is_space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f';
}

class ReadFile final : public TextFile {
 public:
  explicit ReadFile(std::vector<std::uint8_t> data) : data_(std::move(data)) {}

  int getc() override {
    if (!pushed_.empty()) {
      const int c = pushed_.back();
      pushed_.pop_back();
      return c;
    }
    for (;;) {
      if (pos_ >= data_.size()) return eof;
      const int c = data_[pos_];
      if (c == ctrl_z) return eof;  // not consumed: a seek steps over it
      ++pos_;
      if (c != cr) return c;
    }
  }

  int ungetc(int c) override {
    if (c == eof) return eof;
    pushed_.push_back(c & 0xFF);
    return c & 0xFF;
  }

  int scan_int(std::int16_t& value) override {
    std::uint16_t v = 0;
    const int r = scan(v, true);
    if (r == 1) value = static_cast<std::int16_t>(v);
    return r;
  }

  int scan_uint(std::uint16_t& value) override {
    std::uint16_t v = 0;
    const int r = scan(v, false);
    if (r == 1) value = v;
    return r;
  }

  std::int32_t tell() override {
    const auto back = static_cast<std::int64_t>(pushed_.size());
    const auto p = static_cast<std::int64_t>(pos_) - back;
    return static_cast<std::int32_t>(p < 0 ? 0 : p);
  }

  int seek(std::int32_t offset) override {
    if (offset < 0 || static_cast<std::size_t>(offset) > data_.size()) return -1;
    pos_ = static_cast<std::size_t>(offset);
    pushed_.clear();
    return 0;
  }

  int putc(int) override { return eof; }
  int vprintf(const char*, std::va_list) override { return -1; }
  bool close() override {
    data_.clear();
    pushed_.clear();
    pos_ = 0;
    return true;
  }

 private:
  // fscanf "%d" / "%u": white space, an optional sign, decimal digits. The number is
  // gathered in unsigned arithmetic, so an overlong one keeps its low 16 bits.
  int scan(std::uint16_t& out, bool /*is_signed*/) {
    int c = getc();
    while (c != eof && is_space(c)) c = getc();
    if (c == eof) return eof;
    bool negative = false;
    if (c == '-' || c == '+') {
      negative = c == '-';
      c = getc();
      if (c == eof) return eof;
    }
    if (c < '0' || c > '9') {
      ungetc(c);
      return 0;
    }
    std::uint32_t v = 0;
    while (c >= '0' && c <= '9') {
      v = v * 10u + static_cast<std::uint32_t>(c - '0');
      c = getc();
    }
    if (c != eof) ungetc(c);
    if (negative) v = 0u - v;
    out = static_cast<std::uint16_t>(v & 0xFFFFu);
    return 1;
  }

  std::vector<std::uint8_t> data_;
  std::size_t pos_ = 0;
  std::vector<int> pushed_;
};

// A file being written. Normally `fd` is a new file beside the target that takes the
// target's place when it is closed whole. When no file could be made beside the target,
// `temp` is empty and `fd` is the target itself, rewritten from its start on closing.
class WriteFile final : public TextFile {
 public:
  WriteFile(std::string target, std::string temp, int fd, bool created = false)
      : target_(std::move(target)), temp_(std::move(temp)), fd_(fd), created_(created) {}
  ~WriteFile() override {
    // Not closed: the program ended half-way, and the old file stays as it was.
    if (fd_ >= 0) {
      ::close(fd_);
      if (in_place()) {
        if (created_) ::unlink(target_.c_str());
      } else {
        ::unlink(temp_.c_str());
      }
    }
  }
  WriteFile(const WriteFile&) = delete;
  WriteFile& operator=(const WriteFile&) = delete;

  int getc() override { return eof; }
  int ungetc(int) override { return eof; }
  int scan_int(std::int16_t&) override { return eof; }
  int scan_uint(std::uint16_t&) override { return eof; }
  std::int32_t tell() override { return static_cast<std::int32_t>(out_.size()); }
  int seek(std::int32_t) override { return -1; }

  int putc(int c) override {
    if (fd_ < 0) return eof;
    c &= 0xFF;
    if (c == '\n') out_.push_back('\r');
    out_.push_back(static_cast<char>(c));
    return c;
  }

  int vprintf(const char* format, std::va_list args) override {
    if (fd_ < 0) return -1;
    std::va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0) return -1;
    std::vector<char> text(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    for (int i = 0; i < n; ++i) putc(static_cast<unsigned char>(text[static_cast<std::size_t>(i)]));
    return n;
  }

  bool close() override {
    if (fd_ < 0) return false;
    bool ok = true;
    int err = 0;
    const auto failed = [&] {
      if (ok) err = errno;
      ok = false;
    };
    errno = 0;
    if (in_place() && ::ftruncate(fd_, 0) != 0) failed();
    if (ok && !write_fully(fd_, out_.data(), out_.size())) failed();
    if (ok && ::fsync(fd_) != 0) failed();
    if (::close(fd_) != 0) failed();
    fd_ = -1;
    if (!in_place()) {
      if (ok && std::rename(temp_.c_str(), target_.c_str()) != 0) failed();
      if (!ok) ::unlink(temp_.c_str());
    }
    out_.clear();
    if (!ok) report_write_failure(target_, err);
    return ok;
  }

 private:
  bool in_place() const { return temp_.empty(); }

  std::string target_, temp_;
  int fd_;
  bool created_;
  std::string out_;
};

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_dos_name(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The file that a program's file name means: the name itself when it exists, else a file
// of the same folder whose name differs from it only in the case of its letters (the
// first in byte order when there are several), else the name itself, for a new file.
std::string find_file(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return path;
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string prefix = slash == std::string::npos ? "" : folder;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return path;
  std::string found;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string candidate = entry->d_name;
    if (!same_dos_name(candidate, name)) continue;
    if (!found.empty() && candidate >= found) continue;
    if (is_regular_file(prefix + candidate)) found = candidate;
  }
  ::closedir(dir);
  return found.empty() ? path : prefix + found;
}

// Follows symbolic links from `path` to the name they end at, which need not exist yet.
// False for a loop of links.
bool follow_links(std::string& path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    std::vector<char> link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
    if (n < 0 || static_cast<std::size_t>(n) >= link.size()) return false;
    std::string to(link.data(), static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    if (to.empty() || to[0] != '/')
      to = (slash == std::string::npos ? "" : path.substr(0, slash + 1)) + to;
    path = std::move(to);
  }
  return false;
}

std::optional<std::vector<std::uint8_t>> read_whole(const std::string& path) {
  return read_regular_file(path);
}

// A file written during a replay: the program writes as always, nothing reaches the disk.
class DiscardFile final : public TextFile {
 public:
  int getc() override { return eof; }
  int ungetc(int) override { return eof; }
  int scan_int(std::int16_t&) override { return eof; }
  int scan_uint(std::uint16_t&) override { return eof; }
  std::int32_t tell() override { return size_; }
  int seek(std::int32_t) override { return -1; }
  int putc(int c) override {
    size_ += (c & 0xFF) == '\n' ? 2 : 1;
    return c & 0xFF;
  }
  int vprintf(const char* format, std::va_list args) override {
    const int n = std::vsnprintf(nullptr, 0, format, args);
    if (n > 0) size_ += n;
    return n;
  }
  bool close() override { return true; }

 private:
  std::int32_t size_ = 0;
};

// Opening for writing keeps the rules of fopen "w": a file that this user may not write
// is refused, a symbolic link writes the file it points to (and stays a link), and a
// file that may be written is saved even where no new file can be made beside it. A
// refusal is reported on standard error, as a failed close is.
std::unique_ptr<TextFile> try_open_write(const std::string& path, int& err) {
  std::string target = path;
  if (!follow_links(target)) {
    err = ELOOP;
    return nullptr;
  }
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  int old_fd = -1;
  if (exists) {
    if (!S_ISREG(st.st_mode)) {
      err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
      return nullptr;
    }
    old_fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (old_fd < 0) {
      err = errno;
      return nullptr;
    }
  }
  // The new file is written beside the old one, so that the rename replaces it at once.
  std::string temp = target + ".tmp-XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    err = errno;
    // Nothing can be made beside it: the old file itself is rewritten when closed.
    if (exists) return std::make_unique<WriteFile>(target, std::string(), old_fd);
    const int new_fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (new_fd < 0) {
      err = errno;
      return nullptr;
    }
    return std::make_unique<WriteFile>(target, std::string(), new_fd, true);
  }
  if (old_fd >= 0) ::close(old_fd);
  temp.assign(name.data());
  // mkstemp makes the file private; give it the old file's permissions, or the usual ones.
  mode_t perms;
  if (exists) {
    perms = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    perms = 0666 & ~mask;
  }
  ::fchmod(fd, perms);
  return std::make_unique<WriteFile>(target, std::move(temp), fd);
}

std::unique_ptr<TextFile> open_write(const std::string& path) {
  if (stream::Files* hook = file_hook(); hook && !hook->on_write(path))
    return std::make_unique<DiscardFile>();
  int err = 0;
  std::unique_ptr<TextFile> f = try_open_write(path, err);
  if (!f) report_write_failure(path, err);
  return f;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> read_file(const std::string& path) {
  std::optional<std::vector<std::uint8_t>> data = read_whole(find_file(path));
  if (!data) {
    if (const auto other = read_fallback_path(path)) data = read_whole(find_file(*other));
  }
  return data;
}

std::unique_ptr<TextFile> fopen(const std::string& path, const char* mode) {
  if (!mode || path.empty()) return nullptr;
  if (mode[0] == 'r') {
    stream::Files* hook = file_hook();
    std::optional<std::vector<std::uint8_t>> data;
    if (!hook || !hook->supplies(path)) data = read_file(path);
    // The hook sees the name the program asked for, wherever the bytes came from.
    if (hook) hook->on_read(path, data);
    if (!data) return nullptr;
    return std::make_unique<ReadFile>(std::move(*data));
  }
  if (mode[0] == 'w') return open_write(find_file(path));
  return nullptr;
}

}  // namespace dos
