// platform/web: the page's datagrams. A page speaks no UDP: the one place it reaches is
// its meeting server, over a WebSocket that the page holds (the worker blocks in its
// waits and could not serve one). To the program the server is the fixed address
// 127.0.0.2 with the server's ports; a datagram for 127.0.0.2:PORT goes to the page, which
// sends it as one WebSocket message tagged PORT, and every message the page receives
// comes in as a datagram from 127.0.0.2 and the port it is tagged with.
//
// The page writes the messages it receives into a ring of bytes in the shared memory, one
// record each: the message's length (two bytes, little-endian), then the message: the
// port (two bytes, little-endian) and the datagram. The worker takes the ring's new bytes
// as one run and splits them here.
// May include: nothing of the game or the platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace dos::web {

// 127.0.0.2 as an IPv4 address is stored (network order).
inline constexpr std::uint32_t meeting_server_ip = 0x0200007Fu;
// The longest datagram a message carries; the server closes a connection that sends more.
inline constexpr std::size_t most_datagram_bytes = 1400;
// Datagrams that came and have not been taken; past this the newest are lost, as a full
// socket buffer loses them.
inline constexpr std::size_t most_waiting_datagrams = 1024;

struct Datagram {
  std::uint16_t port = 0;  // the server's port it comes from
  std::vector<std::uint8_t> bytes;
};

// The port of the message that carries a datagram of `size` bytes to ip:port (ip in
// network order): none when the page cannot carry it (another address, no bytes, too
// many).
std::optional<std::uint16_t> page_port(std::uint32_t ip, std::uint16_t port, std::size_t size);

// The datagrams that came, in order.
class Inbox {
 public:
  // Splits a run of the ring's records. A message with no datagram after its port, or one
  // longer than a datagram may be, is left out; a record whose length reaches past the
  // run ends it.
  void take(std::span<const std::uint8_t> run);
  std::optional<Datagram> pop();
  bool empty() const { return waiting_.empty(); }
  std::size_t size() const { return waiting_.size(); }
  // Messages left out: not a datagram, cut short, or with no room.
  std::uint64_t dropped() const { return dropped_; }

 private:
  std::deque<Datagram> waiting_;
  std::uint64_t dropped_ = 0;
};

}  // namespace dos::web
