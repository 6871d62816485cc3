// replay: the replay file's writer and reader. The layout is in docs/REPLAY.md.
#include "replay/format.h"

#include <zlib.h>

#include <algorithm>
#include <array>

#ifndef VILPPU_VERSION
#define VILPPU_VERSION "unknown"
#endif

namespace replay {

using dos::stream::Entry;
using dos::stream::Kind;

namespace {

constexpr std::array<std::uint8_t, 4> magic = {'V', 'L', 'R', 0x1A};
// The tag byte has five bits above the kind, so values 0 to 31; RecentKeys holds 31 codes at
// places 0 to 30, which leaves 31 free for this.
constexpr int literal_key = 31;  // tag value 31: a key code written out
constexpr std::size_t longest_name = 64;
// A run cannot make more queries than this per millisecond of its time (the busiest
// loops make a few): a file that claims more is not a run of the program.
constexpr std::uint64_t most_queries_per_ms = 64;
// Added to the limit per millisecond, so that a run of no or little time may still make queries:
// at 0 ms up to 1048576.
constexpr std::uint64_t query_allowance = 1u << 20;
constexpr std::uint64_t most_position = 1ull << 48;
constexpr std::int64_t most_ms = 1ll << 40;  // some 35 years

std::uint32_t crc_of(std::span<const std::uint8_t> bytes) {
  // A call with no buffer gives the checksum's starting value, which the loop then carries from
  // piece to piece; for no bytes it is the result.
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes at most a uInt at a time.
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t n = std::min<std::size_t>(bytes.size() - done, 1u << 30);
    crc = crc32(crc, bytes.data() + done, static_cast<uInt>(n));
    done += n;
  }
  return static_cast<std::uint32_t>(crc);
}

// Folds the sign into the lowest bit, so that small steps either way become small numbers and
// short varints: 0, -1, 1, -2 become 0, 1, 2, 3. The right shift gives all ones for a negative
// number and so flips the rest.
std::uint64_t zigzag(std::int64_t v) {
  return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}

// Undoes zigzag(): 3 becomes 1 ^ -1, which is -2, and 4 becomes 2 ^ 0, which is 2.
std::int64_t unzigzag(std::uint64_t v) {
  return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
}

// Builds the file in memory; encode() also appends whole blocks to out directly.
class Writer {
 public:
  std::vector<std::uint8_t> out;
  void byte(std::uint8_t b) { out.push_back(b); }
  // Seven bits a byte, lowest first, with the high bit set on all but the last: 300 is written as
  // AC 02. Zero still takes one byte.
  void varint(std::uint64_t v) {
    while (v >= 0x80) {
      byte(static_cast<std::uint8_t>(v | 0x80));
      v >>= 7;
    }
    byte(static_cast<std::uint8_t>(v));
  }
  void fixed(std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) byte(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  // The length has to fit its one byte, so a longer text is cut to 255 bytes, and length and bytes
  // are cut alike.
  void text(const std::string& s) {
    byte(static_cast<std::uint8_t>(std::min<std::size_t>(s.size(), 255)));
    out.insert(out.end(), s.begin(),
               s.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(s.size(), 255)));
  }
};

}  // namespace

// The other reads get their bytes through here, so this is the one bounds check. The length is
// compared as 64 bits before it is narrowed, so a huge one from a file cannot turn into a small
// one.
std::span<const std::uint8_t> SpanReader::take(std::uint64_t n) {
  if (!ok()) return {};
  if (n > left_.size()) {
    fail("the file is truncated");
    left_ = {};
    return {};
  }
  const std::span<const std::uint8_t> got = left_.first(static_cast<std::size_t>(n));
  left_ = left_.subspan(static_cast<std::size_t>(n));
  return got;
}

std::uint8_t SpanReader::byte() {
  const std::span<const std::uint8_t> b = take(1);
  return b.empty() ? 0 : b[0];
}

std::uint64_t SpanReader::varint() {
  std::uint64_t v = 0;
  for (int shift = 0; shift < 64 && ok(); shift += 7) {
    const std::uint8_t b = byte();
    // The tenth byte starts at bit 63 and has room for one bit. Anything above 1, a continuation
    // bit included, would overflow the number and goes to the failure below.
    if (shift == 63 && b > 1) break;
    v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) {
      // One number, one form: a last byte of 0 after others only makes it longer.
      if (b == 0 && shift > 0) {
        // When the bytes ran out in the middle of a number, byte() gave this 0; the message stays
        // "truncated", since fail() keeps the first cause.
        fail("the file is damaged (a number written longer than it needs)");
        return 0;
      }
      return v;
    }
  }
  fail("the file is damaged (a number runs too long)");
  return 0;
}

// Lowest byte first, as Writer::fixed() writes it. If too few bytes are left the span is empty and
// the result is 0.
std::uint64_t SpanReader::fixed(int bytes) {
  std::uint64_t v = 0;
  const std::span<const std::uint8_t> b = take(static_cast<std::uint64_t>(bytes));
  for (std::size_t i = 0; i < b.size(); ++i) v |= static_cast<std::uint64_t>(b[i]) << (8 * i);
  return v;
}

std::vector<std::uint8_t> SpanReader::block(std::uint64_t size) {
  const std::span<const std::uint8_t> b = take(size);
  return std::vector<std::uint8_t>(b.begin(), b.end());
}

std::string SpanReader::text() {
  const std::span<const std::uint8_t> b = take(byte());
  return std::string(b.begin(), b.end());
}

namespace detail {

int RecentKeys::find(std::uint16_t code) const {
  for (int i = 0; i < used_; ++i)
    if (codes_[i] == code) return i;
  return -1;
}

// Moves the code to the front and shifts those before it back by one: after A, B, C, using C gives
// C, A, B. A new code goes in behind the used ones first, or, when the list is full, takes the
// place of the last, the one unused longest.
void RecentKeys::use(std::uint16_t code) {
  int i = find(code);
  if (i < 0) {
    i = std::min(used_, size - 1);
    if (used_ < size) ++used_;
  }
  for (; i > 0; --i) codes_[i] = codes_[i - 1];
  codes_[0] = code;
}

}  // namespace detail

const char* game_version() {
  return VILPPU_VERSION;
}

std::string shown_path(const std::string& path) {
  static const char hex[] = "0123456789abcdef";
  std::string shown;
  for (const char c : path) {
    const auto b = static_cast<unsigned char>(c);
    // The backslash is escaped too, so that a path holding a backslash and an n reads differently
    // from one holding a newline.
    if (c == '\\') {
      shown += "\\\\";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (b < 0x20 || b == 0x7F) {
      shown += "\\x";
      shown += hex[b >> 4];
      shown += hex[b & 15];
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string shown_version(const std::string& version) {
  std::string shown = version;
  // Bytes from 0x80 up become '?' whether char is signed or not: signed they are negative and fall
  // below 0x20, unsigned they lie above 0x7E.
  for (char& c : shown)
    if (c < 0x20 || c > 0x7E) c = '?';
  return shown;
}

bool plain_file_name(const std::string& name) {
  // Refusing a leading dot rules out "." and ".." as well as hidden files; the set below has no
  // slash, backslash or colon, so a name cannot lead to another folder.
  if (name.empty() || name.size() > longest_name || name[0] == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
  });
}

// Writes the header, the entries and the checksum, in the order read() takes them. Most numbers in
// an entry are written as the change from an earlier entry, so the running values here must change
// exactly as those in EntryReader::next() do, or every later entry is read wrong.
std::vector<std::uint8_t> encode(const Recording& r) {
  Writer w;
  w.out.reserve(64 + (r.header.settings ? r.header.settings->size() : 0) +
                32 * r.header.files.size() + 8 * r.entries.size());
  for (std::uint8_t b : magic) w.byte(b);
  w.byte(static_cast<std::uint8_t>(r.header.version));
  w.text(r.header.game_version);
  // The machine byte: bit 0 the mouse driver, bit 1 the strong opponent. A run against the
  // game's own opponent writes the byte as files did before the opponent was recorded.
  w.byte(static_cast<std::uint8_t>((r.header.mouse_present ? 1 : 0) |
                                   (r.header.strong_opponent ? 2 : 0)));
  w.byte(r.header.settings ? 1 : 0);
  if (r.header.settings) {
    w.varint(r.header.settings->size());
    w.out.insert(w.out.end(), r.header.settings->begin(), r.header.settings->end());
  }
  w.varint(r.header.files.size());
  for (const DataFile& f : r.header.files) {
    w.text(f.name);
    w.byte(f.present ? 1 : 0);
    w.varint(f.size);
    w.fixed(f.hash, 8);
  }

  detail::RecentKeys keys;
  std::uint64_t at = 0;
  std::int64_t t_ms = 0, mouse_x = 0, mouse_y = 0, clock = 0, game_ms = 0;
  for (const Entry& e : r.entries) {
    // Positions 100 and 130 are written as 100 and 30. The subtraction is unsigned, so an entry
    // out of order would wrap to a huge gap, which the reader refuses.
    w.varint(e.at - at);
    at = e.at;
    int extra = 0;
    switch (e.kind) {
      case Kind::key: {
        // Look the key up before use() moves it: the reader finds it by its place in the list as
        // it stood before this entry.
        const int i = keys.find(e.code);
        extra = i >= 0 ? i : literal_key;
        break;
      }
      case Kind::modifiers:
      case Kind::mouse_buttons:
        extra = e.code & 0x1F;
        break;
      default:
        break;
    }
    // The low three bits hold the kind and the upper five the extra value, so a recent key at
    // place 2 adds 16 to its kind.
    w.byte(static_cast<std::uint8_t>(static_cast<int>(e.kind) | extra << 3));
    // A time that goes back is written as no change, and the running time keeps the larger value:
    // 50, 40, 60 are written as 50, 0, 10 and read back as 50, 50, 60.
    w.varint(static_cast<std::uint64_t>(std::max<std::int64_t>(e.t_ms - t_ms, 0)));
    t_ms = std::max(t_ms, e.t_ms);
    switch (e.kind) {
      case Kind::key:
        if (extra == literal_key) w.fixed(e.code, 2);
        keys.use(e.code);
        break;
      case Kind::mouse_move:
        w.varint(zigzag(e.x - mouse_x));
        w.varint(zigzag(e.y - mouse_y));
        mouse_x = e.x;
        mouse_y = e.y;
        break;
      case Kind::clock:
        w.varint(zigzag(static_cast<std::int64_t>(e.value) - clock));
        clock = static_cast<std::int64_t>(e.value);
        break;
      case Kind::check:
        w.varint(e.code);
        w.varint(zigzag(e.x));
        w.varint(zigzag(e.y));
        w.fixed(e.value, 8);
        // Older versions have no such fields; the reader makes the same test, and both must agree
        // for the next entry to start at the right byte.
        if (r.header.version >= 3) {
          w.varint(static_cast<std::uint64_t>(std::max<std::int64_t>(e.game_ms - game_ms, 0)));
          game_ms = std::max(game_ms, e.game_ms);
          w.fixed(e.seen, 8);
          w.fixed(e.settings, 8);
        }
        break;
      case Kind::end:
        w.varint(zigzag(e.x));
        break;
      default:
        break;
    }
  }
  // The checksum covers everything before it, the magic included. It is worked out before fixed()
  // appends its first byte.
  w.fixed(crc_of(w.out), 4);
  // The vector is a member of w, not a local of its own, so without the move it would be copied.
  return std::move(w.out);
}

// Takes one entry off the front and adds its changes to the running values, as encode() wrote
// them. The entries can therefore only be read in order from the first; to start again, make a new
// reader.
std::optional<Entry> EntryReader::next() {
  if (ended_ || !in_.ok()) return std::nullopt;
  Entry e;
  const std::uint64_t gap = in_.varint();
  const std::uint8_t tag = in_.byte();
  const std::uint64_t dt = in_.varint();
  if (!in_.ok()) return std::nullopt;
  // Compared with the room that is left, before adding: both running values stay within their
  // limits, so neither the subtractions nor the sums below can overflow.
  if (gap > most_position - at_ || dt > static_cast<std::uint64_t>(most_ms - t_ms_)) {
    in_.fail("the file is damaged (an entry's position)");
    return std::nullopt;
  }
  at_ += gap;
  t_ms_ += static_cast<std::int64_t>(dt);
  e.at = at_;
  e.t_ms = t_ms_;
  e.kind = static_cast<Kind>(tag & 7);
  const int extra = tag >> 3;
  auto damaged = [this] { in_.fail("the file is damaged (an entry)"); };
  switch (e.kind) {
    case Kind::key:
      if (extra == literal_key) {
        e.code = static_cast<std::uint16_t>(in_.fixed(2));
      } else if (extra < keys_.used()) {
        e.code = keys_.at(extra);
      } else {
        damaged();
      }
      keys_.use(e.code);
      break;
    case Kind::modifiers:
      e.code = static_cast<std::uint16_t>(extra);
      break;
    case Kind::mouse_buttons:
      if (extra > 7) damaged();
      e.code = static_cast<std::uint16_t>(extra);
      break;
    case Kind::mouse_move: {
      // The reads happen in the order of the declarations, x and then y, as they were written.
      const std::int64_t dx = unzigzag(in_.varint()), dy = unzigzag(in_.varint());
      if (dx < -100000 || dx > 100000 || dy < -100000 || dy > 100000) {
        damaged();  // before the sum, which such a number could take past its range
        break;
      }
      mouse_x_ += dx;
      mouse_y_ += dy;
      // Many small steps could still add up, so the position is held to the same range; it then
      // fits the 32 bits below.
      if (mouse_x_ < -100000 || mouse_x_ > 100000 || mouse_y_ < -100000 || mouse_y_ > 100000)
        damaged();
      e.x = static_cast<std::int32_t>(mouse_x_);
      e.y = static_cast<std::int32_t>(mouse_y_);
      break;
    }
    case Kind::clock: {
      const std::int64_t d = unzigzag(in_.varint());
      if (d < -most_ms || d > most_ms) {
        damaged();
        break;
      }
      clock_ += d;
      // The change is at most 2^40 and the clock before it at most 2^42, so the sum could not
      // overflow before this test.
      if (clock_ < 0 || clock_ > (1ll << 42)) damaged();
      e.value = static_cast<std::uint64_t>(clock_);
      break;
    }
    case Kind::check: {
      const std::uint64_t result = in_.varint();
      const std::int64_t v = unzigzag(in_.varint()), s = unzigzag(in_.varint());
      e.value = in_.fixed(8);
      // Tested at full width, before the casts below cut the numbers down and could make a bad one
      // look valid.
      if (result > dos::stream::match_left || v < -32768 || v > 32767 || s < -32768 || s > 32767)
        damaged();
      if (version_ >= 3) {
        const std::uint64_t dg = in_.varint();
        if (dg > static_cast<std::uint64_t>(most_ms - game_ms_)) {
          damaged();
          break;
        }
        game_ms_ += static_cast<std::int64_t>(dg);
        e.game_ms = game_ms_;
        e.seen = in_.fixed(8);
        e.settings = in_.fixed(8);
      }
      e.code = static_cast<std::uint16_t>(result);
      e.x = static_cast<std::int32_t>(v);
      e.y = static_cast<std::int32_t>(s);
      break;
    }
    case Kind::end: {
      const std::int64_t status = unzigzag(in_.varint());
      if (status < -255 || status > 255) damaged();
      e.x = static_cast<std::int32_t>(status);
      ended_ = true;
      break;
    }
    case Kind::quit:
      break;
  }
  // Kinds that have no use for the extra bits must leave them 0, as the writer does, so a tag has
  // one form.
  if (e.kind != Kind::key && e.kind != Kind::modifiers && e.kind != Kind::mouse_buttons &&
      extra != 0)
    damaged();
  if (e.kind != Kind::check && e.kind != Kind::end && e.at == 0) damaged();
  // Damage found in the switch does not return at once; this test keeps a half-read entry from the
  // caller.
  if (!in_.ok()) return std::nullopt;
  return e;
}

// Reads the header, walks the entries once without storing them, compares the checksum and last
// applies the limits on the run's length. The caller gets a File only when all of it passed; it
// holds the bytes, and its entries are decoded again from them.
std::optional<File> read(std::vector<std::uint8_t> bytes, std::string& error) {
  auto failed = [&error](const std::string& why) {
    error = why;
    return std::nullopt;
  };
  if (bytes.size() > largest_file) return failed("the file is too large to be a replay");
  if (bytes.size() < magic.size() || !std::equal(magic.begin(), magic.end(), bytes.begin())) {
    return failed("not a replay of this game");
  }
  const std::span<const std::uint8_t> all(bytes);
  SpanReader in(all.subspan(magic.size()));
  File f;
  Header& h = f.header;
  h.version = in.byte();
  if (!in.ok()) return failed(in.error());
  // Every version begins with its format and the game's version: a newer file can still
  // say who wrote it.
  h.game_version = in.text();
  if (h.version > format_version) {
    return failed(
        "the replay is of a newer format (version " + std::to_string(h.version) +
        (in.ok() ? ", recorded by vilppu " + shown_version(h.game_version) : std::string()) +
        "; this program reads up to " + std::to_string(format_version) + ")");
  }
  if (h.version < 1) return failed("the file is damaged (format version 0)");
  const std::uint8_t machine = in.byte();
  if (machine > 3) in.fail("the file is damaged (the header)");
  h.mouse_present = (machine & 1) != 0;
  h.strong_opponent = (machine & 2) != 0;
  const std::uint8_t has_settings = in.byte();
  if (has_settings > 1) in.fail("the file is damaged (the header)");
  if (has_settings == 1) {
    const std::uint64_t size = in.varint();
    // Failing here makes block() return nothing, so a false size cannot ask for a large
    // allocation.
    if (size > largest_settings) in.fail("the file is damaged (the settings file's size)");
    h.settings = in.block(size);
  }
  const std::uint64_t files = in.varint();
  if (files > most_data_files) in.fail("the file is damaged (the list of data files)");
  for (std::uint64_t i = 0; i < files && in.ok(); ++i) {
    DataFile d;
    d.name = in.text();
    const std::uint8_t present = in.byte();
    d.size = in.varint();
    d.hash = in.fixed(8);
    if (in.ok() && !plain_file_name(d.name)) in.fail("the file is damaged (a data file's name)");
    if (present > 1) in.fail("the file is damaged (a data file's entry)");
    d.present = present == 1;
    h.files.push_back(std::move(d));
  }
  if (!in.ok()) return failed(in.error());
  // The entries, once through: their form, their order and their number. The last four
  // bytes are the checksum, never an entry.
  if (bytes.size() < magic.size() + in.pos() + 4) return failed("the file is truncated");
  f.entries_from = magic.size() + in.pos();
  f.entries_to = bytes.size() - 4;
  EntryReader entries(all.subspan(f.entries_from, f.entries_to - f.entries_from), h.version);
  bool ended = false, run_end_seen = false;
  std::int64_t game_ms = 0;
  while (std::optional<Entry> e = entries.next()) {
    ++f.entry_count;
    if (e->kind == Kind::end) {
      f.end = *e;
      ended = true;
      continue;
    }
    // The check of the run's end comes last, only in version 2, and once.
    const bool run_end = e->kind == Kind::check && e->code == dos::stream::run_end;
    const bool left = e->kind == Kind::check && e->code == dos::stream::match_left;
    if (left && h.version < 2) return failed("the file is damaged (an entry)");
    if (e->kind == Kind::check && !run_end && !left) ++f.rounds;
    if (e->kind == Kind::check) game_ms = e->game_ms;
    if (e->kind != Kind::check && e->kind != Kind::clock) ++f.inputs;
    // The flag tells whether the entry before this one was the run's end check. The end entry has
    // already gone round the loop, so it alone may follow that check.
    if (run_end_seen || (run_end && h.version < 2)) return failed("the file is damaged (an entry)");
    run_end_seen = run_end;
  }
  // A file cut short runs out of bytes before its end entry: "truncated".
  if (!entries.ok()) return failed(entries.error());
  if (!ended) return failed("the file is truncated");
  const std::size_t body = f.entries_from + entries.pos();
  // The reader cannot pass the end of its span, so after this test the entries end exactly where
  // the four checksum bytes begin.
  if (body < f.entries_to) return failed("the file is damaged (bytes after its end)");
  const std::uint32_t stored = static_cast<std::uint32_t>(bytes[body]) |
                               static_cast<std::uint32_t>(bytes[body + 1]) << 8 |
                               static_cast<std::uint32_t>(bytes[body + 2]) << 16 |
                               static_cast<std::uint32_t>(bytes[body + 3]) << 24;
  if (stored != crc_of(all.first(body)))
    return failed("the file is damaged (its checksum differs)");
  if (h.version >= 2 && f.end.at > 0 && !run_end_seen)
    return failed("the file is damaged (no check of the run's end)");
  // What the checker will play through is bounded by what the file holds, not only by
  // what it claims: the time, each entry, and the whole.
  const std::uint64_t queries = f.end.at;
  // With an end time of 1000 ms the limit is 1048576 + 64000 = 1112576. The time is at most 2^40
  // ms, so the product stays far inside 64 bits.
  if (queries > query_allowance + most_queries_per_ms * static_cast<std::uint64_t>(f.end.t_ms))
    return failed("the file is damaged (more queries than its time allows)");
  // Ten entries, the end entry counted, allow 1048576 + 655360 = 1703936 queries.
  if (h.version >= 2 && queries > free_queries + queries_per_entry * f.entry_count)
    return failed("the file is damaged (more queries than its entries allow)");
  // These files are whole but hold more than the checker will play, so the message gives the
  // number and the limit instead of calling them damaged.
  auto too_long = [&failed](std::uint64_t n, std::uint64_t most, const char* what) {
    return failed("the run is too long to check (" + std::to_string(n) + " " + what +
                  "; this program checks up to " + std::to_string(most) + ")");
  };
  if (queries > most_queries) return too_long(queries, most_queries, "queries");
  if (f.inputs > most_inputs) return too_long(f.inputs, most_inputs, "inputs");
  if (f.rounds > most_rounds) return too_long(f.rounds, most_rounds, "rounds");
  if (game_ms > most_game_ms)
    return too_long(static_cast<std::uint64_t>(game_ms), most_game_ms, "ms of game time");
  // Moved only now, since the checks above read through spans of these bytes.
  f.bytes = std::move(bytes);
  return f;
}

// Expects a File that read() returned: its entries have been walked without a fault, so the loop
// stops at the end entry and needs no test for damage.
Recording expand(const File& file) {
  Recording r;
  r.header = file.header;
  r.entries.reserve(static_cast<std::size_t>(file.entry_count));
  EntryReader entries = file.entries();
  while (std::optional<Entry> e = entries.next()) r.entries.push_back(*e);
  return r;
}

std::optional<Recording> decode(std::span<const std::uint8_t> bytes, std::string& error) {
  // read() makes this test too, but only after the bytes are copied for it; here an oversized
  // input is refused before the copy.
  if (bytes.size() > largest_file) {
    error = "the file is too large to be a replay";
    return std::nullopt;
  }
  std::optional<File> f = read(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), error);
  if (!f) return std::nullopt;
  return expand(*f);
}

}  // namespace replay
