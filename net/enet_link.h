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
// Host: ENet's places for connections, and how many of them are kept free for the next:
// a connection that has not finished its handshake within handshake_ms is dropped (its
// sender need not even be where it says), and when too few places are free the oldest
// unfinished one goes at once, so that a flood of handshakes never shuts a guest out.
inline constexpr std::size_t host_peers = 4095;  // as many as ENet allows
inline constexpr std::size_t free_peers = 256;
inline constexpr int handshake_ms = 2000;
// A goodbye that is not acknowledged within this long is given up.
inline constexpr int goodbye_ms = 3000;
// Host: at most this many finished connections waiting to greet from one address, and
// from all (past either, the one quiet longest goes).
inline constexpr std::size_t peers_per_address = 4;
inline constexpr std::size_t max_waiting_links = 32;

// "HOST", "HOST:PORT"; false when the port is not a number in 1-65535.
bool split_address(const std::string& text, std::string& name, std::uint16_t& port);
// The address is an IPv6 one ("[::1]:7474", "::1"), which ENet here cannot reach.
bool ipv6_address(const std::string& text);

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
  // Guest: the link to the host once it answered; null before. Host: the partner chosen
  // (`choose`), null before and after. Links stay valid until let go.
  Link* partner();
  // Host: the connections that came since the last call. Several may greet at once; the
  // first that proves itself becomes the partner (`choose`), and each of the others is let
  // go (`release`) when its greeting ends. The node drops on its own a connection that
  // leaves its handshake unfinished, and the longest silent one when too many wait.
  std::vector<Link*> take_arrivals();
  // Host: `link` is the partner: until it closes, a new connection is turned away as busy
  // (unless the host has room for watchers: `set_room`).
  void choose(Link* link);
  // Host: `link` is a watcher's: kept as the partner's is, never dropped to make room for
  // those waiting to greet.
  void keep(Link* link);
  // Host: whether a connection may still come while the partner plays (a watcher's).
  void set_room(bool room) { room_ = room; }
  // Host: the node is done with `link` (its session has ended): it is closed, as busy when
  // `busy` (another guest got the partner's place), and no longer valid.
  void release(Link* link, bool busy = false);
  // The links the node keeps.
  std::size_t link_count() const { return links_.size(); }
  // Host: the connections under way (handshake, greeting, partner, goodbye): ENet's peers
  // that are not free.
  std::size_t peers_in_use() const;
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
  // Host: drops what holds a place too long (unfinished handshakes, unanswered goodbyes).
  void sweep();
  void drop(_ENetPeer* peer);

  _ENetHost* host_;
  std::uint16_t port_;
  bool hosting_;
  _ENetPeer* attempt_ = nullptr;                  // guest: the connection on its way
  std::vector<std::unique_ptr<PeerLink>> links_;  // guest: its one link
  std::vector<Link*> arrivals_;                   // host: not yet taken
  PeerLink* partner_ = nullptr;                   // host: the chosen one
  bool room_ = false;                             // host: others may come meanwhile
  std::vector<std::int64_t> since_ms_;            // host: each peer's state, since when
  std::vector<int> state_;
  bool turned_away_ = false;
  bool attempt_failed_ = false;
  SideChannel side_;
};

}  // namespace net
