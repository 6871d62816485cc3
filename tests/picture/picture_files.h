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

namespace picture_test {

// A fresh folder that is the working folder while the object lives (the game opens its
// files in the current folder).
class WorkFolder {
 public:
  WorkFolder() {
    char name[] = "/tmp/vilppu-picture-XXXXXX";
    path_ = ::mkdtemp(name);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~WorkFolder() {
    std::filesystem::current_path(old_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path old_;
};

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

}  // namespace picture_test
