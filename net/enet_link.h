// net: the real transport, ENet over UDP. A host listens for one partner at a time and
// turns away any other; a guest connects to it. Both ends keep the connection alive with
// ENet's own pings and give it up when the peer stops answering.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/link.h"

struct _ENetHost;
struct _ENetPeer;

namespace net {

inline constexpr std::uint16_t default_port = 7474;

struct NetError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What ENet gives up after: a peer that acknowledges nothing for this long is gone. Longer
// than the session's silence limit, which decides first (an outage shorter than that is
// waited out).
inline constexpr int transport_timeout_ms = 12000;
// The longest ENet waits before it sends a packet again. ENet doubles the wait at every
// loss; during a long outage that would leave the link silent for seconds after it came
// back.
inline constexpr int max_resend_ms = 500;

// "HOST", "HOST:PORT"; false when the port is not a number in 1-65535.
bool split_address(const std::string& text, std::string& name, std::uint16_t& port);

class EnetNode {
 public:
  // A host on every address of the machine at `port`. Throws NetError when the port is
  // taken or ENet cannot start.
  static std::unique_ptr<EnetNode> listen(std::uint16_t port);
  // A guest on its way to name:port. Throws NetError when the name does not resolve.
  static std::unique_ptr<EnetNode> connect(const std::string& name, std::uint16_t port);
  // A guest's node with its socket but no connection yet: a meeting server is asked
  // first where the host is (connect_to follows).
  static std::unique_ptr<EnetNode> open_guest();
  // Guest: the connection to ip (network order) and port, from the node's socket.
  void connect_to(std::uint32_t ip, std::uint16_t port);
  // What arrives at the node's socket and is not ENet's (a meeting server's datagrams,
  // the partner's knocks) goes to `side`, which says whether it took it; send_raw sends
  // such datagrams from the same socket, so that they leave by the match's own port.
  using SideChannel = std::function<bool(std::uint32_t ip, std::uint16_t port,
                                         std::span<const std::uint8_t> datagram)>;
  void set_side_channel(SideChannel side);
  // `ttl`: the datagram's time to live (0: the system's).
  void send_raw(std::uint32_t ip, std::uint16_t port, std::span<const std::uint8_t> datagram,
                int ttl = 0);
  ~EnetNode();
  EnetNode(const EnetNode&) = delete;
  EnetNode& operator=(const EnetNode&) = delete;

  // Lets ENet send and receive; waits at most wait_ms for an event.
  void service(int wait_ms);
  // The link to the current partner: for a host once a guest connected, for a guest once
  // the host answered; null before. It stays valid as long as the node.
  Link* partner();
  // Host: a new partner connected since the last call (the previous one is gone). The
  // links before it are let go here: whoever used them takes the new one now.
  bool take_new_partner();
  // The links the node keeps (the partner's, and those not yet let go).
  std::size_t link_count() const { return links_.size(); }
  // Guest: the host turned the connection away because it already has a partner.
  bool turned_away() const { return turned_away_; }
  // Guest: the attempt ended before the host answered (nobody there, or no answer).
  bool attempt_failed() const { return attempt_failed_; }
  std::uint16_t port() const { return port_; }
  std::uint64_t bytes_sent() const;
  // What the node's socket sent and received so far: UDP datagrams and their bytes.
  struct Counters {
    std::uint64_t sent_bytes = 0, sent_packets = 0, received_bytes = 0, received_packets = 0;
  };
  Counters counters() const;
  // At the end: lets what the links still have to send (a last stream, the goodbye) get
  // through and be acknowledged, for at most limit_ms.
  void finish(int limit_ms);

 private:
  class PeerLink;
  EnetNode(_ENetHost* host, std::uint16_t port, bool hosting);
  void handle_connect(_ENetPeer* peer);
  void handle_disconnect(_ENetPeer* peer, std::uint32_t data);

  _ENetHost* host_;
  std::uint16_t port_;
  bool hosting_;
  _ENetPeer* attempt_ = nullptr;                  // guest: the connection on its way
  std::vector<std::unique_ptr<PeerLink>> links_;  // the current partner last
  bool new_partner_ = false;
  bool turned_away_ = false;
  bool attempt_failed_ = false;
  SideChannel side_;
};

}  // namespace net
