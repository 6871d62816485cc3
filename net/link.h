// net: a connection to the one peer, as the rest of the network code sees it.
//
// Messages go reliably and in order, each as one packet; the transport retransmits what
// a link loses (ENet's reliable channel does), so nothing above it ever resends. A link
// never blocks: `service` gives the transport its time, `receive` takes what arrived.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace net {

// Why a link turned its peer away, or was turned away, in its own greeting (the join
// code's), before any message of the session went through.
enum class Refusal : std::uint8_t {
  none,
  wrong_code,     // the guest's join code is not the host's
  no_code,        // the host asks for a join code and the guest gave none
  held_off,       // too many wrong codes from the guest's address of late
  unproven_host,  // guest: the host did not prove that it knows the code
  broken,         // what came was no greeting
  open_host,      // guest: the host asks for no code, and this guest has one
  other_version,  // the peer greets in another version of the greeting
};

class Link {
 public:
  virtual ~Link() = default;
  // Queues one message for the peer.
  virtual void send(std::span<const std::uint8_t> bytes) = 0;
  // Sends one message at once, without the order or the resending: it may be lost, or
  // overtake what was sent before. A transport without such a way sends it as `send` does.
  virtual void send_unordered(std::span<const std::uint8_t> bytes) { send(bytes); }
  // The next message that arrived, if any.
  virtual std::optional<std::vector<std::uint8_t>> receive() = 0;
  // False once the transport knows the peer is gone (it closed, or the transport gave up
  // on it). A peer that simply falls silent is noticed by the session's own timeout.
  virtual bool open() const = 0;
  // Sends what is queued and tells the peer the connection ends.
  virtual void close() = 0;
  // Lets the transport send and receive, waiting at most wait_ms for something to arrive.
  virtual void service(int wait_ms) = 0;
  // Bytes handed to the wire so far, headers included where the transport counts them.
  virtual std::uint64_t bytes_sent() const = 0;
  // Bytes handed to the link that the peer has not yet acknowledged (what a peer that
  // does not keep up leaves piling up), where the transport knows.
  virtual std::size_t queued_bytes() const { return 0; }
  // The peer's network address ("192.0.2.7"), where the transport knows one.
  virtual std::string peer_address() const { return {}; }
  // Why the link closed in its greeting, and what goes with it (the peer's address on a
  // host, the seconds to wait on a held-off guest); none for a link without a greeting.
  virtual Refusal refusal() const { return Refusal::none; }
  virtual std::string refusal_detail() const { return {}; }
};

}  // namespace net
