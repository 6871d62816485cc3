// Shared by the fuzz targets: a private working folder for the whole run (the game opens
// its files by name in the current folder) and a way to put one input there as a file.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace vilppu_fuzz {

// Made once, on the first input, in /dev/shm when there is one (the settings writer
// syncs every file it writes, which costs little in memory), and left again at exit.
inline void enter_work_folder() {
  static const bool done = [] {
    std::error_code ec;
    std::filesystem::path base = "/dev/shm";
    if (!std::filesystem::is_directory(base, ec) || ::access(base.c_str(), W_OK) != 0)
      base = std::filesystem::temp_directory_path();
    std::string pattern = (base / "vilppu-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("vilppu-fuzz: mkdtemp");
      std::abort();
    }
    static std::string folder = pattern;
    std::filesystem::current_path(folder);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::current_path("/", ignored);
      std::filesystem::remove_all(folder, ignored);
    });
    return true;
  }();
  (void)done;
}

inline void write_input(const char* name, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(name, "wb");
  if (!f) {
    std::perror("vilppu-fuzz: fopen");
    std::abort();
  }
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

// A failed property: reported the way a sanitizer reports, so that libFuzzer keeps the
// input as a crash.
#define VILPPU_FUZZ_CHECK(cond)                                                     \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                 \
    }                                                                               \
  } while (0)

}  // namespace vilppu_fuzz
