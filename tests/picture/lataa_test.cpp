// The picture file reader: the item table, the text-file rules, the last run, damaged
// and hostile files, the encoder's round trip, and the release of a record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <random>

#include "codec.h"
#include "picture_files.h"

// A failing allocation on request: the next array allocation of this size throws, as
// it would on a machine without memory left.
namespace {
std::size_t fail_allocation_of = 0;
}

void* operator new[](std::size_t size) {
  if (fail_allocation_of != 0 && size == fail_allocation_of) {
    fail_allocation_of = 0;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

using picture_test::decode;
using picture_test::first_pixels;
using picture_test::header;
using picture_test::WorkFolder;

struct Case {
  const char* what;
  std::string sizes;
  std::string stream;  // the pixel items and whatever follows the picture
  std::vector<int> pixels;
  std::string rest;  // what the file gives after the picture
};

class Reader : public ::testing::Test {
 protected:
  void SetUp() override { vilppu::alkutila(); }
  WorkFolder folder;
};

TEST_F(Reader, EveryItemOfThePixelStream) {
  const std::string z(1, '\x1A');
  // clang-format off
  const Case cases[] = {
      {"a run of three and the byte after it", "3 1", "N\x05" "3 X", {5, 5, 5}, "X"},
      {"2x2 complete after one run; the next width follows", "2 2", "N\x07" "4 17 3\n",
       {7, 7, 7, 7}, "17 3\n"},
      {"escaped pixel F 178 is colour 78", "1 1", "F\xB2" "Q", {78}, "Q"},
      {"escaped run colour: ten of colour 70", "10 1", "NF\xAA" "10\nQ",
       {70, 70, 70, 70, 70, 70, 70, 70, 70, 70}, "Q"},
      {"a Ctrl-Z pixel is colour 26 and reading goes on", "3 1", "\x01" + z + "\x02Q", {1, 26, 2}, "Q"},
      {"Ctrl-Z as a run's colour", "2 1", "N" + z + "2 Q", {26, 26}, "Q"},
      {"N as a run's colour is the colour itself", "2 1", "NN2 Q", {78, 78}, "Q"},
      {"CR LF after a count: the line feed is the skipped byte", "4 1", "N\x09" "3\r\n\x04Q",
       {9, 9, 9, 4}, "Q"},
      {"carriage returns vanish between literal pixels", "2 1", "\x01\r\r\x02Q", {1, 2}, "Q"},
      {"white space and digits are literal pixels", "3 1", " 5\nQ", {32, '5', 10}, "Q"},
      {"a zero-length run stores nothing", "1 1", "N\x03" "0 \x04Q", {4}, "Q"},
      {"a count's leading white space is skipped", "2 1", "N\x08  2 Q", {8, 8}, "Q"},
      {"the last run goes past the end and is stored whole", "3 1", "N\x06" "5 Q",
       {6, 6, 6, 6, 6, 0}, "Q"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto d = decode(header(c.sizes) + c.stream);
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(first_pixels(d.kuva, c.pixels.size()), c.pixels);
    EXPECT_EQ(d.rest, c.rest);
  }
}

TEST_F(Reader, HeaderSizesPaletteAndBuffer) {
  std::string palette;
  for (int e = 0; e < 256; ++e) {
    palette.push_back(static_cast<char>(100));
    palette.push_back(static_cast<char>(163));
    palette.push_back(static_cast<char>(100 + e % 64));
  }
  const auto d = decode("  \n 320\t200\n" + palette +
                        "N\x01"
                        "64000 ");
  EXPECT_EQ(d.kuva.xres, 320);
  EXPECT_EQ(d.kuva.yres, 200);
  EXPECT_EQ(d.kuva.koko, 64000);
  EXPECT_EQ(d.kuva.kuva_size, 64150u);  // koko + 150, zero-filled behind the pixels
  for (int e = 0; e < 256; ++e) {
    EXPECT_EQ(d.kuva.pal[e][0], 0);
    EXPECT_EQ(d.kuva.pal[e][1], 63);
    EXPECT_EQ(d.kuva.pal[e][2], e % 64);
  }
  EXPECT_EQ(d.kuva.kuva[63999], 1);
  EXPECT_EQ(d.kuva.kuva[64000], 0);
  EXPECT_EQ(vilppu::kera, 64000);
}

// The separator is one byte whatever it is; a carriage return before it is dropped, so
// "CR LF" after the height still leaves the palette whole.
TEST_F(Reader, TheSeparatorIsOneByteAfterTheDroppedCarriageReturns) {
  const auto d = decode("1 1\r\n" + std::string(767, 'd') +
                        "\x77"
                        "\x05Q");
  EXPECT_EQ(d.kuva.pal[255][2], 0x77 - 100);
  EXPECT_EQ(first_pixels(d.kuva, 1), std::vector<int>{5});
  EXPECT_EQ(d.rest, "Q");
}

TEST_F(Reader, ARunFrom63990To64100IsStoredIntoTheSpareBytesAndEndsThePicture) {
  const auto d = decode(header("320 200") +
                        "N\x03"
                        "63990 N\x04"
                        "110 "
                        "320");
  EXPECT_EQ(vilppu::kera, 64100);
  EXPECT_EQ(d.kuva.kuva[63989], 3);
  for (int i = 63990; i < 64100; ++i) ASSERT_EQ(d.kuva.kuva[i], 4) << i;
  for (int i = 64100; i < 64150; ++i) ASSERT_EQ(d.kuva.kuva[i], 0) << i;
  EXPECT_EQ(d.rest, "320");
}

// Five pictures back to back, each found right behind the last item of the one before.
TEST_F(Reader, PicturesFollowEachOtherInOneOpenFile) {
  std::string file;
  for (int i = 1; i <= 5; ++i)
    file += header("2 1") + "N" + std::string(1, static_cast<char>(i)) + "2 ";
  picture_test::write_bytes("five.dat", file);
  auto f = dos::fopen("five.dat", "r");
  ASSERT_TRUE(f);
  for (int i = 1; i <= 5; ++i) {
    vilppu::OmaKuva kuva;
    EXPECT_EQ(vilppu::lataa(*f, kuva), 0);
    EXPECT_EQ(first_pixels(kuva, 2), (std::vector<int>{i, i})) << i;
  }
  EXPECT_EQ(f->getc(), dos::eof);
}

// Files the game must survive: the buffer is never overrun, the sizes are the low 16
// bits of the file's numbers, and the reader always ends.
TEST_F(Reader, DamagedAndHostileFiles) {
  struct Hostile {
    const char* what;
    std::string bytes;
    std::uint16_t koko;
    std::size_t buffer;
    std::vector<int> pixels;
  };
  // clang-format off
  const Hostile cases[] = {
      {"a run far past the end", header("2 2") + "N\x05" "60000 ", 4, 154, std::vector<int>(154, 5)},
      {"koko + 150 would wrap in 16 bits", header("1 65500") + "N\x02" "65535 ", 65500, 65650, {2, 2}},
      {"negative sizes give the low 16 bits of the product", header("-320 -200") + "N\x01" "64000 ",
       64000, 64150, {1, 1}},
      {"giant sizes", header("30000 30000") + "N\x01" "59648 ", 59648, 59798, {1}},
      {"a size of -1 x 1 is 65,535 pixels", header("-1 1") + "N\x02" "65535 ", 65535, 65685, {2}},
      {"a run that would carry the count round past 65,535", header("1 65535") + "N\x01" "65000 N\x02" "1000 ",
       65535, 65685, {1}},
      {"the file ends inside a run: its count is the previous run's", header("5 1") + "N\x05" "3 N\x06", 5, 155,
       {5, 5, 5, 6, 6, 6}},
      {"the file ends inside the first run: count 0, then colour 26", header("3 1") + "N\x06", 3, 153,
       {26, 26, 26}},
      {"the file ends between items: colour 26 completes it", header("3 1") + "\x01", 3, 153, {1, 26, 26}},
      {"the file ends after an escape", header("2 1") + "F", 2, 152, {155, 26}},
      {"the file ends in the palette", "2 1\n" + std::string(10, 'd'), 2, 152, {26, 26}},
      {"a header that is not a number leaves the sizes at 0", "abc\n" + std::string(800, 'x'), 0, 150, {}},
      {"an empty file", "", 0, 150, {}},
  };
  // clang-format on
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.what);
    const auto d = decode(c.bytes);
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.kuva.koko, c.koko);
    EXPECT_EQ(d.kuva.kuva_size, c.buffer);
    ASSERT_TRUE(d.kuva.kuva);
    EXPECT_EQ(first_pixels(d.kuva, c.pixels.size()), c.pixels);
  }
}

TEST_F(Reader, RandomBytesAlwaysEndInsideTheBuffer) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    std::string bytes = std::to_string(static_cast<int>(rng() % 700) - 100) + " " +
                        std::to_string(static_cast<int>(rng() % 400) - 50) + "\n";
    const int n = static_cast<int>(rng() % 3000);
    // Mostly the item bytes and digits, so that runs and escapes come often.
    const char alphabet[] = {'N', 'F', '\x1A', '\r', '\n', ' ', '9', '0', '5', '\x46', '\x4E'};
    for (int i = 0; i < n; ++i)
      bytes.push_back(rng() % 2 ? alphabet[rng() % sizeof alphabet] : static_cast<char>(rng()));
    const auto d = decode(bytes);
    ASSERT_EQ(d.result, 0) << round;
    EXPECT_GE(vilppu::kera, d.kuva.koko);
    EXPECT_EQ(d.kuva.kuva_size, std::size_t{d.kuva.koko} + 150);
  }
}

TEST_F(Reader, AFailedAllocationLeavesTheRecordEmptyAndTheFileBehindTheHeader) {
  vilppu::OmaKuva kuva;
  kuva.kuva = std::make_unique<std::uint8_t[]>(10);  // an old buffer is let go first
  kuva.kuva_size = 10;
  picture_test::write_bytes("p.dat", header("320 200") +
                                         "N\x01"
                                         "64000 ");
  auto f = dos::fopen("p.dat", "r");
  ASSERT_TRUE(f);
  fail_allocation_of = 64150;
  EXPECT_EQ(vilppu::lataa(*f, kuva), 1);
  fail_allocation_of = 0;
  EXPECT_FALSE(kuva.kuva);
  EXPECT_EQ(kuva.kuva_size, 0u);
  EXPECT_EQ(kuva.xres, 320);
  EXPECT_EQ(kuva.yres, 200);
  EXPECT_EQ(kuva.koko, 64000);
  EXPECT_EQ(f->getc(), 100);  // the first palette byte: nothing more was read
}

// Pictures from the project's encoder come back pixel for pixel: every colour, as
// literal pixels and as runs of every length class, in sizes large and small.
TEST_F(Reader, EncoderRoundTripOverRandomPicturesOfEveryColour) {
  std::mt19937 rng(2024);
  std::vector<vilppudat::Picture> pictures;
  for (int i = 0; i < 8; ++i) {
    vilppudat::Picture p;
    if (i >= 5) {
      p.width = 1 + static_cast<int>(rng() % 60);
      p.height = 1 + static_cast<int>(rng() % 60);
    }
    for (auto& entry : p.palette)
      for (auto& v : entry) v = static_cast<std::uint8_t>(rng() % 64);
    const std::size_t count = std::size_t(p.width) * std::size_t(p.height);
    for (int c = 0; c < 256 && p.pixels.size() < count; ++c)
      p.pixels.push_back(static_cast<std::uint8_t>(c));
    while (p.pixels.size() < count) {
      const auto colour = static_cast<std::uint8_t>(
          rng() % 4 == 0 ? 13 + 57 * (rng() % 2) + 8 * (rng() % 2) : rng());
      std::size_t length =
          rng() % 3 == 0 ? 1 + rng() % 3 : 1 + rng() % (rng() % 8 == 0 ? 2000 : 40);
      length = std::min(length, count - p.pixels.size());
      p.pixels.insert(p.pixels.end(), length, colour);
    }
    pictures.push_back(std::move(p));
  }
  const auto bytes = vilppudat::encode_file(pictures);
  picture_test::write_bytes("round.dat", picture_test::as_string(bytes));
  auto f = dos::fopen("round.dat", "r");
  ASSERT_TRUE(f);
  for (const auto& p : pictures) {
    vilppu::OmaKuva kuva;
    ASSERT_EQ(vilppu::lataa(*f, kuva), 0);
    ASSERT_EQ(kuva.xres, p.width);
    ASSERT_EQ(kuva.yres, p.height);
    ASSERT_EQ(vilppu::kera, kuva.koko);  // no run of the encoder's goes past the end
    EXPECT_TRUE(std::equal(p.pixels.begin(), p.pixels.end(), kuva.kuva.get()));
    for (int e = 0; e < 256; ++e)
      for (int c = 0; c < 3; ++c) ASSERT_EQ(kuva.pal[e][c], p.palette[e][c]);
  }
  EXPECT_EQ(f->getc(), dos::eof);
}

// Each stretch of one colour is written the cheaper way; colours 13, 70 and 78 cost an
// escape as literal pixels, 13 and 70 also as a run's colour.
TEST(Encoder, ChoosesTheShorterOfLiteralsAndARun) {
  struct Stretch {
    int colour, length;
    std::size_t bytes;
  };
  // clang-format off
  const Stretch cases[] = {
      {5, 1, 1},    {5, 4, 4},     {5, 5, 4},      {5, 64000, 8}, {13, 1, 2},  {13, 2, 4},
      {13, 3, 5},   {70, 2, 4},    {70, 100, 7},   {78, 2, 4},    {78, 3, 4},  {26, 3, 3},
  };
  // clang-format on
  for (const Stretch& c : cases) {
    vilppudat::Picture p;
    p.width = c.length;
    p.height = 1;
    p.pixels.assign(std::size_t(c.length), static_cast<std::uint8_t>(c.colour));
    const std::string head = std::to_string(c.length) + " 1\n";
    EXPECT_EQ(vilppudat::encode_picture(p).size() - head.size() - 768, c.bytes)
        << "colour " << c.colour << " x " << c.length;
  }
}

TEST(Encoder, RefusesSizesTheFileCannotHold) {
  vilppudat::Picture p;
  p.width = 300;
  p.height = 300;
  p.pixels.assign(90000, 0);
  EXPECT_THROW(vilppudat::encode_picture(p), vilppudat::CodecError);
  p.width = 0;
  p.pixels.clear();
  EXPECT_THROW(vilppudat::encode_picture(p), vilppudat::CodecError);
  p.width = 2;
  p.height = 2;
  p.pixels.assign(3, 0);
  EXPECT_THROW(vilppudat::encode_picture(p), vilppudat::CodecError);
}

TEST_F(Reader, VapautaEmptiesARecordAndASecondCallChangesNothing) {
  const auto loaded = decode("2 1\n" + std::string(768, 'o') + "\x01\x02");
  vilppu::OmaKuva kuva;
  kuva.xres = loaded.kuva.xres;
  kuva.yres = loaded.kuva.yres;
  kuva.koko = loaded.kuva.koko;
  kuva.kuva = std::make_unique<std::uint8_t[]>(152);
  kuva.kuva_size = 152;
  kuva.pal[7][1] = 40;
  for (int pass = 0; pass < 2; ++pass) {
    vilppu::vapauta(kuva);
    EXPECT_FALSE(kuva.kuva);
    EXPECT_EQ(kuva.kuva_size, 0u);
    EXPECT_EQ(kuva.xres, 0);
    EXPECT_EQ(kuva.yres, 0);
    EXPECT_EQ(kuva.koko, 0);
    for (const auto& e : kuva.pal)
      for (auto v : e) ASSERT_EQ(v, 0);
  }
}

TEST_F(Reader, EpikseliCountsEveryPixelAndStoresNoneOutsideTheBuffer) {
  vilppu::OmaKuva kuva;
  kuva.kuva = std::make_unique<std::uint8_t[]>(64150);
  kuva.kuva_size = 64150;
  vilppu::kera = 0;
  for (int i = 0; i < 64000; ++i) vilppu::epikseli(vilppu::kera, 9, kuva);
  EXPECT_EQ(vilppu::kera, 64000);
  EXPECT_EQ(kuva.kuva[63999], 9);
  EXPECT_EQ(kuva.kuva[64000], 0);
  vilppu::OmaKuva empty;
  vilppu::epikseli(5, 9, empty);  // no buffer: counted, not stored
  EXPECT_EQ(vilppu::kera, 64001);
}

}  // namespace
