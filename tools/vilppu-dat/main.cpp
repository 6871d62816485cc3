// vilppu-dat: the picture-file tool for players who want pictures of their own.
//
//   vilppu-dat unpack [--bmp] <vilppu.dat> <folder>
//       writes the file's five pictures as picture1.png ... picture5.png (or .bmp)
//   vilppu-dat pack <vilppu.dat> <title> <sulo-wins> <vilppu-wins> <info> <goodbye>
//       packs five 320x200 images of at most 256 colours (PNG or BMP) into a picture file
//   vilppu-dat --help | --version
//       the usage, or the version, on standard output (status 0); a wrong command line
//       gets the usage on standard error and status 2
//
// The pictures in the file's order: the title, Sulo's win, Vilppu's win, the information
// picture shown first on leaving, and the goodbye picture shown last. Palette values are
// kept in the display's 6 bits, so an unpacked image packs back to the same pictures.
// The title is shown with palette entries 0-249 only.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "datfile.h"

#ifndef VILPPU_VERSION
#define VILPPU_VERSION "0"
#endif

namespace {

constexpr const char* usage_text =
    "usage: vilppu-dat unpack [--bmp] <vilppu.dat> <folder>\n"
    "       vilppu-dat pack <vilppu.dat> <title> <sulo-wins> <vilppu-wins> <info> <goodbye>\n"
    "       vilppu-dat --help | --version\n"
    "images: 320x200, at most 256 colours, PNG or BMP\n";

int usage() {
  std::fputs(usage_text, stderr);
  return 2;
}

int run(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  if (argc == 2 && command == "--help") {
    std::fputs(usage_text, stdout);
    return 0;
  }
  if (argc == 2 && command == "--version") {
    std::fputs("vilppu-dat " VILPPU_VERSION "\n", stdout);
    return 0;
  }
  if (command == "unpack") {
    int next = 2;
    auto format = vilppudat::ImageFormat::png;
    if (next < argc && std::strcmp(argv[next], "--bmp") == 0) {
      format = vilppudat::ImageFormat::bmp;
      ++next;
    }
    if (argc - next != 2) return usage();
    const auto pictures = vilppudat::unpack(argv[next]);
    const std::filesystem::path folder = argv[next + 1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      const auto path = folder / vilppudat::image_name(static_cast<int>(i) + 1, format);
      vilppudat::write_file(path.string(), vilppudat::encode_image(pictures[i], format));
      std::printf("%s\n", path.c_str());
    }
    return 0;
  }
  if (command == "pack") {
    if (argc != 3 + vilppudat::pictures_per_file) return usage();
    std::vector<vilppudat::Picture> pictures;
    for (int i = 3; i < argc; ++i) {
      try {
        pictures.push_back(vilppudat::read_image(vilppudat::read_file(argv[i])));
      } catch (const vilppudat::CodecError& e) {
        throw vilppudat::CodecError(std::string(argv[i]) + ": " + e.what());
      }
    }
    const auto bytes = vilppudat::pack(pictures);
    vilppudat::write_file(argv[2], bytes);
    std::printf("%s: %zu bytes\n", argv[2], bytes.size());
    return 0;
  }
  return usage();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const vilppudat::CodecError& e) {
    std::fprintf(stderr, "vilppu-dat: %s\n", e.what());
    return 1;
  }
}
