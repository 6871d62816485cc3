// The picture-file tool: the shipped file, and images packed and unpacked through PNG and
// BMP with their pixels and palettes kept.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>

#include "datfile.h"
#include "picture_files.h"
#include "platform/png.h"

namespace {

using picture_test::WorkFolder;

// The title is shown with palette entries 0-249 only.
constexpr unsigned title_colours = 250;

// A picture that uses each of its first `colours` palette entries at least once.
vilppudat::Picture random_picture(std::mt19937& rng, unsigned colours = 256) {
  vilppudat::Picture p;
  for (auto& entry : p.palette)
    for (auto& v : entry) v = static_cast<std::uint8_t>(rng() % 64);
  p.pixels.resize(64000);
  for (std::size_t i = 0; i < p.pixels.size();) {
    const auto colour = static_cast<std::uint8_t>(i < colours ? i : rng() % colours);
    const std::size_t length = i < colours ? 1 : 1 + rng() % 30;
    for (std::size_t k = 0; k < length && i < p.pixels.size(); ++k) p.pixels[i++] = colour;
  }
  return p;
}

void expect_same(const vilppudat::Picture& a, const vilppudat::Picture& b) {
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  EXPECT_TRUE(a.pixels == b.pixels);
  EXPECT_TRUE(a.palette == b.palette);
}

// What a shell command prints on standard output, and its status.
std::string output_of(const std::string& command, int& status) {
  std::string out;
  std::FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[256];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  const int raw = ::pclose(p);
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

// The tool answers --help and --version on standard output with status 0, as command-line
// tools do; a wrong command line gets the usage on standard error and status 2.
TEST(Tool, HelpAndVersionGoToStandardOutputAWrongCommandLineToStandardError) {
  const struct {
    const char* args;
    int status;
    std::string out, err;  // how each starts
  } cases[] = {
      {"--help", 0, "usage: vilppu-dat unpack", ""},
      {"--version", 0, "vilppu-dat " VILPPU_VERSION "\n", ""},
      {"", 2, "", "usage: vilppu-dat unpack"},
      {"frobnicate", 2, "", "usage: vilppu-dat unpack"},
      {"--help extra", 2, "", "usage: vilppu-dat unpack"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string exe = std::string("'") + VILPPU_DAT_EXE + "' " + c.args;
    int status = -1, err_status = -1;
    const std::string out = output_of(exe + " 2>/dev/null", status);
    const std::string err = output_of(exe + " 2>&1 >/dev/null", err_status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(out.rfind(c.out, 0), 0u) << out;
    EXPECT_EQ(out.empty(), c.out.empty()) << out;
    EXPECT_EQ(err.rfind(c.err, 0), 0u) << err;
    EXPECT_EQ(err.empty(), c.err.empty()) << err;
  }
  int status = -1;
  EXPECT_EQ(output_of(std::string("'") + VILPPU_DAT_EXE + "' --version", status),
            "vilppu-dat " VILPPU_VERSION "\n");
}

TEST(Tool, TheShippedFileHoldsFivePicturesAndPacksBackToItself) {
  const auto pictures = vilppudat::unpack(VILPPU_SHIPPED_DAT);
  ASSERT_EQ(pictures.size(), 5u);
  for (const auto& p : pictures) {
    EXPECT_EQ(p.width, 320);
    EXPECT_EQ(p.height, 200);
  }
  for (std::uint8_t px : pictures[0].pixels) ASSERT_LT(px, title_colours);
  const auto bytes = vilppudat::read_file(VILPPU_SHIPPED_DAT);
  EXPECT_EQ(vilppudat::pack(pictures), bytes);
  EXPECT_LT(bytes.size(), 5u * 64000 / 2);  // drawn pictures pack to well under half
}

// The generator starts every picture at entry 0 and paints it over whole: a pixel still at
// 0 is a gap in the drawing, such as a sky that stops above the lowest hill top.
TEST(Tool, TheShippedPicturesLeaveNoPixelUndrawn) {
  const auto pictures = vilppudat::unpack(VILPPU_SHIPPED_DAT);
  ASSERT_EQ(pictures.size(), 5u);
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const auto& px = pictures[i].pixels;
    const auto gap = std::find(px.begin(), px.end(), 0);
    EXPECT_EQ(gap, px.end()) << "picture " << i + 1 << " at x " << (gap - px.begin()) % 320
                             << ", y " << (gap - px.begin()) / 320;
  }
}

TEST(Tool, UnpackAfterPackGivesTheSamePixelsAndPalettesThroughPngAndBmp) {
  WorkFolder folder;
  std::mt19937 rng(99);
  std::vector<vilppudat::Picture> pictures;
  for (int i = 0; i < 5; ++i) pictures.push_back(random_picture(rng, i == 0 ? title_colours : 256));
  for (auto format : {vilppudat::ImageFormat::png, vilppudat::ImageFormat::bmp}) {
    // Through image files, as a player would edit them.
    std::vector<vilppudat::Picture> read_back;
    for (const auto& p : pictures) {
      read_back.push_back(vilppudat::read_image(vilppudat::encode_image(p, format)));
      expect_same(read_back.back(), p);
    }
    vilppudat::write_file("own.dat", vilppudat::pack(read_back));
    const auto unpacked = vilppudat::unpack("own.dat");
    ASSERT_EQ(unpacked.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) expect_same(unpacked[i], pictures[i]);
  }
}

// A true-colour image from a paint program gets a palette of its colours, in order of
// first appearance, turned into the display's 6 bits.
TEST(Tool, TrueColourImagesGetAPaletteOfTheirOwnColours) {
  std::vector<std::uint32_t> argb(64000, 0xFF000000u);
  for (int i = 0; i < 100; ++i) argb[static_cast<std::size_t>(i)] = 0xFFFF0000u;
  argb[64000 - 1] = 0xFF00FC04u;
  const auto p = vilppudat::read_image(dos::png::encode_argb(320, 200, argb));
  EXPECT_EQ(p.pixels[0], 0);
  EXPECT_EQ(p.pixels[100], 1);
  EXPECT_EQ(p.pixels[63999], 2);
  EXPECT_EQ(p.palette[0], (std::array<std::uint8_t, 3>{63, 0, 0}));
  EXPECT_EQ(p.palette[1], (std::array<std::uint8_t, 3>{0, 0, 0}));
  EXPECT_EQ(p.palette[2], (std::array<std::uint8_t, 3>{0, 63, 1}));
}

TEST(Tool, RefusesWhatTheGameCannotShowWithAPlainMessage) {
  WorkFolder folder;
  std::mt19937 rng(1);
  std::vector<vilppudat::Picture> four(4, random_picture(rng, title_colours));
  EXPECT_THROW(vilppudat::pack(four), vilppudat::CodecError);
  auto five = four;
  five.push_back(random_picture(rng));
  five[2].width = 160;
  five[2].pixels.resize(160 * 200);
  try {
    vilppudat::pack(five);
    ADD_FAILURE() << "a 160x200 picture was packed";
  } catch (const vilppudat::CodecError& e) {
    EXPECT_NE(std::string(e.what()).find("picture 3"), std::string::npos) << e.what();
  }
  // A file cut short: the game would read the later pictures as empty.
  five[2] = five[1];
  const auto bytes = vilppudat::pack(five);
  vilppudat::write_file("short.dat", std::span(bytes).first(bytes.size() * 3 / 5));
  EXPECT_THROW(vilppudat::unpack("short.dat"), vilppudat::CodecError);
  EXPECT_THROW(vilppudat::unpack("missing.dat"), vilppudat::CodecError);
  EXPECT_THROW(vilppudat::read_image(std::vector<std::uint8_t>{'G', 'I', 'F', '8'}),
               vilppudat::CodecError);
  const auto bmp = vilppudat::encode_image(five[0], vilppudat::ImageFormat::bmp);
  EXPECT_THROW(vilppudat::read_image(std::span(bmp).first(2000)), vilppudat::CodecError);
}

// The title's pixels on entries 250-255 would show the mode switch's colours, not the
// image's: refused, naming the entries; the other pictures may use every entry.
TEST(Tool, RefusesATitleOnTheLastSixPaletteEntries) {
  std::mt19937 rng(7);
  std::vector<vilppudat::Picture> pictures;
  for (int i = 0; i < 5; ++i) pictures.push_back(random_picture(rng, i == 0 ? title_colours : 256));
  EXPECT_NO_THROW(vilppudat::pack(pictures));
  struct Case {
    std::vector<std::uint8_t> entries;
    const char* named;
  };
  const Case cases[] = {
      {{250}, "entry 250;"},
      {{255}, "entry 255;"},
      {{251, 255}, "entries 251 and 255;"},
      {{250, 252, 253}, "entries 250, 252 and 253;"},
  };
  for (const Case& c : cases) {
    auto title = pictures;
    for (std::size_t k = 0; k < c.entries.size(); ++k) title[0].pixels[1000 * k + 5] = c.entries[k];
    try {
      vilppudat::pack(title);
      ADD_FAILURE() << "a title on " << c.named << " was packed";
    } catch (const vilppudat::CodecError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("picture 1 (the title)"), std::string::npos) << message;
      EXPECT_NE(message.find(c.named), std::string::npos) << message;
      EXPECT_NE(message.find("only entries 0-249"), std::string::npos) << message;
    }
  }
}

}  // namespace
