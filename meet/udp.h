// meet: the meeting server's UDP way in: a socket on every address of the machine for its
// main port, and one for each relayed pair's own port; their datagrams handed to the
// Server with the port they came to, and the Server's datagrams sent from the port it
// names. Another way in (a further transport) gives the Server its own endpoints, told
// apart by Endpoint::transport.
// May include: nothing of the game or the platform.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include "meet/server.h"

namespace meet {

struct SocketError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class UdpSocket {
 public:
  // Binds 0.0.0.0:port (0: any free port). Throws SocketError when it cannot. `senders`:
  // how many recent senders it keeps the address they asked at for (below).
  explicit UdpSocket(std::uint16_t port, std::size_t senders = 16'384);
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  std::uint16_t port() const { return port_; }
  int fd() const { return fd_; }
  // A datagram the system would not take now (its buffer full) is dropped and counted.
  void send(const Endpoint& to, std::span<const std::uint8_t> datagram);
  // Hands every datagram waiting, up to a batch, to `server` (as come to this socket's
  // port); false when none was there.
  bool receive_into(Server& server, std::int64_t now_ms);
  std::uint64_t send_failures() const { return send_failures_; }

 private:
  // An answer leaves from the server's own address that the asker's datagram came to: a
  // server with several addresses would otherwise answer from the one the system picks,
  // which the asker's router takes for a stranger's and drops. While every datagram came
  // to one address, that one serves all; once another comes to a second, a table of
  // recent senders (two a slot, the older pushed out) keeps each one's, and a sender not
  // in it is answered from the first.
  struct AskedAt {
    Endpoint from;
    std::uint32_t local = 0;  // network order
  };
  void note_asked_at(const Endpoint& from, std::uint32_t local);
  std::uint32_t asked_at(const Endpoint& to) const;  // 0: the system picks
  std::size_t slot_of(const Endpoint& e) const;

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::uint64_t send_failures_ = 0;
  std::size_t senders_;
  std::uint32_t first_local_ = 0;
  std::vector<AskedAt> asked_;  // empty while one address serves
};

// Steady milliseconds.
std::int64_t steady_ms();

// The server's UDP sockets: the main port's, and the relayed pairs' (udp.cpp opens them as
// the server asks). Datagrams for an endpoint of another way in (transport != 0), or from
// a port it has no socket for, are not its to send.
class UdpWays final : public Outbox {
 public:
  // The pairs' ports: from first to last (both 0: any free port the system gives).
  explicit UdpWays(std::uint16_t main_port, std::uint16_t first = 0, std::uint16_t last = 0)
      : main_(main_port), first_(first), last_(last), next_(first) {}
  std::uint16_t main_port() const { return main_.port(); }
  UdpSocket& main() { return main_; }
  void send(std::uint16_t from_port, const Endpoint& to,
            std::span<const std::uint8_t> datagram) override;
  std::optional<std::uint16_t> open_port() override;
  void close_port(std::uint16_t port) override;
  // The sockets to wait on, each with its descriptor. A socket closed meanwhile lives on
  // until this is called again, so that a loop over the last list stays sound.
  std::vector<std::pair<int, UdpSocket*>> sockets();
  std::size_t pair_ports() const { return pairs_.size(); }

 private:
  UdpSocket main_;
  std::uint16_t first_, last_, next_;
  std::map<std::uint16_t, std::unique_ptr<UdpSocket>> pairs_;
  std::vector<std::unique_ptr<UdpSocket>> closed_;
};

// Raises the soft limit of open descriptors to the hard one (every relayed pair holds a
// socket) and gives the limit then.
std::uint64_t raise_descriptor_limit();

// Runs `server` on `ways` until `stop` is set (a signal handler sets it).
void run(Server& server, UdpWays& ways, const std::atomic<bool>& stop);

}  // namespace meet
