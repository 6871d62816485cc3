// meet/websocket: the meeting server's WebSocket way in, for the game's page (a page speaks no
// UDP). It listens on a TCP port (the UDP port's number, so that a group still opens one port
// number), plain ws:// or, given a certificate and its key, wss://.
//
// Every binary WebSocket message, both ways, is one datagram: two bytes little-endian, the
// server port it is sent to (page -> server: the main port, or a relayed pair's) or comes
// from (server -> page), then the datagram's bytes exactly as over UDP, at most 1400 of
// them. A text message, a message shorter than its port or longer than the most, or a
// port the server does not have, closes that connection. A connection is the Endpoint {its TCP
// peer's address and port, transport 1} to the Server, which relays between it and a UDP endpoint
// as between two UDP ones.
//
// libwebsockets serves the connections on the server's own thread: the UDP sockets and the
// listening socket are watched by its poll loop, so nothing runs beside the Server.
// Bounded: connections in all and per address (counted from the TCP accept, so
// handshakes that never finish count too), what a page may send a second (beyond it, its
// connection is read more slowly), what may wait for a page (beyond it, a slow reader is
// closed, never waited for), and a connection silent for a minute is closed.
// May include: nothing of the game or the platform.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "meet/server.h"
#include "meet/udp.h"

struct lws;
struct lws_context;
struct lws_vhost;

namespace meet {

inline constexpr std::uint8_t websocket_transport = 1;
// The datagram bytes a message carries at most (after its two bytes of port).
inline constexpr std::size_t most_websocket_datagram = 1400;

struct WebSocketLimits {
  std::size_t max_connections = 2'000;
  std::size_t connections_per_address = 8;
  // What one connection may send: bytes a second and the most at once beyond it. Play
  // traffic is a few kilobytes a second; over it, the connection is read more slowly.
  double bytes_per_second = 64 * 1024;
  double burst_bytes = 32 * 1024;
  // What may wait to go to one page; a page that lets more pile up is closed.
  std::size_t most_queued_bytes = 64 * 1024;
  std::int64_t idle_ms = 60'000;  // a connection silent this long is closed
  std::int64_t handshake_seconds = 10;
  // New connections per IP address: a rate and a burst (each may cost a TLS handshake),
  // kept for at most this many addresses at once.
  double connects_per_second = 2, connect_burst = 8;
  std::size_t tracked_addresses = 16'384;
  std::int64_t summary_ms = 10'000;  // the refusals are summed in one line this often
};

// Both empty: plain ws://. Both given: wss:// with this certificate (PEM, the chain after
// it) and its private key (PEM).
struct TlsFiles {
  std::string certificate, key;
};

// The certificate or its key cannot be used.
struct TlsError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct WebSocketCounters {
  std::uint64_t accepted = 0, refused_full = 0, refused_per_address = 0, refused_rate = 0;
  std::uint64_t messages_in = 0, messages_out = 0;
  std::uint64_t dropped_out = 0;  // datagrams for no connection, or too long for a message
  std::uint64_t closed_broken = 0, closed_slow = 0, closed_idle = 0;
};

class WebSocketSide {
 public:
  using Log = std::function<void(const std::string&)>;
  // A socket the loop watches for the caller.
  struct Watch {
    std::function<void()> readable;  // empty once let go
    lws* wsi = nullptr;
  };
  // Listens on 0.0.0.0:tcp_port (0: any free port). Throws SocketError when the port
  // cannot be used and TlsError when the certificate or key cannot.
  WebSocketSide(std::uint16_t tcp_port, const TlsFiles& tls, WebSocketLimits limits, Log log);
  ~WebSocketSide();
  WebSocketSide(const WebSocketSide&) = delete;
  WebSocketSide& operator=(const WebSocketSide&) = delete;

  std::uint16_t port() const { return tcp_port_; }
  bool tls() const { return tls_; }
  // Where the datagrams of pages go, and which ports they may be tagged with; set before
  // the first service.
  void attach(Server& server) { server_ = &server; }
  // Queues a datagram from the server port `from_port` for the page at `to` (an endpoint
  // of transport 1).
  void send(std::uint16_t from_port, const Endpoint& to, std::span<const std::uint8_t> datagram);
  // Calls `readable` whenever `fd` has something to read (a UDP socket), until unwatch.
  Watch* watch(int fd, std::function<void()> readable);
  void unwatch(Watch* w);
  std::size_t watched() const { return watches_.size(); }
  // One turn of the loop: waits until something is ready or `wait_ms` has passed, and
  // serves it.
  void service(int wait_ms);
  // Closes what fell silent and logs the refusals of late. Call it at least every second.
  void tick(std::int64_t now_ms);

  std::size_t connections() const { return established_; }
  std::size_t open_sockets() const { return by_socket_.size(); }
  const WebSocketCounters& counters() const { return counters_; }

  // The callbacks of libwebsockets (public for them only).
  int on_event(lws* wsi, int reason, void* in, std::size_t len);
  void watch_closed(Watch* w) { watches_.erase(w); }

 private:
  enum class Why : std::uint8_t {
    page,
    text,
    short_message,
    long_message,
    unknown_port,
    slow_reader,
    idle,
  };
  struct Connection {
    lws* wsi = nullptr;
    Endpoint endpoint;
    bool established = false, paused = false, closing = false;
    Why why = Why::page;
    double tokens = 0;
    std::int64_t tokens_ms = 0, last_in_ms = 0;
    std::vector<std::uint8_t> message;  // the binary message coming in, so far
    bool in_message = false;
    std::deque<std::vector<std::uint8_t>> queue;  // each with room for the frame's head
    std::size_t queued_bytes = 0;
    std::uint64_t bytes_in = 0, bytes_out = 0;
  };

  void accept_all();
  bool may_connect(std::uint32_t ip, std::int64_t now_ms);
  void on_message(Connection& c, std::uint16_t port, std::int64_t now_ms);
  void close(Connection& c, Why why);
  int write_queue(Connection& c);
  void forget(lws* wsi);

  struct Wake;

  WebSocketLimits limits_;
  Log log_;
  Server* server_ = nullptr;
  std::uint16_t tcp_port_ = 0;
  bool tls_ = false, stopping_ = false;
  int listen_fd_ = -1;
  std::unique_ptr<Wake> wake_;
  lws_context* context_ = nullptr;
  lws_vhost* vhost_ = nullptr;
  std::unordered_map<Watch*, std::unique_ptr<Watch>> watches_;
  std::unordered_map<lws*, Connection> by_socket_;
  std::unordered_map<std::uint64_t, Connection*> by_endpoint_;
  std::unordered_map<std::uint32_t, std::size_t> per_address_;
  struct Connects {
    double tokens = 0;
    std::int64_t at_ms = 0;
  };
  std::unordered_map<std::uint32_t, Connects> connects_;  // per IP address
  std::size_t established_ = 0;
  WebSocketCounters counters_;
  std::uint64_t refused_full_of_late_ = 0, refused_address_of_late_ = 0, refused_rate_of_late_ = 0;
  std::int64_t last_summary_ms_ = 0;
};

// Sends each datagram the way its endpoint came: by a UDP socket or a page's connection.
// The relayed pairs' ports are UDP sockets (a page's datagrams to one are tagged with it).
class Ways final : public Outbox {
 public:
  Ways(UdpWays& udp, WebSocketSide& pages) : udp_(udp), pages_(pages) {}
  void send(std::uint16_t from_port, const Endpoint& to,
            std::span<const std::uint8_t> datagram) override {
    if (to.transport == websocket_transport) {
      pages_.send(from_port, to, datagram);
    } else {
      udp_.send(from_port, to, datagram);
    }
  }
  std::optional<std::uint16_t> open_port() override { return udp_.open_port(); }
  void close_port(std::uint16_t port) override { udp_.close_port(port); }

 private:
  UdpWays& udp_;
  WebSocketSide& pages_;
};

// Runs `server` on the UDP sockets of `udp` and on `pages`, on one thread, until `stop`
// is set.
void run(Server& server, UdpWays& udp, WebSocketSide& pages, const std::atomic<bool>& stop);

}  // namespace meet
