// meet: the meeting server's datagrams, written and read with their sizes checked.
#include "meet/wire.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>

namespace meet {

namespace {

// Sizes are sums of the fields in the order the writers put them, and the readers below compare
// against them before touching a field. Adding or resizing a field means changing its sum, its
// encoder and its decoder together.
constexpr std::size_t head = 4;
constexpr std::size_t endpoint_bytes = 6;
constexpr std::size_t cookie_bytes = 8;
// 4+4+16+16+2+8 = 50 bytes, under the 64 of the padded question it answers.
constexpr std::size_t salt_bytes = head + 4 + 16 + 16 + 2 + cookie_bytes;
// 65 bytes with no address; the last of them is the count, which counted() finds at fixed - 1.
// Four addresses make 89.
constexpr std::size_t enrol_bytes =
    head + cookie_bytes + 4 + 32 + 16 + 1;  // before the local addresses
constexpr std::size_t enrolled_bytes = head + 4 + 2 + endpoint_bytes;
constexpr std::size_t lookup_bytes = head + cookie_bytes + 4 + 32;
// 11 bytes plus at most four addresses is 35, still below the 48 of the lookup that brings it.
constexpr std::size_t meet_bytes = head + endpoint_bytes + 1;  // before the local addresses
constexpr std::size_t peer_bytes = head + endpoint_bytes;
constexpr std::size_t relay_ready_bytes = head + endpoint_bytes + 2 + 8;
constexpr std::size_t relay_ask_bytes = head + cookie_bytes + 4 + 32 + 16;
constexpr std::size_t refused_bytes = refusal_bytes;
// The four bytes after the head are reason, refused type and a two-byte wait.
// encode_version_refusal patches bytes by position and relies on this layout.
static_assert(refused_bytes == head + 4);
constexpr std::size_t punch_bytes = head + 8 + 1;

// Builds one datagram front to back: the constructor lays down the four-byte head, each call
// appends and returns the writer for chaining, and done() ends it. Nothing here checks the final
// size, so an encoder must append exactly what its size constant adds up to.
class Writer {
 public:
  explicit Writer(Type t) : b_{'V', 'M', version, static_cast<std::uint8_t>(t)} {}
  Writer& u8(std::uint8_t v) {
    b_.push_back(v);
    return *this;
  }
  // Low byte first, whatever the machine's own order: 7475 is 0x1D33 and goes out as 33 1D.
  Writer& u16(std::uint16_t v) { return u8(static_cast<std::uint8_t>(v)).u8(v >> 8); }
  Writer& u32(std::uint32_t v) { return u16(static_cast<std::uint16_t>(v)).u16(v >> 16); }
  Writer& bytes(std::span<const std::uint8_t> s) {
    b_.insert(b_.end(), s.begin(), s.end());
    return *this;
  }
  Writer& endpoint(const Endpoint& e) {
    const auto* ip = reinterpret_cast<const std::uint8_t*>(&e.ip);
    return bytes({ip, 4}).u16(e.port);
  }
  // Only ever lengthens, with zeros; a datagram already at n or beyond stays as it is.
  Writer& pad_to(std::size_t n) {
    if (b_.size() < n) b_.resize(n, 0);
    return *this;
  }
  // Moves the buffer out, so the writer is spent after this call.
  std::vector<std::uint8_t> done() { return std::move(b_); }

 private:
  std::vector<std::uint8_t> b_;
};

// Walks a datagram from just past its head, in the order the Writer laid the fields down. It does
// no bounds checks: is() or counted() must have accepted the exact size first, or a read runs off
// the end of the span. The span is borrowed, so the datagram must outlive the reader.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> d) : d_(d), at_(head) {}
  std::uint8_t u8() { return d_[at_++]; }
  std::uint16_t u16() {
    // Read in a statement of its own because the operands of | have no fixed order of evaluation;
    // two u8() calls in one expression could swap the bytes. u32 does the same with its halves.
    const std::uint16_t lo = u8();
    return static_cast<std::uint16_t>(lo | (u8() << 8));
  }
  std::uint32_t u32() {
    const std::uint32_t lo = u16();
    return lo | (static_cast<std::uint32_t>(u16()) << 16);
  }
  // The length comes from the array's type, so a changed array size in the header shifts every
  // later field and must be matched in the size constants.
  template <std::size_t N>
  void bytes(std::array<std::uint8_t, N>& out) {
    std::copy_n(d_.begin() + static_cast<std::ptrdiff_t>(at_), N, out.begin());
    at_ += N;
  }
  // Mirrors Writer::endpoint; the transport keeps its default of 0, as the wire does not carry it.
  Endpoint endpoint() {
    Endpoint e;
    std::copy_n(d_.begin() + static_cast<std::ptrdiff_t>(at_), 4,
                reinterpret_cast<std::uint8_t*>(&e.ip));
    at_ += 4;
    e.port = u16();
    return e;
  }

 private:
  std::span<const std::uint8_t> d_;
  std::size_t at_;
};

// A bad head or another version makes type_of empty, which equals no type, so that is refused here
// too. A longer datagram is refused as well as a shorter one.
bool is(std::span<const std::uint8_t> d, Type t, std::size_t size) {
  return d.size() == size && type_of(d) == t;
}

// A datagram with `fixed` bytes and then a count of addresses, each six bytes: the count
// when the size is exactly that.
std::optional<std::size_t> counted(std::span<const std::uint8_t> d, Type t, std::size_t fixed) {
  // The size test comes first, so that d[fixed - 1] below exists.
  if (d.size() < fixed || type_of(d) != t) return std::nullopt;
  const std::size_t n = d[fixed - 1];
  // An enrol with two addresses must be 65 + 12 = 77 bytes. A count that disagrees with the size
  // is refused, so the callers' loops cannot read past the end.
  if (n > most_local_addresses || d.size() != fixed + n * endpoint_bytes) return std::nullopt;
  return n;
}

// The relay question and the host's leave: the same fields, told apart by their type.
std::vector<std::uint8_t> encode_asking(Type t, const RelayAsk& m) {
  return Writer(t).bytes(m.cookie).u32(m.epoch).bytes(m.name).bytes(m.owner).done();
}
// Checks form only: the cookie, epoch and owner are handed on unjudged, and a guest's zero owner
// passes like any other.
std::optional<RelayAsk> decode_asking(std::span<const std::uint8_t> d, Type t) {
  if (!is(d, t, relay_ask_bytes)) return std::nullopt;
  Reader r(d);
  RelayAsk m;
  r.bytes(m.cookie);
  m.epoch = r.u32();
  r.bytes(m.name);
  r.bytes(m.owner);
  return m;
}

}  // namespace

// The transport is not shown, so two endpoints that differ only in it print alike.
std::string to_string(const Endpoint& e) {
  char ip[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &e.ip, ip, sizeof ip);
  return std::string(ip) + ":" + std::to_string(e.port);
}

std::optional<Endpoint> parse_endpoint(const std::string& text) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  Endpoint e;
  // inet_pton takes dotted numbers only and returns 1 on success, so a host name or an empty
  // address ends here.
  if (::inet_pton(AF_INET, text.substr(0, colon).c_str(), &e.ip) != 1) return std::nullopt;
  // Wider than the port field on purpose of the range test: 70000 is seen and refused, where
  // sixteen bits would have wrapped it to 4464.
  unsigned port = 0;
  const char* first = text.data() + colon + 1;
  const char* last = text.data() + text.size();
  const auto [end, ec] = std::from_chars(first, last, port);
  // `end != last` refuses trailing characters such as "7474x", and an empty port or one too big
  // for unsigned sets ec. Port 0 is refused too.
  if (ec != std::errc{} || end != last || port < 1 || port > 65535) return std::nullopt;
  e.port = static_cast<std::uint16_t>(port);
  return e;
}

std::string reason_text(Reason r) {
  // No default case, so a compiler can warn about a reason left out; a value outside the enum
  // falls through to the general line at the end.
  switch (r) {
    case Reason::none:
      return "no reason";
    case Reason::full:
      return "the meeting server is full: try again later, or give the host's address";
    case Reason::taken:
      return "the meeting server holds this code for another host: start the host again";
    case Reason::too_many:
      return "the meeting server holds as many hosts from this address as it may: close one";
    case Reason::slow_down:
      return "the meeting server was asked too often from here: wait a moment and try again";
    case Reason::unknown_name:
      return "no host with this code at the meeting server: check the code, and that the host "
             "uses the same meeting server";
    case Reason::relay_full:
      return "the meeting server is full: try again later, or let the host forward its port";
    case Reason::relay_busy:
      return "the meeting server relays as many partners of this host as it may: wait for a "
             "match to end";
    case Reason::stale_epoch:
      return "the meeting server changed its hour: try again";
    case Reason::broken:
      return "the meeting server did not understand: is it another version?";
  }
  return "the meeting server refused";
}

// Looks at no version, so datagrams of other versions count as well. The full head is required,
// which lets type_of and other_version index bytes 2 and 3 after it.
bool is_meet(std::span<const std::uint8_t> d) {
  return d.size() >= head && d[0] == 'V' && d[1] == 'M';
}

std::optional<Type> type_of(std::span<const std::uint8_t> d) {
  // punch stands for the highest type. A type added after it needs this bound moved, along with
  // the same bound in encode_version_refusal and decode_refused.
  if (!is_meet(d) || d[2] != version || d[3] < 1 || d[3] > static_cast<int>(Type::punch))
    return std::nullopt;
  return static_cast<Type>(d[3]);
}

// Empty means either not one of these datagrams or one of our own version; type_of tells those
// apart.
std::optional<std::uint8_t> other_version(std::span<const std::uint8_t> d) {
  if (!is_meet(d) || d[2] == version) return std::nullopt;
  return d[2];
}

std::vector<std::uint8_t> encode_salt_ask() {
  return Writer(Type::salt_ask).pad_to(salt_ask_bytes).done();
}
std::vector<std::uint8_t> encode(const SaltAnswer& m) {
  return Writer(Type::salt)
      .u32(m.epoch)
      .bytes(m.salt)
      .bytes(m.next_salt)
      .u16(m.seconds_to_next)
      .bytes(m.cookie)
      .done();
}
std::vector<std::uint8_t> encode(const Enrol& m) {
  Writer w(Type::enrol);
  // Addresses beyond the fourth are left out silently, since counted() would refuse the whole
  // datagram for a larger count.
  const std::size_t n = std::min(m.local.size(), most_local_addresses);
  w.bytes(m.cookie).u32(m.epoch).bytes(m.name).bytes(m.owner).u8(static_cast<std::uint8_t>(n));
  for (std::size_t i = 0; i < n; ++i) w.endpoint(m.local[i]);
  return w.done();
}
std::vector<std::uint8_t> encode(const Enrolled& m) {
  return Writer(Type::enrolled)
      .u32(m.epoch)
      .u16(m.keep_alive_seconds)
      .endpoint(m.public_address)
      .done();
}
std::vector<std::uint8_t> encode(const Lookup& m) {
  return Writer(Type::lookup).bytes(m.cookie).u32(m.epoch).bytes(m.name).done();
}
std::vector<std::uint8_t> encode(const Meet& m) {
  Writer w(Type::meet);
  const std::size_t n = std::min(m.local.size(), most_local_addresses);
  w.endpoint(m.host).u8(static_cast<std::uint8_t>(n));
  for (std::size_t i = 0; i < n; ++i) w.endpoint(m.local[i]);
  return w.done();
}
std::vector<std::uint8_t> encode_peer(const Endpoint& guest) {
  return Writer(Type::peer).endpoint(guest).done();
}
std::vector<std::uint8_t> encode(const RelayAsk& m) {
  return encode_asking(Type::relay_ask, m);
}
std::vector<std::uint8_t> encode(const RelayReady& m) {
  return Writer(Type::relay_ready).endpoint(m.other).u16(m.port).bytes(m.token).done();
}
std::vector<std::uint8_t> encode(const Refused& m) {
  return Writer(Type::refused)
      .u8(static_cast<std::uint8_t>(m.reason))
      .u8(static_cast<std::uint8_t>(m.about))
      .u16(m.wait_seconds)
      .done();
}
// Shares its struct with relay_ask, so an overload of encode could not tell them apart; the name
// picks the type.
std::vector<std::uint8_t> encode_leave(const RelayAsk& m) {
  return encode_asking(Type::leave, m);
}
std::vector<std::uint8_t> encode(const Punch& m) {
  return Writer(Type::punch).bytes(m.nonce).u8(m.answer ? 1 : 0).done();
}
std::vector<std::uint8_t> encode_version_refusal(std::span<const std::uint8_t> q) {
  // salt_ask is the fallback for a question whose type is unknown here, as the refused type must
  // lie in the valid range for decode_refused.
  std::vector<std::uint8_t> b = encode(Refused{Reason::broken, Type::salt_ask, 0});
  if (q.size() < head) return b;
  // Version sits at byte 2 and the refused type at byte 5. A version 1 question of type 5 is
  // answered V M 1 10 9 5 0 0.
  b[2] = q[2];
  // The type refused as the asker knows it, where it is one of ours.
  if (q[3] >= 1 && q[3] <= static_cast<int>(Type::punch)) b[5] = q[3];
  return b;
}

bool is_salt_ask(std::span<const std::uint8_t> d) {
  return is(d, Type::salt_ask, salt_ask_bytes);
}
std::optional<SaltAnswer> decode_salt(std::span<const std::uint8_t> d) {
  if (!is(d, Type::salt, salt_bytes)) return std::nullopt;
  Reader r(d);
  SaltAnswer m;
  m.epoch = r.u32();
  r.bytes(m.salt);
  r.bytes(m.next_salt);
  m.seconds_to_next = r.u16();
  r.bytes(m.cookie);
  return m;
}
std::optional<Enrol> decode_enrol(std::span<const std::uint8_t> d) {
  const auto n = counted(d, Type::enrol, enrol_bytes);
  if (!n) return std::nullopt;
  Reader r(d);
  Enrol m;
  r.bytes(m.cookie);
  m.epoch = r.u32();
  r.bytes(m.name);
  r.bytes(m.owner);
  // Steps over the count, which counted() has already read and checked, to reach the first
  // address.
  r.u8();
  for (std::size_t i = 0; i < *n; ++i) m.local.push_back(r.endpoint());
  return m;
}
std::optional<Enrolled> decode_enrolled(std::span<const std::uint8_t> d) {
  if (!is(d, Type::enrolled, enrolled_bytes)) return std::nullopt;
  Reader r(d);
  Enrolled m;
  m.epoch = r.u32();
  m.keep_alive_seconds = r.u16();
  m.public_address = r.endpoint();
  return m;
}
std::optional<Lookup> decode_lookup(std::span<const std::uint8_t> d) {
  if (!is(d, Type::lookup, lookup_bytes)) return std::nullopt;
  Reader r(d);
  Lookup m;
  r.bytes(m.cookie);
  m.epoch = r.u32();
  r.bytes(m.name);
  return m;
}
std::optional<Meet> decode_meet(std::span<const std::uint8_t> d) {
  const auto n = counted(d, Type::meet, meet_bytes);
  if (!n) return std::nullopt;
  Reader r(d);
  Meet m;
  m.host = r.endpoint();
  r.u8();
  for (std::size_t i = 0; i < *n; ++i) m.local.push_back(r.endpoint());
  return m;
}
std::optional<Endpoint> decode_peer(std::span<const std::uint8_t> d) {
  if (!is(d, Type::peer, peer_bytes)) return std::nullopt;
  return Reader(d).endpoint();
}
std::optional<RelayAsk> decode_relay_ask(std::span<const std::uint8_t> d) {
  return decode_asking(d, Type::relay_ask);
}
std::optional<RelayReady> decode_relay_ready(std::span<const std::uint8_t> d) {
  if (!is(d, Type::relay_ready, relay_ready_bytes)) return std::nullopt;
  Reader r(d);
  RelayReady m;
  m.other = r.endpoint();
  m.port = r.u16();
  r.bytes(m.token);
  if (m.port == 0) return std::nullopt;
  return m;
}
std::optional<Refused> decode_refused(std::span<const std::uint8_t> d) {
  if (!is(d, Type::refused, refused_bytes)) return std::nullopt;
  Reader r(d);
  Refused m;
  const std::uint8_t why = r.u8();
  const std::uint8_t about = r.u8();
  // Both bytes are checked before the casts, so no value outside the enums gets out. Reasons 1 to
  // 9 pass; 0, none, is not accepted from the wire.
  if (why == 0 || why >= reason_count || about < 1 || about > static_cast<int>(Type::punch))
    return std::nullopt;
  m.reason = static_cast<Reason>(why);
  m.about = static_cast<Type>(about);
  m.wait_seconds = r.u16();
  return m;
}
std::optional<RelayAsk> decode_leave(std::span<const std::uint8_t> d) {
  return decode_asking(d, Type::leave);
}
std::optional<Punch> decode_punch(std::span<const std::uint8_t> d) {
  if (!is(d, Type::punch, punch_bytes)) return std::nullopt;
  Reader r(d);
  Punch m;
  r.bytes(m.nonce);
  const std::uint8_t a = r.u8();
  // Strictly 0 or 1, as encode writes it; any other value voids the datagram rather than counting
  // as true.
  if (a > 1) return std::nullopt;
  m.answer = a == 1;
  return m;
}

}  // namespace meet
