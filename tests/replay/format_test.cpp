// The replay file: what the writer writes the reader reads back, and every kind of bad
// file gets its one line.
#include "replay/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace replay {
namespace {

using dos::stream::Entry;
using dos::stream::Kind;

Entry entry(Kind kind, std::uint64_t at, std::int64_t t_ms, std::uint16_t code = 0, int x = 0,
            int y = 0, std::uint64_t value = 0) {
  Entry e;
  e.kind = kind;
  e.at = at;
  e.t_ms = t_ms;
  e.code = code;
  e.x = x;
  e.y = y;
  e.value = value;
  return e;
}

// Every kind of entry, more distinct key codes than the writer remembers, the mouse and
// the clock going both ways, a negative status.
Recording full() {
  Recording r;
  r.header.game_version = "9.9";
  r.header.mouse_present = false;
  r.header.settings = std::vector<std::uint8_t>{10, 1, 2, 25, 10, 1, 1, 20, '\n', '4', '2'};
  r.header.files = {{"vilppu.dat", true, 123456, 0x0123456789ABCDEFull},
                    {"tarina.dat", false, 0, 0}};
  std::uint64_t at = 1;
  std::int64_t t = 0;
  r.entries.push_back(entry(Kind::clock, at, t, 0, 0, 0, 1'700'000'000));
  for (int i = 0; i < 40; ++i) {
    r.entries.push_back(entry(Kind::key, at += 3, t += 7, static_cast<std::uint16_t>(0x1000 + i)));
    r.entries.push_back(entry(Kind::key, at, t, static_cast<std::uint16_t>(0x1000 + i / 2)));
  }
  r.entries.push_back(
      entry(Kind::modifiers, at += 1, t, dos::stream::shift | dos::stream::num_lock));
  r.entries.push_back(entry(Kind::mouse_move, at += 2, t += 1, 0, 639, 199));
  r.entries.push_back(entry(Kind::mouse_move, at, t, 0, -5, 0));
  r.entries.push_back(entry(Kind::mouse_buttons, at += 1000000, t += 60000, 5));
  r.entries.push_back(entry(Kind::clock, at += 1, t, 0, 0, 0, 1'699'999'990));
  r.entries.push_back(entry(Kind::check, at, t, dos::stream::vilppu_crashed, 3, 25, ~0ull));
  r.entries.push_back(entry(Kind::quit, at += 5, t += 3));
  r.entries.push_back(entry(Kind::check, at, t, dos::stream::run_end, 0, 0, 0xFEEDull));
  r.entries.push_back(entry(Kind::end, at, t, 0, -1));
  return r;
}

Recording minimal() {
  Recording r;
  r.header.game_version = "";
  r.entries.push_back(entry(Kind::end, 0, 0, 0, 0));
  return r;
}

TEST(ReplayFile, WhatIsWrittenReadsBack) {
  for (const Recording& r : {full(), minimal()}) {
    const std::vector<std::uint8_t> bytes = encode(r);
    std::string error;
    const std::optional<Recording> back = decode(bytes, error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, r);
  }
}

std::string why(const std::vector<std::uint8_t>& bytes) {
  std::string error;
  const bool read = decode(bytes, error).has_value();
  return read ? "(read)" : error;
}

TEST(ReplayFile, BadFilesSayWhatIsWrong) {
  const std::vector<std::uint8_t> good = encode(full());
  auto changed = [&good](std::size_t at, std::uint8_t to) {
    std::vector<std::uint8_t> b = good;
    b[at] = to;
    return b;
  };
  Recording bad_name = full();
  bad_name.header.files[0].name = "../../etc/passwd";
  Recording flooded = minimal();
  flooded.header.version = 1;          // a file of before the check of the run's end
  flooded.entries[0].at = 1ull << 40;  // far more queries than no time allows

  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* says;
  };
  std::vector<std::uint8_t> longer = good;
  longer.push_back(0);
  const std::string png = "\x89PNG\r\n\x1a\n";
  const Case cases[] = {
      {"empty", {}, "not a replay of this game"},
      {"another file", std::vector<std::uint8_t>(png.begin(), png.end()),
       "not a replay of this game"},
      {"newer version", changed(4, 3),
       "newer format (version 3, recorded by vilppu 9.9; this program reads up to 2)"},
      {"only the mark", std::vector<std::uint8_t>(good.begin(), good.begin() + 4), "truncated"},
      {"a byte more", longer, "damaged (bytes after its end)"},
      {"checksum", changed(good.size() - 1, good.back() ^ 1), "damaged (its checksum differs)"},
      {"a path for a name", encode(bad_name), "damaged (a data file's name)"},
      {"too many queries", encode(flooded), "more queries than its time allows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NE(why(c.bytes).find(c.says), std::string::npos) << why(c.bytes);
  }
}

// Cut anywhere, the file reads as truncated (or, cut inside a number, as damaged); changed
// anywhere, it never reads.
TEST(ReplayFile, EveryCutAndEveryChangedByteIsFound) {
  const std::vector<std::uint8_t> good = encode(full());
  for (std::size_t n = 5; n < good.size(); ++n) {
    const std::string e =
        why(std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)));
    EXPECT_TRUE(e.find("truncated") != std::string::npos || e.find("damaged") != std::string::npos)
        << "cut at " << n << ": " << e;
  }
  for (std::size_t i = 0; i < good.size(); ++i) {
    std::vector<std::uint8_t> b = good;
    b[i] ^= 0x40;
    EXPECT_NE(why(b), "(read)") << "byte " << i;
  }
}

TEST(ReplayFile, DataFileNamesArePlainNamesInTheGamesFolder) {
  for (const char* name : {"vilppu.dat", "TARINA.DAT", "a-b_c.1"})
    EXPECT_TRUE(plain_file_name(name)) << name;
  for (const char* name : {"", ".hidden", "../x", "/etc/passwd", "a/b", "a b", "x\\y"})
    EXPECT_FALSE(plain_file_name(name)) << name;
}

}  // namespace
}  // namespace replay
