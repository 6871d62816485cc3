// meet: the meeting server's UDP way in: one socket on every address of the machine, its
// datagrams handed to the Server and the Server's answers sent from it. Another way in (a
// further transport) gives the Server its own endpoints, told apart by Endpoint::transport.
// May include: nothing of the game or the platform.
#pragma once

#include <atomic>
#include <cstdint>
#include <stdexcept>

#include "meet/server.h"

namespace meet {

struct SocketError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class UdpSocket final : public Outbox {
 public:
  // Binds 0.0.0.0:port (0: any free port). Throws SocketError when it cannot.
  explicit UdpSocket(std::uint16_t port);
  ~UdpSocket() override;
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  std::uint16_t port() const { return port_; }
  int fd() const { return fd_; }
  // A datagram the system would not take now (its buffer full) is dropped and counted.
  void send(const Endpoint& to, std::span<const std::uint8_t> datagram) override;
  // Hands every datagram waiting, up to a batch, to `server`; false when none was there.
  bool receive_into(Server& server, std::int64_t now_ms);
  std::uint64_t send_failures() const { return send_failures_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::uint64_t send_failures_ = 0;
};

// Steady milliseconds.
std::int64_t steady_ms();

// Runs `server` on `socket` until `stop` is set (a signal handler sets it).
void run(Server& server, UdpSocket& socket, const std::atomic<bool>& stop);

}  // namespace meet
