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
#include <vector>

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

// Paths on the command line are taken from the folder the fuzzer was started in, but the
// inputs run in the work folder: so every path argument is made absolute, and a crashing
// input is written to the starting folder unless -artifact_prefix says otherwise.
inline void absolute_paths(int* argc, char*** argv) {
  static std::vector<std::string> args;
  static std::vector<char*> pointers;
  const std::string here = std::filesystem::current_path().string() + "/";
  auto absolute = [&here](const std::string& path) {
    return !path.empty() && path[0] != '/' ? here + path : path;
  };
  bool prefix_given = false;
  for (int i = 0; i < *argc; ++i) {
    std::string arg = (*argv)[i];
    for (const char* flag : {"-artifact_prefix=", "-exact_artifact_path="}) {
      const std::string f = flag;
      if (arg.rfind(f, 0) == 0) {
        arg = f + absolute(arg.substr(f.size()));
        if (f == "-artifact_prefix=") prefix_given = true;
      }
    }
    if (i > 0 && arg[0] != '-') arg = absolute(arg);
    args.push_back(arg);
  }
  if (!prefix_given) args.push_back("-artifact_prefix=" + here);
  for (std::string& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  *argc = static_cast<int>(args.size());
  *argv = pointers.data();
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

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vilppu_fuzz::absolute_paths(argc, argv);
  return 0;
}
