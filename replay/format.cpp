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
constexpr int recent_keys = 31;  // key codes remembered; tag value 31 means a literal code
constexpr int literal_key = 31;
constexpr std::size_t longest_name = 64;
// A run cannot make more queries than this per millisecond of its time (the busiest
// loops make a few); a file that claims more is not a run of the program, and playing it
// would only spin.
constexpr std::uint64_t most_queries_per_ms = 64;
constexpr std::uint64_t query_allowance = 1u << 20;

std::uint32_t crc_of(std::span<const std::uint8_t> bytes) {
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

std::uint64_t zigzag(std::int64_t v) {
  return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}

std::int64_t unzigzag(std::uint64_t v) {
  return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
}

// Move-to-front list of recent key codes, kept the same way by the writer and the reader.
class RecentKeys {
 public:
  int find(std::uint16_t code) const {
    for (int i = 0; i < used_; ++i)
      if (codes_[static_cast<std::size_t>(i)] == code) return i;
    return -1;
  }
  std::uint16_t at(int i) const { return codes_[static_cast<std::size_t>(i)]; }
  int used() const { return used_; }
  void use(std::uint16_t code) {
    int i = find(code);
    if (i < 0) {
      i = std::min(used_, recent_keys - 1);
      if (used_ < recent_keys) ++used_;
    }
    for (; i > 0; --i)
      codes_[static_cast<std::size_t>(i)] = codes_[static_cast<std::size_t>(i - 1)];
    codes_[0] = code;
  }

 private:
  std::array<std::uint16_t, recent_keys> codes_{};
  int used_ = 0;
};

class Writer {
 public:
  std::vector<std::uint8_t> out;
  void byte(std::uint8_t b) { out.push_back(b); }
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
  void text(const std::string& s) {
    byte(static_cast<std::uint8_t>(std::min<std::size_t>(s.size(), 255)));
    out.insert(out.end(), s.begin(),
               s.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(s.size(), 255)));
  }
};

// Reads from a span and never past it; the first failure sticks, and so does its cause.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  bool at_end() const { return pos_ == bytes_.size(); }
  std::size_t pos() const { return pos_; }
  void fail(const std::string& why) {
    if (error_.empty()) error_ = why;
  }
  void truncated() { fail("the file is truncated"); }

  std::uint8_t byte() {
    if (!ok()) return 0;
    if (pos_ >= bytes_.size()) {
      truncated();
      return 0;
    }
    return bytes_[pos_++];
  }
  std::uint64_t varint() {
    std::uint64_t v = 0;
    for (int shift = 0; shift < 64 && ok(); shift += 7) {
      const std::uint8_t b = byte();
      if (shift == 63 && b > 1) break;
      v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) return v;
    }
    fail("the file is damaged (a number runs too long)");
    return 0;
  }
  std::uint64_t fixed(int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint64_t>(byte()) << (8 * i);
    return v;
  }
  std::vector<std::uint8_t> block(std::uint64_t size) {
    if (!ok()) return {};
    if (size > bytes_.size() - pos_) {
      truncated();
      return {};
    }
    std::vector<std::uint8_t> v(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_),
                                bytes_.begin() + static_cast<std::ptrdiff_t>(pos_ + size));
    pos_ += static_cast<std::size_t>(size);
    return v;
  }
  std::string text() {
    const std::vector<std::uint8_t> v = block(byte());
    return std::string(v.begin(), v.end());
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
  std::string error_;
};

}  // namespace

const char* game_version() {
  return VILPPU_VERSION;
}

bool plain_file_name(const std::string& name) {
  if (name.empty() || name.size() > longest_name || name[0] == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
  });
}

std::vector<std::uint8_t> encode(const Recording& r) {
  Writer w;
  w.out.reserve(64 + (r.header.settings ? r.header.settings->size() : 0) +
                32 * r.header.files.size() + 8 * r.entries.size());
  for (std::uint8_t b : magic) w.byte(b);
  w.byte(static_cast<std::uint8_t>(format_version));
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

  RecentKeys keys;
  std::uint64_t at = 0;
  std::int64_t t_ms = 0, mouse_x = 0, mouse_y = 0, clock = 0;
  for (const Entry& e : r.entries) {
    w.varint(e.at - at);
    at = e.at;
    int extra = 0;
    switch (e.kind) {
      case Kind::key: {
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
    w.byte(static_cast<std::uint8_t>(static_cast<int>(e.kind) | extra << 3));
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
        break;
      case Kind::end:
        w.varint(zigzag(e.x));
        break;
      default:
        break;
    }
  }
  w.fixed(crc_of(w.out), 4);
  return std::move(w.out);
}

std::optional<Recording> decode(std::span<const std::uint8_t> bytes, std::string& error) {
  auto failed = [&error](const std::string& why) {
    error = why;
    return std::nullopt;
  };
  if (bytes.size() > largest_file) return failed("the file is too large to be a replay");
  if (bytes.size() < magic.size() || !std::equal(magic.begin(), magic.end(), bytes.begin())) {
    return failed("not a replay of this game");
  }
  Reader in(bytes.subspan(magic.size()));
  Recording r;
  r.header.version = in.byte();
  if (!in.ok()) return failed(in.error());
  if (r.header.version > format_version) {
    return failed("the replay is of a newer format (version " + std::to_string(r.header.version) +
                  "; this program reads up to " + std::to_string(format_version) + ")");
  }
  if (r.header.version < 1) return failed("the file is damaged (format version 0)");
  r.header.game_version = in.text();
  const std::uint8_t machine = in.byte();
  if (machine > 3) in.fail("the file is damaged (the header)");
  r.header.mouse_present = (machine & 1) != 0;
  r.header.strong_opponent = (machine & 2) != 0;
  const std::uint8_t has_settings = in.byte();
  if (has_settings > 1) in.fail("the file is damaged (the header)");
  if (has_settings == 1) {
    const std::uint64_t size = in.varint();
    if (size > largest_settings) in.fail("the file is damaged (the settings file's size)");
    r.header.settings = in.block(size);
  }
  const std::uint64_t files = in.varint();
  if (files > most_data_files) in.fail("the file is damaged (the list of data files)");
  for (std::uint64_t i = 0; i < files && in.ok(); ++i) {
    DataFile f;
    f.name = in.text();
    const std::uint8_t present = in.byte();
    f.size = in.varint();
    f.hash = in.fixed(8);
    if (in.ok() && (!plain_file_name(f.name) || present > 1)) {
      in.fail("the file is damaged (a data file's name)");
    }
    f.present = present == 1;
    r.header.files.push_back(std::move(f));
  }

  RecentKeys keys;
  std::uint64_t at = 0;
  std::int64_t t_ms = 0, mouse_x = 0, mouse_y = 0, clock = 0;
  bool ended = false;
  constexpr std::uint64_t most_position = 1ull << 48;
  constexpr std::int64_t most_ms = 1ll << 40;  // some 35 years
  while (in.ok() && !ended) {
    Entry e;
    const std::uint64_t gap = in.varint();
    const std::uint8_t tag = in.byte();
    const std::uint64_t dt = in.varint();
    if (!in.ok()) break;
    if (gap > most_position - at || dt > static_cast<std::uint64_t>(most_ms - t_ms)) {
      in.fail("the file is damaged (an entry's position)");
      break;
    }
    at += gap;
    t_ms += static_cast<std::int64_t>(dt);
    e.at = at;
    e.t_ms = t_ms;
    e.kind = static_cast<Kind>(tag & 7);
    const int extra = tag >> 3;
    auto damaged = [&in] { in.fail("the file is damaged (an entry)"); };
    switch (e.kind) {
      case Kind::key:
        if (extra == literal_key) {
          e.code = static_cast<std::uint16_t>(in.fixed(2));
        } else if (extra < keys.used()) {
          e.code = keys.at(extra);
        } else {
          damaged();
        }
        keys.use(e.code);
        break;
      case Kind::modifiers:
        e.code = static_cast<std::uint16_t>(extra);
        break;
      case Kind::mouse_buttons:
        if (extra > 7) damaged();
        e.code = static_cast<std::uint16_t>(extra);
        break;
      case Kind::mouse_move: {
        const std::int64_t dx = unzigzag(in.varint()), dy = unzigzag(in.varint());
        if (dx < -100000 || dx > 100000 || dy < -100000 || dy > 100000) damaged();
        mouse_x += dx;
        mouse_y += dy;
        if (mouse_x < -100000 || mouse_x > 100000 || mouse_y < -100000 || mouse_y > 100000)
          damaged();
        e.x = static_cast<std::int32_t>(mouse_x);
        e.y = static_cast<std::int32_t>(mouse_y);
        break;
      }
      case Kind::clock: {
        const std::int64_t d = unzigzag(in.varint());
        if (d < -most_ms || d > most_ms) {
          damaged();
          break;
        }
        clock += d;
        if (clock < 0 || clock > (1ll << 42)) damaged();
        e.value = static_cast<std::uint64_t>(clock);
        break;
      }
      case Kind::check: {
        const std::uint64_t result = in.varint();
        const std::int64_t v = unzigzag(in.varint()), s = unzigzag(in.varint());
        e.value = in.fixed(8);
        if (result > 2 || v < -32768 || v > 32767 || s < -32768 || s > 32767) damaged();
        e.code = static_cast<std::uint16_t>(result);
        e.x = static_cast<std::int32_t>(v);
        e.y = static_cast<std::int32_t>(s);
        break;
      }
      case Kind::end: {
        const std::int64_t status = unzigzag(in.varint());
        if (status < -255 || status > 255) damaged();
        e.x = static_cast<std::int32_t>(status);
        ended = true;
        break;
      }
      case Kind::quit:
        break;
    }
    if (e.kind != Kind::key && e.kind != Kind::modifiers && e.kind != Kind::mouse_buttons &&
        extra != 0)
      damaged();
    if (e.kind != Kind::check && e.kind != Kind::end && e.at == 0) damaged();
    if (in.ok()) r.entries.push_back(e);
  }
  if (!in.ok()) return failed(in.error());
  // Only the checksum follows the end entry.
  const std::size_t body = magic.size() + in.pos();
  if (bytes.size() < body + 4) return failed("the file is truncated");
  if (bytes.size() > body + 4) return failed("the file is damaged (bytes after its end)");
  const std::uint32_t stored = static_cast<std::uint32_t>(bytes[body]) |
                               static_cast<std::uint32_t>(bytes[body + 1]) << 8 |
                               static_cast<std::uint32_t>(bytes[body + 2]) << 16 |
                               static_cast<std::uint32_t>(bytes[body + 3]) << 24;
  if (stored != crc_of(bytes.first(body)))
    return failed("the file is damaged (its checksum differs)");
  const Entry& end = r.entries.back();
  if (end.at > query_allowance + most_queries_per_ms * static_cast<std::uint64_t>(end.t_ms)) {
    return failed("the file is damaged (more queries than its time allows)");
  }
  return r;
}

}  // namespace replay
