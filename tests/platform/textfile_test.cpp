// DOS text files: carriage returns dropped and Ctrl-Z as the end on reading, line feed to
// CR LF on writing; fgetc, "%d" and "%u" (long numbers included), the file position that
// steps over a Ctrl-Z, and a written file that replaces the old one only when whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/pc.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

class TextFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vilppu-textfile-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const char* name = "f.dat") const { return (dir_ / name).string(); }

  void put(const std::string& bytes, const char* name = "f.dat") const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  std::string get(const char* name = "f.dat") const {
    std::ifstream in(path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::unique_ptr<dos::TextFile> open(const std::string& bytes) const {
    put(bytes);
    return dos::fopen(path(), "r");
  }

  fs::path dir_;
};

std::string read_all(dos::TextFile& f) {
  std::string out;
  for (int c = f.getc(); c != dos::eof; c = f.getc()) out.push_back(static_cast<char>(c));
  return out;
}

TEST_F(TextFile, ReadingDropsCarriageReturnsAndEndsAtCtrlZ) {
  struct Case {
    std::string bytes, text;
  };
  const Case cases[] = {
      {"ab\r\ncd", "ab\ncd"},
      {"\r\r\rx\r", "x"},
      {"a\rb", "ab"},
      {"one\x1Atwo", "one"},
      {"\x1A", ""},
      {"", ""},
      {"\0\xFF\x7F\n"s, "\0\xFF\x7F\n"s},
      {"a\r\x1A\r\nb", "a"},
  };
  for (const Case& c : cases) {
    auto f = open(c.bytes);
    ASSERT_TRUE(f);
    EXPECT_EQ(read_all(*f), c.text);
    EXPECT_EQ(f->getc(), dos::eof);  // the end stays the end
  }
}

TEST_F(TextFile, FgetcGivesBytesAsZeroTo255) {
  auto f = open("\xFF\x80\x01");
  EXPECT_EQ(f->getc(), 255);
  EXPECT_EQ(f->getc(), 128);
  EXPECT_EQ(f->getc(), 1);
  EXPECT_EQ(f->getc(), dos::eof);
}

TEST_F(TextFile, TheFilePositionStepsOverACtrlZ) {
  // The picture reader's rule: at a Ctrl-Z take the position, add one, set it, go on.
  auto f = open(
      "a\r\n\x1A"
      "b\x1A\x1A"
      "c");
  EXPECT_EQ(f->getc(), 'a');
  EXPECT_EQ(f->getc(), '\n');
  EXPECT_EQ(f->getc(), dos::eof);
  EXPECT_EQ(f->tell(), 3);
  EXPECT_EQ(f->seek(f->tell() + 1), 0);
  EXPECT_EQ(f->getc(), 'b');
  EXPECT_EQ(f->getc(), dos::eof);
  EXPECT_EQ(f->seek(f->tell() + 1), 0);
  EXPECT_EQ(f->getc(), dos::eof);
  EXPECT_EQ(f->seek(f->tell() + 1), 0);
  EXPECT_EQ(f->getc(), 'c');
  EXPECT_EQ(f->getc(), dos::eof);
  EXPECT_EQ(f->tell(), 8);
  // At the real end a step past it still reads the end.
  f->seek(f->tell() + 1);
  EXPECT_EQ(f->getc(), dos::eof);
}

TEST_F(TextFile, ScanfDecimalReadsSignedNumbersAndStopsWhereNoneIs) {
  struct Case {
    std::string bytes;
    std::vector<int> results;  // 1 stored, 0 no number, -1 end of file
    std::vector<std::int16_t> values;
  };
  const Case cases[] = {
      {"\n18432 20480 ", {1, 1, -1}, {18432, 20480}},
      {"  -5\t+7\r\n\r\n3", {1, 1, 1, -1}, {-5, 7, 3}},
      {"12x34", {1, 0, 0}, {12}},
      {"x", {0, 0}, {}},
      {"", {-1}, {}},
      {"   \n  ", {-1}, {}},
      {"70000 -70000 32768", {1, 1, 1}, {4464, -4464, -32768}},
      {"99999999999999999999999 1", {1, 1}, {static_cast<std::int16_t>(0xFFFF), 1}},
      {"4471\x1A 11640", {1, -1}, {4471}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    auto f = open(c.bytes);
    std::vector<std::int16_t> values;
    for (int want : c.results) {
      std::int16_t v = 1234;
      const int r = f->scan_int(v);
      EXPECT_EQ(r, want);
      if (r == 1) {
        values.push_back(v);
      } else {
        EXPECT_EQ(v, 1234);  // a failed read stores nothing
      }
    }
    EXPECT_EQ(values, c.values);
  }
}

TEST_F(TextFile, ScanfUnsignedKeepsTheLow16Bits) {
  struct Case {
    std::string bytes;
    int result;
    std::uint16_t value;
  };
  const Case cases[] = {
      {"65535", 1, 65535}, {"65536", 1, 0},  {"123456", 1, 57920},
      {" 7\n", 1, 7},      {"-1", 1, 65535}, {"N", 0, 0},
  };
  for (const Case& c : cases) {
    auto f = open(c.bytes);
    std::uint16_t v = 0;
    EXPECT_EQ(f->scan_uint(v), c.result) << c.bytes;
    EXPECT_EQ(v, c.value) << c.bytes;
  }
}

TEST_F(TextFile, ANumberLeavesTheByteBehindItToBeRead) {
  // A run count, then exactly one byte skipped: with CR LF the skipped byte is the LF.
  auto f = open("NA12\r\nZ");
  EXPECT_EQ(f->getc(), 'N');
  EXPECT_EQ(f->getc(), 'A');
  std::uint16_t n = 0;
  EXPECT_EQ(f->scan_uint(n), 1);
  EXPECT_EQ(n, 12);
  EXPECT_EQ(f->getc(), '\n');
  EXPECT_EQ(f->getc(), 'Z');
}

TEST_F(TextFile, WritingTurnsLineFeedsIntoCarriageReturnLineFeed) {
  auto f = dos::fopen(path(), "w");
  ASSERT_TRUE(f);
  for (int b : {10, 1, 2, 25, 10, 0, 13, 255}) f->putc(b);
  f->printf("\n%d %d ", 18432, -1);
  f->printf("%d", 3849);
  EXPECT_TRUE(f->close());
  EXPECT_EQ(get(), "\r\n\x01\x02\x19\r\n\x00\x0D\xFF\r\n18432 -1 3849"s);
  // And it reads back as written, apart from the lone CR.
  auto r = dos::fopen(path(), "r");
  EXPECT_EQ(read_all(*r), "\n\x01\x02\x19\n\x00\xFF\n18432 -1 3849"s);
}

TEST_F(TextFile, AWrittenFileReplacesTheOldOneOnlyWhenClosedWhole) {
  put("old");
  {
    auto f = dos::fopen(path(), "w");
    ASSERT_TRUE(f);
    f->printf("new\n");
    EXPECT_EQ(get(), "old");  // not yet
    // Dropped without close: the program ended half-way.
  }
  EXPECT_EQ(get(), "old");
  auto f = dos::fopen(path(), "w");
  f->printf("new\n");
  EXPECT_TRUE(f->close());
  EXPECT_EQ(get(), "new\r\n");
  // No temporary file is left behind.
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++files;
  EXPECT_EQ(files, 1);
}

TEST_F(TextFile, MissingFilesAndFoldersDoNotOpen) {
  EXPECT_FALSE(dos::fopen(path("none.cfg"), "r"));
  EXPECT_FALSE(dos::fopen(dir_.string(), "r"));
  EXPECT_FALSE(dos::fopen((dir_ / "no" / "such.cfg").string(), "w"));
  EXPECT_FALSE(dos::fopen(path(), "a"));
  put("x");
  EXPECT_TRUE(dos::fopen(path(), "rt"));
  EXPECT_TRUE(dos::fopen(path(), "r"));
}

}  // namespace
