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
  r.entries.back().game_ms = 61'234;
  r.entries.back().seen = 0x5EE5ull;
  r.entries.back().settings = ~0ull - 1;
  r.entries.push_back(entry(Kind::quit, at += 5, t += 3));
  r.entries.push_back(entry(Kind::check, at, t, dos::stream::run_end, 0, 0, 0xFEEDull));
  r.entries.back().game_ms = 61'235;
  r.entries.back().seen = 0xABCDull;
  r.entries.back().settings = 1;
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
  std::vector<std::uint8_t> newer_odd_version = changed(4, 4);
  newer_odd_version[7] = '\n';  // "9.9" as "9\n9": the line stays one line
  // An old file whose end claims 35 years and the queries they would allow: once it kept
  // the checker busy for weeks.
  Recording claims_years = minimal();
  claims_years.header.version = 1;
  claims_years.entries[0].at = (1ull << 20) + 64 * (1ull << 40);
  claims_years.entries[0].t_ms = 1ll << 40;
  // A small file of this version claiming as many queries as may be checked: a handful of
  // entries cannot carry so long a run (the clock is written once a second).
  Recording small_but_long = minimal();
  small_but_long.entries.insert(small_but_long.entries.begin(),
                                entry(Kind::check, most_queries, 1ll << 30, dos::stream::run_end));
  small_but_long.entries.back().at = most_queries;
  small_but_long.entries.back().t_ms = 1ll << 30;
  Recording no_run_end = full();
  no_run_end.entries.erase(no_run_end.entries.end() - 2);
  Recording old_with_run_end = full();
  old_with_run_end.header.version = 1;
  Recording after_run_end = full();
  std::swap(after_run_end.entries[after_run_end.entries.size() - 2],
            after_run_end.entries[after_run_end.entries.size() - 3]);
  Recording many_inputs = full();
  many_inputs.entries.insert(many_inputs.entries.end() - 2, most_inputs,
                             entry(Kind::quit, many_inputs.entries.back().at, 0));
  Recording many_rounds = full();
  many_rounds.entries.insert(
      many_rounds.entries.end() - 2, most_rounds,
      entry(Kind::check, many_rounds.entries.back().at, 0, dos::stream::sulo_crashed));
  const std::string png = "\x89PNG\r\n\x1a\n";
  const Case cases[] = {
      {"empty", {}, "not a replay of this game"},
      {"another file", std::vector<std::uint8_t>(png.begin(), png.end()),
       "not a replay of this game"},
      {"newer version", changed(4, 4),
       "newer format (version 4, recorded by vilppu 9.9; this program reads up to 3)"},
      {"newer version, its game's version not text", newer_odd_version,
       "newer format (version 4, recorded by vilppu 9?9; this program reads up to 3)"},
      {"only the mark", std::vector<std::uint8_t>(good.begin(), good.begin() + 4), "truncated"},
      {"a byte more", longer, "damaged (bytes after its end)"},
      {"checksum", changed(good.size() - 1, good.back() ^ 1), "damaged (its checksum differs)"},
      {"a path for a name", encode(bad_name), "damaged (a data file's name)"},
      {"too many queries", encode(flooded), "more queries than its time allows"},
      {"an old file claiming years", encode(claims_years),
       "the run is too long to check (70368745226240 queries; this program checks up to "
       "16777216)"},
      {"a small file claiming a long run", encode(small_but_long),
       "more queries than its entries allow"},
      {"no check of the run's end", encode(no_run_end), "damaged (no check of the run's end)"},
      {"a check of the run's end in version 1", encode(old_with_run_end), "damaged (an entry)"},
      {"an entry after the check of the run's end", encode(after_run_end), "damaged (an entry)"},
      {"too many inputs", encode(many_inputs), "inputs; this program checks up to 1048576)"},
      {"too many rounds", encode(many_rounds),
       "the run is too long to check (4097 rounds; this program checks up to 4096)"},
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

// Files of the older versions read as they always did: version 2 without the checks' game
// time, settings and screens between, version 1 without the check of the run's end too.
TEST(ReplayFile, OldFilesRead) {
  for (const int version : {1, 2}) {
    SCOPED_TRACE(version);
    Recording old = full();
    old.header.version = version;
    if (version == 1) old.entries.erase(old.entries.end() - 2);
    for (Entry& e : old.entries) e.game_ms = 0, e.seen = 0, e.settings = 0;
    std::string error;
    const std::optional<Recording> back = decode(encode(old), error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, old);
  }
}

// The reader never reaches past the bytes it was given, whatever a length says: here the
// file lies in a larger buffer whose further bytes would make a whole file of it.
TEST(ReplayFile, ALengthIsMeasuredAgainstWhatIsLeft) {
  Recording r = minimal();
  r.header.settings = std::vector<std::uint8_t>(40, 'x');
  const std::vector<std::uint8_t> whole = encode(r);
  // Cut inside the settings' bytes: their length is less than the file but more than is
  // left of it after the header (magic 4, version, game version, mouse, settings, size).
  const std::size_t cut = 45, header = 9;
  ASSERT_EQ(whole[header - 1], 40);
  ASSERT_LT(40u, cut - 4);
  ASSERT_GT(40u, cut - header);
  std::string error;
  EXPECT_FALSE(decode(std::span(whole).first(cut), error));
  EXPECT_EQ(error, "the file is truncated");

  // The reader itself: a block longer than what is left, shorter than all it was given.
  const std::uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const std::span<const std::uint8_t> six = std::span(bytes).first(6);
  SpanReader in(six);
  EXPECT_EQ(in.byte(), 1);
  EXPECT_EQ(in.byte(), 2);
  EXPECT_TRUE(in.block(5).empty());  // 4 are left
  EXPECT_EQ(in.error(), "the file is truncated");
  EXPECT_EQ(in.byte(), 0);  // the failure sticks
  SpanReader again(six);
  EXPECT_EQ(again.fixed(4), 0x04030201u);
  EXPECT_EQ(again.block(2), (std::vector<std::uint8_t>{5, 6}));
  EXPECT_TRUE(again.at_end());
  EXPECT_EQ(again.text(), "");
  EXPECT_FALSE(again.ok());
}

TEST(ReplayFile, DataFileNamesArePlainNamesInTheGamesFolder) {
  for (const char* name : {"vilppu.dat", "TARINA.DAT", "a-b_c.1"})
    EXPECT_TRUE(plain_file_name(name)) << name;
  for (const char* name : {"", ".hidden", "../x", "/etc/passwd", "a/b", "a b", "x\\y"})
    EXPECT_FALSE(plain_file_name(name)) << name;
}

}  // namespace
}  // namespace replay
