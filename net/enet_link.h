// net: the real transport, ENet over UDP. A host listens for a partner and its watchers,
// handing every connection to the program, which greets it; a guest connects to it. Both ends keep
// the connection alive with ENet's own pings and give it up when the peer stops answering.
#pragma once

#include <cstdint>
#include <memory>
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
  ~EnetNode();
  EnetNode(const EnetNode&) = delete;
  EnetNode& operator=(const EnetNode&) = delete;

  // A host's connections at once (the partner's, the watchers' and a few more greeting).
  static constexpr std::size_t max_host_links = 20;

  // Lets ENet send and receive; waits at most wait_ms for an event.
  void service(int wait_ms);
  // Guest: the link to the host once it answered; null before. It stays valid as long as
  // the node.
  Link* partner();
  // Host: the connections that came since the last call, given away: the partner's, the
  // watchers' and anyone's, each to be greeted (up to max_host_links at once; the
  // transport turns away more). A link is valid while the node lives, and tells its peer
  // the connection ends when it is let go.
  std::vector<std::unique_ptr<Link>> take_arrivals();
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
  std::vector<std::unique_ptr<PeerLink>> links_;  // guest: the host's
  std::vector<std::unique_ptr<Link>> arrivals_;   // host: not yet taken
  bool turned_away_ = false;
  bool attempt_failed_ = false;
};

}  // namespace net
