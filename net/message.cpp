// net: the writer and the bounded reader of the messages.
#include "net/message.h"

#include <limits>
#include <type_traits>

namespace net {

namespace {

// Turns each message into a packet of bytes and back. A packet is one type byte and then the
// fields in a fixed order, with fixed-width integers low byte first and the other numbers as
// varints. `write` picks the `put` for the message's type, and `read` switches on the type byte
// and takes the same fields in the same order, so a change to one needs the same change in the
// other. The Reader keeps the first fault it meets, and `read` looks at it once after the last
// field. These numbers go over the wire, so both players' programs must agree on them.
enum class Type : std::uint8_t {
  hello = 1,
  welcome = 2,
  refuse = 3,
  keys = 4,
  stream = 5,
  check = 6,
  ping = 7,
  pong = 8,
  bye = 9,
};

// ---------------------------------------------------------------------------
// Writing.

class Writer {
 public:
  void byte(std::uint8_t b) { out_.push_back(b); }
  void u16(std::uint16_t v) {
    byte(static_cast<std::uint8_t>(v));
    byte(static_cast<std::uint8_t>(v >> 8));
  }
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) byte(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) byte(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  // Seven bits a byte, low first; the top bit says another byte follows.
  void varint(std::uint64_t v) {
    // The cast keeps the low eight bits, and the top one of those becomes the flag; its own value
    // is not lost, as the shift by seven carries it into the next byte. 300 goes out as 0xAC, then
    // 0x02.
    while (v >= 0x80) {
      byte(static_cast<std::uint8_t>(v | 0x80));
      v >>= 7;
    }
    byte(static_cast<std::uint8_t>(v));
  }
  void zigzag(std::int64_t v) {
    const auto u = static_cast<std::uint64_t>(v);
    // Folds the sign into the lowest bit, so that small negative numbers stay short: 0, -1, 1, -2
    // become 0, 1, 2, 3. Shifting the unsigned copy keeps the smallest int64 well defined.
    varint((u << 1) ^ (v < 0 ? ~std::uint64_t{0} : 0));
  }
  void text(const std::string& s) {
    // The length has one byte, so a text must not exceed 255 characters; the reader takes at most
    // the limit its caller names.
    byte(static_cast<std::uint8_t>(s.size()));
    for (char c : s) byte(static_cast<std::uint8_t>(c));
  }
  void bytes(const std::vector<std::uint8_t>& b) {
    varint(b.size());
    out_.insert(out_.end(), b.begin(), b.end());
  }
  // Moves the buffer out, so this is the last call on a Writer.
  std::vector<std::uint8_t> take() { return std::move(out_); }

 private:
  std::vector<std::uint8_t> out_;
};

void put(Writer& w, const Hello& m) {
  w.byte(static_cast<std::uint8_t>(Type::hello));
  w.u16(m.protocol);
  w.text(m.game_version);
}
void put(Writer& w, const Welcome& m) {
  w.byte(static_cast<std::uint8_t>(Type::welcome));
  w.byte(m.mouse_present ? 1 : 0);
  w.bytes(m.start);
}
void put(Writer& w, const Refuse& m) {
  w.byte(static_cast<std::uint8_t>(Type::refuse));
  w.byte(static_cast<std::uint8_t>(m.reason));
  w.u16(m.protocol);
  w.text(m.game_version);
}
void put(Writer& w, const Keys& m) {
  w.byte(static_cast<std::uint8_t>(Type::keys));
  // The count has one byte, and `read` refuses more than max_actions.
  w.byte(static_cast<std::uint8_t>(m.actions.size()));
  for (Action a : m.actions) w.byte(static_cast<std::uint8_t>(a));
  w.varint(m.seq);
}
void put(Writer& w, const Stream& m) {
  w.byte(static_cast<std::uint8_t>(Type::stream));
  w.varint(m.complete);
  w.zigzag(m.host_ms);
  w.varint(m.entries.size());
  // Positions and times as steps from the entry before: mostly one byte each.
  std::uint64_t at = 0;
  std::int64_t t_ms = 0;
  for (const Entry& e : m.entries) {
    w.byte(e.kind);
    // Positions must not go down from one entry to the next: 7, 7, 8 go out as 7, 0, 1, while a
    // step back would wrap to a huge number that the reader refuses.
    w.varint(e.at - at);
    // Times may go either way, hence zigzag: 1000, 1016, 1010 go out as 1000, 16, -6. The
    // subtraction is unsigned because a signed one could overflow; the reader's unsigned addition
    // undoes any wrap.
    w.zigzag(static_cast<std::int64_t>(static_cast<std::uint64_t>(e.t_ms) -
                                       static_cast<std::uint64_t>(t_ms)));
    w.varint(e.code);
    w.zigzag(e.x);
    w.zigzag(e.y);
    w.varint(e.value);
    at = e.at;
    t_ms = e.t_ms;
  }
  w.varint(m.seq);
}
void put(Writer& w, const Check& m) {
  w.byte(static_cast<std::uint8_t>(Type::check));
  w.varint(m.position);
  w.u64(m.hash);
}
void put(Writer& w, const Ping& m) {
  w.byte(static_cast<std::uint8_t>(Type::ping));
  w.u32(m.id);
}
void put(Writer& w, const Pong& m) {
  w.byte(static_cast<std::uint8_t>(Type::pong));
  w.u32(m.id);
}
void put(Writer& w, const Bye& m) {
  w.byte(static_cast<std::uint8_t>(Type::bye));
  w.byte(static_cast<std::uint8_t>(m.reason));
}

// ---------------------------------------------------------------------------
// Reading. Each step either yields its value or records the first fault; after a fault
// every further step yields zeros, and the message is refused at the end. Every byte is
// taken through `take`, the one place that looks at what is left of the packet: no
// count or length read from it can reach past its end.

class Reader {
 public:
  // Only a view is kept, so the packet must outlive the Reader.
  explicit Reader(std::span<const std::uint8_t> in) : in_(in) {}

  const char* error() const { return error_; }
  void fail(const char* why) {
    // Later faults are mostly consequences of the first, so they do not replace it. Only the
    // pointer is stored: pass a string literal.
    if (!error_) error_ = why;
  }
  bool at_end() const { return pos_ == in_.size(); }

  // The next n bytes, or none (with the fault) when the packet has fewer left.
  std::span<const std::uint8_t> take(std::uint64_t n) {
    if (error_) return {};
    // Compared with what is left, because pos_ + n could wrap for a huge n. pos_ never passes the
    // size, so the subtraction cannot.
    if (n > in_.size() - pos_) {
      fail("the message ends too early");
      return {};
    }
    const auto part = in_.subspan(pos_, static_cast<std::size_t>(n));
    pos_ += part.size();
    return part;
  }
  std::uint8_t byte() {
    const auto b = take(1);
    return b.empty() ? 0 : b[0];
  }
  std::uint16_t u16() {
    // A statement of its own, since two byte() calls within one expression could run in either
    // order.
    const std::uint16_t lo = byte();
    return static_cast<std::uint16_t>(lo | (byte() << 8));
  }
  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(byte()) << (8 * i);
    return v;
  }
  std::uint64_t u64() {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(byte()) << (8 * i);
    return v;
  }
  // Only the shortest form of a number is accepted, so that every message has one form.
  std::uint64_t varint() {
    std::uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      const std::uint8_t b = byte();
      if (error_) return 0;
      // Nine bytes have filled 63 bits by now, so the tenth has room for a single one.
      if (shift == 63 && b > 1) {
        fail("a number is too large");
        return 0;
      }
      v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) {
        // A last byte of zero adds nothing: 0x85 0x00 would be 5 again, which is 0x05 alone. A
        // lone zero byte is the number 0 itself.
        if (b == 0 && shift > 0) fail("a number is not in its shortest form");
        return v;
      }
    }
    fail("a number is too long");
    return 0;
  }
  std::int64_t zigzag() {
    const std::uint64_t u = varint();
    // The second part is zero for an even u and all ones for an odd one: 3 gives 1 with every bit
    // flipped, -2.
    return static_cast<std::int64_t>((u >> 1) ^ (~(u & 1) + 1));
  }
  std::int32_t zigzag32() {
    const std::int64_t v = zigzag();
    if (v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max()) {
      fail("a coordinate is out of range");
      return 0;
    }
    return static_cast<std::int32_t>(v);
  }
  std::uint16_t varint16() {
    const std::uint64_t v = varint();
    if (v > 0xFFFF) {
      fail("a key code is out of range");
      return 0;
    }
    return static_cast<std::uint16_t>(v);
  }
  // A version text: printable ASCII only, since it may be shown on the screen.
  std::string text(std::size_t max) {
    const std::size_t n = byte();
    if (n > max) {
      fail("a text is too long");
      return {};
    }
    std::string s;
    for (std::size_t i = 0; i < n && !error_; ++i) {
      const std::uint8_t c = byte();
      if (c < 0x20 || c > 0x7E) fail("a text holds a character that is not printable");
      s.push_back(static_cast<char>(c));
    }
    return error_ ? std::string{} : s;
  }
  std::vector<std::uint8_t> bytes(std::size_t max) {
    const std::uint64_t n = varint();
    if (n > max) {
      fail("a block of data is too long");
      return {};
    }
    // The copy is made only once `take` has found all n bytes, so a false length allocates
    // nothing.
    const auto b = take(n);
    return {b.begin(), b.end()};
  }

 private:
  std::span<const std::uint8_t> in_;
  std::size_t pos_ = 0;
  const char* error_ = nullptr;
};

Message get_stream(Reader& r) {
  Stream m;
  m.complete = r.varint();
  m.host_ms = r.zigzag();
  const std::uint64_t n = r.varint();
  // Checked before the reserve, so that the count cannot ask for more memory than max_entries
  // need.
  if (n > max_entries) {
    r.fail("too many stream entries");
    return m;
  }
  m.entries.reserve(n);
  std::uint64_t at = 0;
  std::int64_t t_ms = 0;
  for (std::uint64_t i = 0; i < n && !r.error(); ++i) {
    Entry e;
    e.kind = r.byte();
    if (e.kind >= entry_kind_count) r.fail("a stream entry of an unknown kind");
    const std::uint64_t step = r.varint();
    // Catches a sum that would wrap. The addition below still runs, but the fault already condemns
    // the message.
    if (step > std::numeric_limits<std::uint64_t>::max() - at) r.fail("a position is too large");
    e.at = at + step;
    // Queries count from 1, so the first entry's step cannot be zero.
    if (e.at == 0) r.fail("a stream entry before the first query");
    e.t_ms = static_cast<std::int64_t>(static_cast<std::uint64_t>(t_ms) +
                                       static_cast<std::uint64_t>(r.zigzag()));
    e.code = r.varint16();
    e.x = r.zigzag32();
    e.y = r.zigzag32();
    e.value = r.varint();
    // The query after the complete position may have begun in this message: a query's
    // entries may need more than one.
    if (e.at > m.complete && e.at - m.complete > 1)
      r.fail("a stream entry after the query under way");
    at = e.at;
    t_ms = e.t_ms;
    m.entries.push_back(e);
  }
  m.seq = r.varint();
  return m;
}

}  // namespace

// Checks no limits: a message beyond the counts and sizes that `read` accepts is still written,
// and then refused on arrival.
std::vector<std::uint8_t> write(const Message& message) {
  Writer w;
  std::visit([&w](const auto& m) { put(w, m); }, message);
  return w.take();
}

// On a fault the message is a mere placeholder Bye, so callers must look at the error, null on
// success, before the message.
ReadResult read(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return {Bye{}, "the message is empty"};
  if (bytes.size() > max_message_bytes) return {Bye{}, "the message is too long"};
  Reader r(bytes);
  Message m;
  switch (static_cast<Type>(r.byte())) {
    case Type::hello: {
      Hello h;
      h.protocol = r.u16();
      h.game_version = r.text(max_version_chars);
      m = h;
      break;
    }
    case Type::welcome: {
      Welcome w;
      const std::uint8_t mouse = r.byte();
      if (mouse > 1) r.fail("a flag is neither 0 nor 1");
      w.mouse_present = mouse == 1;
      w.start = r.bytes(max_start_bytes);
      m = std::move(w);
      break;
    }
    case Type::refuse: {
      Refuse f;
      const std::uint8_t reason = r.byte();
      if (reason >= refuse_reason_count) r.fail("a refusal for an unknown reason");
      // The cast may hold an unknown value after a fault; it goes no further, as the message is
      // then dropped at the end.
      f.reason = static_cast<RefuseReason>(reason);
      f.protocol = r.u16();
      f.game_version = r.text(max_version_chars);
      m = f;
      break;
    }
    case Type::keys: {
      Keys k;
      const std::size_t n = r.byte();
      // The fault also keeps the loop below from running.
      if (n > max_actions) r.fail("too many key presses in one message");
      for (std::size_t i = 0; i < n && !r.error(); ++i) {
        const std::uint8_t a = r.byte();
        if (a >= action_count) r.fail("a key press of an unknown kind");
        k.actions.push_back(static_cast<Action>(a));
      }
      k.seq = r.varint();
      m = std::move(k);
      break;
    }
    case Type::stream:
      m = get_stream(r);
      break;
    case Type::check: {
      Check c;
      c.position = r.varint();
      c.hash = r.u64();
      m = c;
      break;
    }
    case Type::ping:
      m = Ping{r.u32()};
      break;
    case Type::pong:
      m = Pong{r.u32()};
      break;
    case Type::bye: {
      const std::uint8_t reason = r.byte();
      if (reason >= bye_reason_count) r.fail("a farewell for an unknown reason");
      m = Bye{static_cast<ByeReason>(reason)};
      break;
    }
    default:
      return {Bye{}, "a message of an unknown type"};
  }
  // Bytes left over are a fault too, but must not hide an earlier one.
  if (!r.error() && !r.at_end()) r.fail("the message goes on after its end");
  if (r.error()) return {Bye{}, r.error()};
  return {std::move(m), nullptr};
}

// Goes by type alone, not by content. Welcome, Refuse and Stream are left out: they are the host's
// to send.
bool guest_may_send(const Message& message) {
  return std::holds_alternative<Hello>(message) || std::holds_alternative<Keys>(message) ||
         std::holds_alternative<Check>(message) || std::holds_alternative<Ping>(message) ||
         std::holds_alternative<Pong>(message) || std::holds_alternative<Bye>(message);
}

}  // namespace net
