// A page's side of the meeting server's WebSocket way in, for the tests and the measuring
// program: a libwebsockets client on the loopback address (ws:// or wss:// trusting one
// certificate), whose messages are sent and read on the caller's thread.
#pragma once

#include <arpa/inet.h>
#include <libwebsockets.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "meet/wire.h"

namespace meet::test {

class WsClient {
 public:
  struct Options {
    std::string ca;  // empty: ws://; else wss:// trusting this certificate
    const char* protocol = "vilppu-meet";
    const char* path = "/";
    std::string local_address;  // empty: any; else the address of 127/8 it connects from
    // Set: every whole message goes to it as it comes, instead of waiting for next().
    std::function<void(const std::vector<std::uint8_t>&)> on_message;
    int receive_buffer = 0;  // nonzero: the socket's receive buffer, once open
  };

  explicit WsClient(std::uint16_t port) : WsClient(port, Options{}) {}
  WsClient(std::uint16_t port, Options o) : options_(std::move(o)) {
    static const lws_protocols protocols[] = {
        {"vilppu-meet-test", callback, 0, 4096, 0, nullptr, 0},
        {nullptr, nullptr, 0, 0, 0, nullptr, 0},
    };
    lws_set_log_level(LLL_ERR, nullptr);  // the library's notices are not the test's
    lws_context_creation_info info{};
    info.port = CONTEXT_PORT_NO_LISTEN;
    info.protocols = protocols;
    info.gid = -1;
    info.uid = -1;
    info.user = this;
    info.fd_limit_per_thread = 16;
    if (!options_.ca.empty()) {
      info.options = LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
      info.client_ssl_ca_filepath = options_.ca.c_str();
    }
    context_ = lws_create_context(&info);
    if (!context_) {
      failed_ = true;
      return;
    }
    lws_client_connect_info ci{};
    ci.context = context_;
    ci.address = "127.0.0.1";
    ci.port = port;
    ci.path = options_.path;
    ci.host = "localhost";
    ci.origin = "localhost";
    ci.protocol = options_.protocol;
    ci.ssl_connection = options_.ca.empty() ? 0 : LCCSCF_USE_SSL;
    ci.pwsi = &wsi_;
    if (!options_.local_address.empty()) ci.iface = options_.local_address.c_str();
    if (!lws_client_connect_via_info(&ci)) failed_ = true;
  }
  ~WsClient() {
    if (context_) lws_context_destroy(context_);
  }
  WsClient(const WsClient&) = delete;
  WsClient& operator=(const WsClient&) = delete;

  // Waits until the connection is open (true) or has failed.
  bool open(int wait_ms = 3000) {
    pump(wait_ms, [&] { return established_ || failed_ || closed_; });
    return established_ && !closed_;
  }
  // The connection's own address, as the server sees it (once open).
  Endpoint self() const { return self_; }
  void send(std::vector<std::uint8_t> bytes, bool binary = true) {
    out_.push_back({std::move(bytes), binary});
    if (!wsi_ || !established_) return;
    lws_callback_on_writable(wsi_);
    pump(1000, [&] { return out_.empty() || closed_ || failed_; });
  }
  // A whole message that came, waiting at most `wait_ms`.
  std::optional<std::vector<std::uint8_t>> next(int wait_ms = 2000) {
    pump(wait_ms, [&] { return !in_.empty() || closed_ || failed_; });
    if (in_.empty()) return std::nullopt;
    auto m = std::move(in_.front());
    in_.pop_front();
    return m;
  }
  // Waits until the server closes the connection; true when it did.
  bool closed(int wait_ms = 3000) {
    pump(wait_ms, [&] {
      in_.clear();
      return closed_ || failed_;
    });
    return closed_ || failed_;
  }
  int close_code() const { return close_code_; }
  // Serves the connection for a while (reads what came, sends what waits).
  void serve(int wait_ms) {
    pump(wait_ms, [] { return false; });
  }
  std::size_t waiting() const { return in_.size(); }
  // The connection's socket (once open), and one turn of service that waits for nothing:
  // for a caller that polls many connections itself.
  int fd() const { return wsi_ ? lws_get_socket_fd(wsi_) : -1; }
  void serve_ready() {
    if (!context_) return;
    lws_sul_schedule(
        context_, 0, &wake_, [](lws_sorted_usec_list_t*) {}, 1);
    lws_service(context_, 0);
  }

 private:
  static int callback(lws* wsi, lws_callback_reasons reason, void*, void* in, std::size_t len) {
    auto* self = static_cast<WsClient*>(lws_context_user(lws_get_context(wsi)));
    return self ? self->on_event(wsi, reason, in, len) : 0;
  }
  int on_event(lws* wsi, lws_callback_reasons reason, void* in, std::size_t len) {
    switch (reason) {
      case LWS_CALLBACK_CLIENT_ESTABLISHED: {
        established_ = true;
        const int fd = lws_get_socket_fd(wsi);
        sockaddr_in a{};
        socklen_t alen = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &alen);
        self_ = Endpoint{a.sin_addr.s_addr, ntohs(a.sin_port), 1};
        if (options_.receive_buffer > 0)
          ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &options_.receive_buffer,
                       sizeof options_.receive_buffer);
        if (!out_.empty()) lws_callback_on_writable(wsi);
        return 0;
      }
      case LWS_CALLBACK_CLIENT_RECEIVE: {
        const auto* b = static_cast<const std::uint8_t*>(in);
        partial_.insert(partial_.end(), b, b + len);
        if (lws_is_final_fragment(wsi) && lws_remaining_packet_payload(wsi) == 0) {
          if (options_.on_message) {
            options_.on_message(partial_);
          } else {
            in_.push_back(std::move(partial_));
          }
          partial_.clear();
        }
        return 0;
      }
      case LWS_CALLBACK_CLIENT_WRITEABLE: {
        if (out_.empty()) return 0;
        auto& [bytes, binary] = out_.front();
        std::vector<std::uint8_t> b(LWS_PRE + bytes.size());
        std::copy(bytes.begin(), bytes.end(), b.begin() + LWS_PRE);
        lws_write(wsi, b.data() + LWS_PRE, bytes.size(),
                  binary ? LWS_WRITE_BINARY : LWS_WRITE_TEXT);
        out_.pop_front();
        if (!out_.empty()) lws_callback_on_writable(wsi);
        return 0;
      }
      case LWS_CALLBACK_WS_PEER_INITIATED_CLOSE:
        if (len >= 2) {
          const auto* b = static_cast<const std::uint8_t*>(in);
          close_code_ = (b[0] << 8) | b[1];
        }
        return 0;
      case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
        failed_ = true;
        wsi_ = nullptr;
        return 0;
      case LWS_CALLBACK_CLIENT_CLOSED:
        closed_ = true;
        wsi_ = nullptr;
        return 0;
      default:
        return 0;
    }
  }
  void pump(int wait_ms, const std::function<bool()>& done) {
    if (!context_) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while (!done() && std::chrono::steady_clock::now() < until) {
      lws_sul_schedule(
          context_, 0, &wake_, [](lws_sorted_usec_list_t*) {}, 10'000);
      lws_service(context_, 0);
    }
  }

  Options options_;
  lws_context* context_ = nullptr;
  lws* wsi_ = nullptr;
  lws_sorted_usec_list_t wake_{};
  bool established_ = false, failed_ = false, closed_ = false;
  int close_code_ = 0;
  Endpoint self_;
  std::vector<std::uint8_t> partial_;
  std::deque<std::vector<std::uint8_t>> in_;
  std::deque<std::pair<std::vector<std::uint8_t>, bool>> out_;
};

// A message of the meeting server's framing: the server port, little-endian, then the
// datagram.
inline std::vector<std::uint8_t> tagged(std::uint16_t port, std::span<const std::uint8_t> d) {
  std::vector<std::uint8_t> m{static_cast<std::uint8_t>(port),
                              static_cast<std::uint8_t>(port >> 8)};
  m.insert(m.end(), d.begin(), d.end());
  return m;
}

}  // namespace meet::test
