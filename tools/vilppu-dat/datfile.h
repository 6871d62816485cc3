// vilppu-dat: the picture-file tool's work, apart from its command line, so that tests
// can run it in-process.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "codec.h"

namespace vilppudat {

enum class ImageFormat { png, bmp };

// Reads a picture file with the game's own reader, picture by picture as the game reads
// it at start-up, so that what comes out is what the game would show. Throws CodecError
// when the file cannot be read or one of its five pictures has sizes no image can have
// (the game's reader turns a short or damaged file into such sizes).
std::vector<Picture> unpack(const std::string& dat_path);

// The five pictures as a file the game reads. Each must be 320x200, the screen the
// game shows them on, and the title may use only palette entries 0-249, the ones the
// game loads for it. Throws CodecError naming the picture otherwise.
std::vector<std::uint8_t> pack(const std::vector<Picture>& pictures);

std::vector<std::uint8_t> encode_image(const Picture& picture, ImageFormat format);

// The names unpack gives the images: picture1.png ... picture5.png (or .bmp).
std::string image_name(int number, ImageFormat format);

}  // namespace vilppudat
