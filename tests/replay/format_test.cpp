// The replay file: what the writer writes the reader reads back, and every kind of bad
// file gets its one line.
#include "replay/format.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <map>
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
  // As many data files as a replay lists, and clock entries, which are no input, past the
  // most inputs.
  Recording most = full();
  most.header.files.clear();
  for (int i = 0; i < 16; ++i)
    most.header.files.push_back({"f" + std::to_string(i), i % 2 == 0, 7u * i, 9u * i});
  most.entries.insert(most.entries.begin() + 1, most_inputs, most.entries[0]);
  {
    std::string error;
    const std::optional<Recording> back = decode(encode(most), error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->header.files, most.header.files);
  }
  // A long run with the clock once a second, as the recorder writes it: its entries allow
  // as many queries as they count, and not one more.
  Recording longest = minimal();
  longest.entries.clear();
  for (std::uint64_t i = 0; i < 200; ++i)
    longest.entries.push_back(entry(Kind::clock, 1 + i * queries_per_entry,
                                    static_cast<std::int64_t>(i) * 1000, 0, 0, 0, 1000 + i));
  const std::uint64_t allowed = free_queries + queries_per_entry * 202;
  longest.entries.push_back(entry(Kind::check, allowed, 1ll << 20, dos::stream::run_end));
  longest.entries.push_back(entry(Kind::end, allowed, 1ll << 20));
  {
    std::string error;
    EXPECT_TRUE(decode(encode(longest), error)) << error;
    for (int i : {1, 2}) ++longest.entries[longest.entries.size() - i].at;
    EXPECT_FALSE(decode(encode(longest), error));
    EXPECT_EQ(error, "the file is damaged (more queries than its entries allow)");
  }
  // A game version longer than a text holds is written as its first 255 bytes.
  Recording long_version = minimal();
  long_version.header.game_version = std::string(300, 'v');
  std::string error;
  const std::optional<Recording> back = decode(encode(long_version), error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->header.game_version, std::string(255, 'v'));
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

// A file of this version written out by hand, field by field, as docs/REPLAY.md lays it
// out: one entry of every kind. Each field can be replaced alone; the checksum is made
// afresh over what the fields then are, so that the reader meets the field itself.
class HandMade {
 public:
  HandMade() {
    add("magic", {'V', 'L', 'R', 0x1A});
    add("version", {3});
    add("game version", {3, '1', '.', '0'});
    add("machine", {1});
    add("settings flag", {1});
    add("settings size", {3});
    add("settings", {'a', 'b', 'c'});
    add("data files", {1});
    add("data file name", {10, 'v', 'i', 'l', 'p', 'p', 'u', '.', 'd', 'a', 't'});
    add("data file found", {1});
    add("data file size", {5});
    add("data file hash", std::vector<std::uint8_t>(8, 0x11));
    // position 1: the clock at 1,000 seconds
    add("clock position", {1});
    add("clock tag", {5});
    add("clock time", {0});
    add("clock seconds", {0xD0, 0x0F});
    // position 2: a key written out, then the same key from the list of recent codes
    add("key position", {1});
    add("key tag", {31 << 3});
    add("key time", {7});
    add("key code", {0x0D, 0x1C});
    add("recent key position", {0});
    add("recent key tag", {0 << 3});
    add("recent key time", {0});
    // position 3: Shift; the pointer moved; the left button
    add("modifiers position", {1});
    add("modifiers tag", {1 | 1 << 3});
    add("modifiers time", {0});
    add("mouse move position", {0});
    add("mouse move tag", {2});
    add("mouse move time", {0});
    add("mouse x", {0x80, 0x05});  // 320 (zigzag: 640)
    add("mouse y", {0xC8, 0x01});  // 100
    add("mouse buttons position", {0});
    add("mouse buttons tag", {3 | 1 << 3});
    add("mouse buttons time", {0});
    // position 4: a round end, Sulo crashed, 1 to 0
    add("check position", {1});
    add("check tag", {6});
    add("check time", {1});
    add("check result", {1});
    add("check vilppu", {2});
    add("check sulo", {0});
    add("check hash", std::vector<std::uint8_t>(8, 0x22));
    add("check game time", {0xE8, 0x07});  // 1,000 ms
    add("check seen", std::vector<std::uint8_t>(8, 0x33));
    add("check settings", std::vector<std::uint8_t>(8, 0x44));
    // position 5: the close button, the check of the run's end and the end
    add("quit position", {1});
    add("quit tag", {4});
    add("quit time", {0});
    add("run end position", {0});
    add("run end tag", {6});
    add("run end time", {0});
    add("run end result", {3});
    add("run end vilppu", {0});
    add("run end sulo", {0});
    add("run end hash", std::vector<std::uint8_t>(8, 0x55));
    add("run end game time", {0});
    add("run end seen", std::vector<std::uint8_t>(8, 0x66));
    add("run end settings", std::vector<std::uint8_t>(8, 0x77));
    add("end position", {0});
    add("end tag", {7});
    add("end time", {0});
    add("end status", {0});
  }
  HandMade& with(const std::string& field, std::vector<std::uint8_t> bytes) {
    EXPECT_TRUE(fields_.count(field)) << field;
    fields_[field] = std::move(bytes);
    return *this;
  }
  std::vector<std::uint8_t> bytes() const {
    std::vector<std::uint8_t> out;
    for (const std::string& name : order_)
      out.insert(out.end(), fields_.at(name).begin(), fields_.at(name).end());
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), out.data(), static_cast<uInt>(out.size()));
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    return out;
  }

 private:
  void add(const std::string& name, std::vector<std::uint8_t> bytes) {
    order_.push_back(name);
    fields_[name] = std::move(bytes);
  }
  std::vector<std::string> order_;
  std::map<std::string, std::vector<std::uint8_t>> fields_;
};

TEST(ReplayFile, AHandMadeFileReadsAsItsLayoutSays) {
  std::string error;
  const std::optional<Recording> r = decode(HandMade().bytes(), error);
  ASSERT_TRUE(r) << error;
  EXPECT_EQ(r->header.version, 3);
  EXPECT_EQ(r->header.game_version, "1.0");
  EXPECT_TRUE(r->header.mouse_present);
  EXPECT_FALSE(r->header.strong_opponent);
  EXPECT_EQ(r->header.settings, (std::vector<std::uint8_t>{'a', 'b', 'c'}));
  ASSERT_EQ(r->header.files.size(), 1u);
  EXPECT_EQ(r->header.files[0], (DataFile{"vilppu.dat", true, 5, 0x1111111111111111ull}));
  ASSERT_EQ(r->entries.size(), 10u);
  const Kind kinds[] = {
      Kind::clock,         Kind::key,   Kind::key,  Kind::modifiers, Kind::mouse_move,
      Kind::mouse_buttons, Kind::check, Kind::quit, Kind::check,     Kind::end};
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(r->entries[i].kind, kinds[i]) << i;
  EXPECT_EQ(r->entries[0].value, 1000u);
  EXPECT_EQ(r->entries[1].code, 0x1C0D);
  EXPECT_EQ(r->entries[2].code, 0x1C0D);
  EXPECT_EQ(r->entries[2].t_ms, 7);
  EXPECT_EQ(r->entries[3].code, dos::stream::shift);
  EXPECT_EQ(r->entries[4].x, 320);
  EXPECT_EQ(r->entries[4].y, 100);
  EXPECT_EQ(r->entries[5].code, 1);
  const Entry& check = r->entries[6];
  EXPECT_EQ(check.at, 4u);
  EXPECT_EQ(check.code, dos::stream::sulo_crashed);
  EXPECT_EQ(check.x, 1);
  EXPECT_EQ(check.value, 0x2222222222222222ull);
  EXPECT_EQ(check.game_ms, 1000);
  EXPECT_EQ(check.seen, 0x3333333333333333ull);
  EXPECT_EQ(check.settings, 0x4444444444444444ull);
  EXPECT_EQ(r->entries[8].game_ms, 1000);  // the same game time as the check before
  EXPECT_EQ(r->entries[9].at, 5u);
}

// Each field of the header and of every kind of entry altered alone, the checksum made
// afresh: the file is refused, and the line says why.
TEST(ReplayFile, EachFieldAlteredAloneIsRefusedForItsReason) {
  struct Case {
    const char* field;
    std::vector<std::uint8_t> to;
    const char* says;
  };
  const Case cases[] = {
      {"magic", {'V', 'L', 'R', 0x1B}, "not a replay of this game"},
      {"magic", {'v', 'L', 'R', 0x1A}, "not a replay of this game"},
      {"version", {0}, "damaged (format version 0)"},
      {"version",
       {4},
       "newer format (version 4, recorded by vilppu 1.0; this program reads up to 3)"},
      {"game version", {200, '1'}, "the file is truncated"},
      {"machine", {4}, "damaged (the header)"},
      {"settings flag", {2}, "damaged (the header)"},
      {"settings size", {0x81, 0x80, 0x40}, "damaged (the settings file's size)"},
      {"settings size", {0x83, 0x00}, "damaged (a number written longer than it needs)"},
      {"settings size",
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
       "damaged (a number runs too long)"},
      {"data files", {17}, "damaged (the list of data files)"},
      {"data file name", {4, '.', '.', '/', 'x'}, "damaged (a data file's name)"},
      {"data file name", {0}, "damaged (a data file's name)"},
      {"data file found", {2}, "damaged (a data file's entry)"},
      {"data file size", {0x85, 0x00}, "damaged (a number written longer than it needs)"},
      {"clock position", {0}, "damaged (an entry)"},  // input before the first query
      {"clock position", {0x81, 0x00}, "damaged (a number written longer than it needs)"},
      {"clock tag", {5 | 1 << 3}, "damaged (an entry)"},
      {"clock time", {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, "damaged (an entry's position)"},
      {"clock seconds", {1}, "damaged (an entry)"},  // before the clock's start
      {"key tag", {5 << 3}, "damaged (an entry)"},   // a place not yet filled
      {"key code", {0x0D}, "damaged (an entry)"},    // the tag of the next entry eaten
      {"recent key tag", {1 << 3}, "damaged (an entry)"},
      {"recent key time", {0x80, 0x00}, "damaged (a number written longer than it needs)"},
      {"mouse move tag", {2 | 1 << 3}, "damaged (an entry)"},
      {"mouse x", {0x82, 0xB5, 0x18}, "damaged (an entry)"},  // 200,001 across
      {"mouse buttons tag", {3 | 8 << 3}, "damaged (an entry)"},
      {"check tag", {6 | 1 << 3}, "damaged (an entry)"},
      {"check result", {5}, "damaged (an entry)"},
      {"check vilppu", {0x80, 0x80, 0x04}, "damaged (an entry)"},  // 32,768
      {"check vilppu", {0x81, 0x80, 0x04}, "damaged (an entry)"},  // -32,769
      {"check sulo", {0x81, 0x80, 0x04}, "damaged (an entry)"},    // -32,769
      {"check sulo", {0x80, 0x80, 0x04}, "damaged (an entry)"},    // 32,768
      {"check game time", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, "damaged (an entry)"},
      {"check game time", {0x80, 0xD0, 0xA5, 0x29}, "the run is too long to check ("},
      {"check result", {3}, "damaged (an entry)"},  // a run's end before the last entry
      {"quit tag", {4 | 1 << 3}, "damaged (an entry)"},
      {"run end tag", {6 | 1 << 3}, "damaged (an entry)"},
      {"run end result", {1}, "damaged (no check of the run's end)"},
      {"end tag", {7 | 1 << 3}, "damaged (an entry)"},
      {"end status", {0x80, 0x04}, "damaged (an entry)"},  // 256
      {"end status", {0xFF, 0x03}, "damaged (an entry)"},  // -256
      // 2^63 - 1 across: refused before it is added to where the pointer stood
      {"mouse x",
       {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},
       "damaged (an entry)"},
      {"mouse y", {0xC2, 0x9A, 0x0C}, "damaged (an entry)"},  // 100,001 down
      {"end position", {0x80, 0x80, 0x80, 0x80, 0x01}, "more queries than its time allows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    const std::string got = why(HandMade().with(c.field, c.to).bytes());
    EXPECT_NE(got.find(c.says), std::string::npos) << got;
  }
}

// The largest values each field may hold read as they are.
TEST(ReplayFile, EachFieldAtItsLimitReads) {
  struct Case {
    const char* field;
    std::vector<std::uint8_t> to;
  };
  const Case cases[] = {
      {"mouse x", {0xC0, 0x9A, 0x0C}},       // 100,000 across
      {"mouse y", {0xBF, 0x9A, 0x0C}},       // -100,000
      {"check vilppu", {0xFE, 0xFF, 0x03}},  // 32,767
      {"check sulo", {0xFF, 0xFF, 0x03}},    // -32,768
      {"end status", {0xFE, 0x03}},          // 255
      {"end status", {0xFD, 0x03}},          // -255
      {"mouse buttons tag", {3 | 7 << 3}},  {"data files", {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(why(HandMade().with(c.field, c.to).bytes()), "(read)");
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
  for (const char* name : {"vilppu.dat", "TARINA.DAT", "a-b_c.1", "azAZ09"})
    EXPECT_TRUE(plain_file_name(name)) << name;
  for (const char* name : {"", ".hidden", "../x", "/etc/passwd", "a/b", "a b", "x\\y", "a{", "a`",
                           "a@", "a[", "a:", "a/"})
    EXPECT_FALSE(plain_file_name(name)) << name;
}

}  // namespace
}  // namespace replay
