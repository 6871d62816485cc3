// net: the messages two programs exchange in a network match, their writer and their
// reader.
//
// Every message is one packet: a type byte and its fields, little-endian, counts and
// lengths bounded. The reader accepts exactly the known forms (every byte used, every
// count and value in range) and names what is wrong with anything else, so a program
// never acts on a packet it did not fully understand. What a guest may send at all is
// smaller still: `guest_may_send`.
// May include: nothing of the game or the platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace net {

// Raised whenever the meaning of a message changes; two programs talk only on the same one.
inline constexpr std::uint16_t protocol_version = 4;

inline constexpr std::size_t max_message_bytes = 32 * 1024;
inline constexpr std::size_t max_version_chars = 32;
inline constexpr std::size_t max_actions = 32;    // key presses in one Keys message
inline constexpr std::size_t max_entries = 1024;  // stream entries in one Stream message
inline constexpr std::size_t max_start_bytes = 16 * 1024;

// One entry of the input stream as the host's program consumed it: what it was and the
// query of the program it belongs to. The fields mean what the stream's kind gives them.
inline constexpr std::uint8_t entry_kind_count = 8;
struct Entry {
  std::uint8_t kind = 0;  // below entry_kind_count
  std::uint64_t at = 0;   // the query it belongs to, from 1
  std::int64_t t_ms = 0;  // the host's time since the stream began (pace only)
  std::uint16_t code = 0;
  std::int32_t x = 0, y = 0;
  std::uint64_t value = 0;
  friend bool operator==(const Entry&, const Entry&) = default;
};

// A key press of the guest, by what it means rather than by its code: the guest reads its
// own keys through its own settings, the host turns them into its Sulo keys.
enum class Action : std::uint8_t { up, right, left, down, jump, leave, other };
inline constexpr std::uint8_t action_count = 7;

enum class RefuseReason : std::uint8_t {
  protocol,  // another protocol version
  version,   // another version of the game
  busy,      // the host already has a partner
};
inline constexpr std::uint8_t refuse_reason_count = 3;

enum class ByeReason : std::uint8_t {
  left,      // the player left the game
  desync,    // the two programs saw different states
  protocol,  // the peer sent something it may not
  files,     // guest: its data files are not the host's
  behind,    // host to a watcher: it did not keep up with the stream
};
inline constexpr std::uint8_t bye_reason_count = 5;

// Guest -> host, first: who is asking.
struct Hello {
  std::uint16_t protocol = protocol_version;
  std::string game_version;
  friend bool operator==(const Hello&, const Hello&) = default;
};
// Host -> guest, the answer to Hello: the guest runs the host's program from its start.
struct Welcome {
  bool mouse_present = true;
  std::vector<std::uint8_t> start;  // what the run starts from (settings bytes, file hashes)
  friend bool operator==(const Welcome&, const Welcome&) = default;
};
// Host -> guest, the other answer; the host closes the connection after it.
struct Refuse {
  RefuseReason reason = RefuseReason::version;
  std::uint16_t protocol = protocol_version;
  std::string game_version;  // the host's
  friend bool operator==(const Refuse&, const Refuse&) = default;
};
// Guest -> host: key presses in the order they were made.
struct Keys {
  std::vector<Action> actions;
  // The message's number, from 0: in a match it goes three times, as a Stream message does.
  std::uint64_t seq = 0;
  friend bool operator==(const Keys&, const Keys&) = default;
};
// Host -> guest: the next entries of the stream, and how far it is complete: every entry
// at a query up to `complete` has been sent; the entries may go on into the query after
// it, which the next message then goes on with. `host_ms` is the host's time at
// `complete`.
struct Stream {
  std::uint64_t complete = 0;
  std::int64_t host_ms = 0;
  std::vector<Entry> entries;
  // The message's number, from 0 for each partner: in a match every message goes three
  // times (reliably, and twice more without waiting for the ones before it), and the guest
  // takes each once, in this order.
  std::uint64_t seq = 0;
  friend bool operator==(const Stream&, const Stream&) = default;
};
// Both ways: the hash of what a player could see when the stream was at `position`.
struct Check {
  std::uint64_t position = 0;
  std::uint64_t hash = 0;
  friend bool operator==(const Check&, const Check&) = default;
};
struct Ping {
  std::uint32_t id = 0;
  friend bool operator==(const Ping&, const Ping&) = default;
};
struct Pong {
  std::uint32_t id = 0;
  friend bool operator==(const Pong&, const Pong&) = default;
};
// Both ways: the sender ends the match.
struct Bye {
  ByeReason reason = ByeReason::left;
  friend bool operator==(const Bye&, const Bye&) = default;
};

using Message = std::variant<Hello, Welcome, Refuse, Keys, Stream, Check, Ping, Pong, Bye>;

std::vector<std::uint8_t> write(const Message& message);

struct ReadResult {
  Message message;
  const char* error = nullptr;  // null when the bytes were a whole, valid message
  bool ok() const { return error == nullptr; }
};
ReadResult read(std::span<const std::uint8_t> bytes);

// The only messages a host accepts from its guest; anything else ends the connection.
bool guest_may_send(const Message& message);

}  // namespace net
