// meet: the datagrams between a game and a meeting server (vilppu-meet), and between the
// two games while they open a way to each other.
//
// Every datagram starts with 'V' 'M', the version (2) and its type; numbers are little-endian,
// addresses are IPv4 (four bytes as on the wire) and a port. The game sends them from its game
// socket, so the server sees the very address and port its partner will reach; a game
// tells them from its match's own datagrams by these first two bytes, which no datagram of
// the match's transport begins with. Every question is at least as long as its answer, so
// the server gives nobody more bytes than a forged sender sent it.
//
//   salt_ask     game -> server  (padding to 64 bytes)
//   salt         server -> game  epoch u32, salt[16], next salt[16], seconds to next u16,
//                                cookie[8]
//   enrol        host -> server  cookie[8], epoch u32, name[32], owner[16], count u8,
//                                local addresses
//   enrolled     server -> host  epoch u32, keep-alive seconds u16, public address
//   lookup       guest -> server cookie[8], epoch u32, name[32]
//   meet         server -> guest the host's public address, count u8, its local addresses
//   peer         server -> host  the guest's public address
//   relay_ask    both -> server  cookie[8], epoch u32, name[32], owner[16] (the guest's:
//                                zeros)
//   relay_ready  server -> both  the other side's public address as the server sees it,
//                                the pair's own server port u16 (the match's datagrams go
//                                there, the meeting's questions still to the main port),
//                                this side's token[8]
//   refused      server -> game  reason u8, the type refused u8, wait seconds u16
//   leave        host -> server  cookie[8], epoch u32, name[32], owner[16]
//   punch        game -> game    nonce[8], answer u8 (0 a knock, 1 an answer to one); also
//                                each side's knock at its pair's port with its token as
//                                the nonce, answered there by the server: the server
//                                takes the side's address as the knock shows it (a router
//                                may give another port for the pair's port) and relays
//                                only between the two addresses so learnt
//
// A game and a server of different versions refuse each other: the server answers a
// question of another version with a refusal in that version's own layout (reason broken),
// and a game that hears its server speak another version says so in one line.
//
// The cookie is the server's keyed hash of the asker's address and the hour: only who
// receives at an address can send what the server acts on, so a forged sender address
// can neither enrol a host nor send the server's answers to someone else.
// May include: nothing of the game or the platform.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "meet/name.h"

namespace meet {

inline constexpr std::uint16_t default_port = 7475;
inline constexpr std::uint8_t version = 2;
inline constexpr std::size_t most_local_addresses = 4;
inline constexpr std::size_t salt_ask_bytes = 64;
inline constexpr std::size_t refusal_bytes = 8;

using Owner = std::array<std::uint8_t, 16>;
using Nonce = std::array<std::uint8_t, 8>;
using Cookie = std::array<std::uint8_t, 8>;

// An IPv4 address (as on the wire, network order) and a port; `transport` tells which of
// the server's ways in a peer came by (0: its UDP socket).
struct Endpoint {
  std::uint32_t ip = 0;  // network order
  std::uint16_t port = 0;
  std::uint8_t transport = 0;
  friend bool operator==(const Endpoint&, const Endpoint&) = default;
  friend auto operator<=>(const Endpoint&, const Endpoint&) = default;
};
// "192.0.2.7:7474".
std::string to_string(const Endpoint& e);
// "A.B.C.D:PORT" into an endpoint (no names: a meeting server is found by resolve()).
std::optional<Endpoint> parse_endpoint(const std::string& text);

enum class Type : std::uint8_t {
  salt_ask = 1,
  salt = 2,
  enrol = 3,
  enrolled = 4,
  lookup = 5,
  meet = 6,
  peer = 7,
  relay_ask = 8,
  relay_ready = 9,
  refused = 10,
  leave = 11,
  punch = 12,
};

enum class Reason : std::uint8_t {
  none = 0,
  full = 1,          // the server holds as many hosts as it may
  taken = 2,         // another host holds the name
  too_many = 3,      // this address holds as many hosts as one may
  slow_down = 4,     // this address asked too often of late
  unknown_name = 5,  // no host under the name (or its hour is over)
  relay_full = 6,    // the server relays as many matches as it may
  relay_busy = 7,    // the host's match is relayed with someone else, or this address is
  stale_epoch = 8,   // the hour of the name is over: ask for the salt again
  broken = 9,        // what came was not a question the server knows
};
inline constexpr std::uint8_t reason_count = 10;

// The player's line for a refusal, telling what to do.
std::string reason_text(Reason r);

struct SaltAnswer {
  std::uint32_t epoch = 0;
  Salt salt{}, next_salt{};
  std::uint16_t seconds_to_next = 0;
  Cookie cookie{};
};
struct Enrol {
  Cookie cookie{};
  std::uint32_t epoch = 0;
  Name name{};
  Owner owner{};
  std::vector<Endpoint> local;  // at most most_local_addresses
};
struct Enrolled {
  std::uint32_t epoch = 0;
  std::uint16_t keep_alive_seconds = 0;
  Endpoint public_address;
};
struct Lookup {
  Cookie cookie{};
  std::uint32_t epoch = 0;
  Name name{};
};
struct Meet {
  Endpoint host;
  std::vector<Endpoint> local;
};
struct RelayAsk {
  Cookie cookie{};
  std::uint32_t epoch = 0;
  Name name{};
  Owner owner{};  // the host's; zeros from the guest
};
struct RelayReady {
  Endpoint other;          // 0.0.0.0:0 for a side that cannot be reached by UDP
  std::uint16_t port = 0;  // the pair's own server port, never 0
  Nonce token{};           // what this side knocks at the pair's port with
  friend bool operator==(const RelayReady&, const RelayReady&) = default;
};
struct Refused {
  Reason reason = Reason::broken;
  Type about = Type::salt_ask;
  std::uint16_t wait_seconds = 0;
};
struct Punch {
  Nonce nonce{};
  bool answer = false;
};

// Whether a datagram is one of these at all (its first bytes), and its type.
bool is_meet(std::span<const std::uint8_t> d);
std::optional<Type> type_of(std::span<const std::uint8_t> d);
// The version of one of these from a game or a server of another version, if it is one.
std::optional<std::uint8_t> other_version(std::span<const std::uint8_t> d);

std::vector<std::uint8_t> encode_salt_ask();
std::vector<std::uint8_t> encode(const SaltAnswer& m);
std::vector<std::uint8_t> encode(const Enrol& m);
std::vector<std::uint8_t> encode(const Enrolled& m);
std::vector<std::uint8_t> encode(const Lookup& m);
std::vector<std::uint8_t> encode(const Meet& m);
std::vector<std::uint8_t> encode_peer(const Endpoint& guest);
std::vector<std::uint8_t> encode(const RelayAsk& m);
std::vector<std::uint8_t> encode(const RelayReady& m);
std::vector<std::uint8_t> encode(const Refused& m);
std::vector<std::uint8_t> encode_leave(const RelayAsk& m);
std::vector<std::uint8_t> encode(const Punch& m);
// The refusal of a question of another version, as that version reads it: a refusal's
// layout (and reason 9, broken) is the same in every version.
std::vector<std::uint8_t> encode_version_refusal(std::span<const std::uint8_t> question);

// Each reader takes exactly its datagram (type and size) and nothing else.
bool is_salt_ask(std::span<const std::uint8_t> d);
std::optional<SaltAnswer> decode_salt(std::span<const std::uint8_t> d);
std::optional<Enrol> decode_enrol(std::span<const std::uint8_t> d);
std::optional<Enrolled> decode_enrolled(std::span<const std::uint8_t> d);
std::optional<Lookup> decode_lookup(std::span<const std::uint8_t> d);
std::optional<Meet> decode_meet(std::span<const std::uint8_t> d);
std::optional<Endpoint> decode_peer(std::span<const std::uint8_t> d);
std::optional<RelayAsk> decode_relay_ask(std::span<const std::uint8_t> d);
std::optional<RelayReady> decode_relay_ready(std::span<const std::uint8_t> d);
std::optional<Refused> decode_refused(std::span<const std::uint8_t> d);
std::optional<RelayAsk> decode_leave(std::span<const std::uint8_t> d);
std::optional<Punch> decode_punch(std::span<const std::uint8_t> d);

}  // namespace meet
