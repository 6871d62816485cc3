// meet/websocket: the WebSocket way in, on libwebsockets' poll loop.
#include "meet/websocket/websocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libwebsockets.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

namespace meet {

namespace {

// Bounds on one turn's work, so that a flood of connects, datagrams or queued answers cannot hold
// up the other sockets and the tick. What is left over waits for a later turn.
constexpr int accepts_per_turn = 64;
constexpr int udp_batches_per_turn = 16;
constexpr int tick_every_ms = 100;
constexpr int writes_per_turn = 16;
constexpr int send_buffer_bytes = 32 * 1024;  // the system's part of what waits for a page
// Every message carries the UDP-style port in its first two bytes, ahead of the datagram.
constexpr std::size_t most_message = 2 + most_websocket_datagram;
constexpr const char* protocol_name = "vilppu-meet";
constexpr const char* watch_name = "vilppu-meet-watch";

// The port fills the low 16 bits and the address the bits above, so two different pairs never
// share a key: ip 1 with port 443 gives 65536 + 443 = 65979. The transport is not part of it, so
// send() checks that separately.
std::uint64_t key_of(const Endpoint& e) {
  return (static_cast<std::uint64_t>(e.ip) << 16) | e.port;
}

// The context's user pointer is the WebSocketSide itself, set as info.user in the constructor.
WebSocketSide* side_of(lws* wsi) {
  return static_cast<WebSocketSide*>(lws_context_user(lws_get_context(wsi)));
}

int page_callback(lws* wsi, lws_callback_reasons reason, void*, void* in, std::size_t len) {
  return side_of(wsi)->on_event(wsi, reason, in, len);
}

// Serves the descriptors adopted by watch(). The Watch travels as the connection's opaque pointer
// and may be null, or may have lost its function through unwatch(), so both are tested before the
// call.
int watch_callback(lws* wsi, lws_callback_reasons reason, void*, void*, std::size_t) {
  auto* w = static_cast<WebSocketSide::Watch*>(lws_get_opaque_user_data(wsi));
  switch (reason) {
    case LWS_CALLBACK_RAW_RX_FILE:
      if (w && w->readable) w->readable();
      return 0;
    case LWS_CALLBACK_RAW_CLOSE_FILE:
      // Cleared before watch_closed is told, so that no later event on this connection can reach
      // the Watch through it.
      lws_set_opaque_user_data(wsi, nullptr);
      if (w) side_of(wsi)->watch_closed(w);
      return 0;
    case LWS_CALLBACK_ESTABLISHED:
      // A page that asked for this protocol by its name: no way in.
      return -1;
    default:
      return 0;
  }
}

// The page protocol stands first because libwebsockets gives a client that names no protocol the
// first entry. The per-session size is 0: the state is kept in by_socket_ instead. The null entry
// ends the table.
const lws_protocols protocols[] = {
    {protocol_name, page_callback, 0, most_message, 0, nullptr, 0},
    {watch_name, watch_callback, 0, 0, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

// libwebsockets' own errors, a few at most between two summaries.
WebSocketSide::Log* library_log = nullptr;
// Lines the library may still log. Each one logged takes one off, and tick() sets it back to 10
// with every summary interval.
int library_lines_left = 10;
void library_line(int, const char* line) {
  if (!library_log || library_lines_left <= 0) return;
  --library_lines_left;
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  (*library_log)("websocket library: " + text);
}

// Does nothing by design. Only the timer's expiry matters, since it gets lws_service out of its
// wait.
void wake(lws_sorted_usec_list_t*) {}

// Opens the file to find out whether it can be read. On failure fopen's errno is left for the
// caller's message.
bool readable_file(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

}  // namespace

// The timer entry is linked into the library's list while it is scheduled, so it has to stay at
// one address.
struct WebSocketSide::Wake {
  lws_sorted_usec_list_t sul{};
};

WebSocketSide::WebSocketSide(std::uint16_t tcp_port, const TlsFiles& tls, WebSocketLimits limits,
                             Log log)
    : limits_(limits),
      log_(std::move(log)),
      tls_(!tls.certificate.empty()),
      wake_(std::make_unique<Wake>()) {
  // Both names given or both empty. Past this check tls_ speaks for the key as well as for the
  // certificate.
  if (tls.certificate.empty() != tls.key.empty())
    throw TlsError("wss:// needs both a certificate and its key");
  for (const std::string* f : {&tls.certificate, &tls.key}) {
    if (tls_ && !readable_file(*f))
      throw TlsError("cannot read " + *f + ": " + std::strerror(errno));
  }
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0)
    throw SocketError(std::string("cannot open a TCP socket: ") + std::strerror(errno));
  const int yes = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(tcp_port);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listen_fd_, 128) != 0) {
    // Saved before close(), which may change errno.
    const int e = errno;
    ::close(listen_fd_);
    throw SocketError("cannot listen on TCP port " + std::to_string(tcp_port) + ": " +
                      std::strerror(e));
  }
  // Reads the port back, since tcp_port 0 lets the system choose one.
  socklen_t alen = sizeof a;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &alen);
  tcp_port_ = ntohs(a.sin_port);

  // Set before the context is created, so that the library's complaints about a certificate, for
  // one, reach the log. The pointer is global to the process: the side created last receives the
  // lines.
  library_log = &log_;
  lws_set_log_level(LLL_ERR, library_line);
  lws_context_creation_info info{};
  info.port = CONTEXT_PORT_NO_LISTEN_SERVER;  // the sockets are accepted here and adopted
  info.protocols = protocols;
  // With -1 the library leaves the process's group and user as they are.
  info.gid = -1;
  info.uid = -1;
  info.user = this;
  info.server_string = "vilppu-meet";
  // Ends connections that do not finish their handshake in time. They already count towards
  // max_connections and their address's share, though they are not established.
  info.timeout_secs = static_cast<unsigned>(limits_.handshake_seconds);
  info.timeout_secs_ah_idle = static_cast<unsigned>(limits_.handshake_seconds);
  // A page's connection is one endpoint: never several WebSocket streams in one TCP
  // connection, as HTTP/2 would carry them.
  info.alpn = "http/1.1";
  info.options = LWS_SERVER_OPTION_DISABLE_IPV6;
  if (tls_) {
    info.options |= LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
    info.ssl_cert_filepath = tls.certificate.c_str();
    info.ssl_private_key_filepath = tls.key.c_str();
  }
  context_ = lws_create_context(&info);
  // The destructor does not run when a constructor throws, so the listening socket is closed by
  // hand here.
  if (!context_) {
    ::close(listen_fd_);
    if (tls_)
      throw TlsError("cannot use the certificate " + tls.certificate + " with the key " + tls.key);
    throw SocketError("cannot start the WebSocket side");
  }
  // The library gives the name "default" to the virtual host it makes along with the context.
  // Every descriptor adopted later is attached to it.
  vhost_ = lws_get_vhost_by_name(context_, "default");
  if (!vhost_) {
    lws_context_destroy(context_);
    ::close(listen_fd_);
    throw SocketError("cannot start the WebSocket side");
  }
  // The listening socket is watched like a UDP socket, so accepting happens inside service() on
  // the same loop as everything else.
  watch(listen_fd_, [this] { accept_all(); });
}

WebSocketSide::~WebSocketSide() {
  // Must precede the destroy call, which ends the remaining connections and so brings forget() for
  // each. With this set, forget() still keeps its tables right but logs nothing.
  stopping_ = true;
  lws_context_destroy(context_);
  // Cleared only after the context is gone, so errors during its end are still logged, and only if
  // no other side has put its own log there since.
  if (library_log == &log_) library_log = nullptr;
  ::close(listen_fd_);
}

// Calls `readable` from service() whenever fd has something to read. The caller keeps ownership of
// fd. The handle returned is for unwatch().
WebSocketSide::Watch* WebSocketSide::watch(int fd, std::function<void()> readable) {
  // libwebsockets closes what it adopted: it gets a copy of the descriptor.
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) throw SocketError(std::string("cannot watch a socket: ") + std::strerror(errno));
  auto w = std::make_unique<Watch>();
  w->readable = std::move(readable);
  lws_adopt_desc_t d{};
  d.vh = vhost_;
  d.type = LWS_ADOPT_RAW_FILE_DESC;
  d.fd.filefd = copy;
  d.vh_prot_name = watch_name;
  d.opaque = w.get();
  w->wsi = lws_adopt_descriptor_vhost_via_info(&d);
  if (!w->wsi) throw SocketError("cannot watch a socket");
  Watch* const handle = w.get();
  watches_.emplace(handle, std::move(w));
  return handle;
}

// May be called twice with one handle. The table is asked first, so a handle already forgotten is
// not dereferenced, and an empty function shows that the closing is under way.
void WebSocketSide::unwatch(Watch* w) {
  if (!watches_.contains(w) || !w->readable) return;
  // Nothing more is read through it; the library closes its copy of the descriptor (and
  // then forgets the watch) in its next turn.
  w->readable = nullptr;
  lws_set_timeout(w->wsi, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_ASYNC);
}

// Runs one turn of the loop, which lasts at most about wait_ms if nothing happens. The timer
// counts in microseconds, so 100 becomes 100000. Scheduling the same entry again moves it, so
// turns do not pile up timers.
void WebSocketSide::service(int wait_ms) {
  lws_sul_schedule(context_, 0, &wake_->sul, wake, static_cast<lws_usec_t>(wait_ms) * 1000);
  lws_service(context_, 0);
}

void WebSocketSide::accept_all() {
  for (int i = 0; i < accepts_per_turn; ++i) {
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const int fd = ::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&from), &len,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    // Usually the queue is empty. Any other failure also ends this turn, and the watch calls again
    // while connections are waiting.
    if (fd < 0) return;
    const Endpoint e{from.sin_addr.s_addr, ntohs(from.sin_port), websocket_transport};
    // The three refusals run from the whole server down to the address's rate. may_connect comes
    // last because it spends a token, which a connection refused for another reason should not
    // cost.
    if (by_socket_.size() >= limits_.max_connections) {
      ::close(fd);
      ++counters_.refused_full;
      ++refused_full_of_late_;
      continue;
    }
    if (per_address_[e.ip] >= limits_.connections_per_address) {
      ::close(fd);
      ++counters_.refused_per_address;
      ++refused_address_of_late_;
      continue;
    }
    if (!may_connect(e.ip, steady_ms())) {
      ::close(fd);
      ++counters_.refused_rate;
      ++refused_rate_of_late_;
      continue;
    }
    // Game datagrams are small and urgent, so they are not held back to be joined with later ones.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &send_buffer_bytes, sizeof send_buffer_bytes);
    lws_adopt_desc_t d{};
    d.vh = vhost_;
    d.type = static_cast<lws_adoption_type>(LWS_ADOPT_SOCKET | LWS_ADOPT_HTTP |
                                            (tls_ ? LWS_ADOPT_ALLOW_SSL : 0));
    d.fd.sockfd = fd;
    d.vh_prot_name = protocol_name;
    lws* wsi = lws_adopt_descriptor_vhost_via_info(&d);
    if (!wsi) continue;  // closed by the library
    ++counters_.accepted;
    // Made only after adoption, so on_event may meet a socket with no entry yet and lets it pass.
    // The address's count goes up here and down again in forget(), once each.
    Connection& c = by_socket_[wsi];
    c.wsi = wsi;
    c.endpoint = e;
    ++per_address_[e.ip];
  }
}

// A token bucket for each address: a connect costs one token, and time refills them up to
// connect_burst. With a burst of 5 and 2 a second, an empty bucket holds 3 after 1500 ms.
bool WebSocketSide::may_connect(std::uint32_t ip, std::int64_t now_ms) {
  auto it = connects_.find(ip);
  if (it == connects_.end()) {
    // A new address when the table is full waits until the tick lets some go.
    if (connects_.size() >= limits_.tracked_addresses) return false;
    it = connects_.emplace(ip, Connects{limits_.connect_burst, now_ms}).first;
  }
  Connects& c = it->second;
  c.tokens = std::min(limits_.connect_burst, c.tokens + static_cast<double>(now_ms - c.at_ms) *
                                                            limits_.connects_per_second / 1000.0);
  // Stored even if the connect is then refused. The fraction earned so far is already in c.tokens,
  // so quick retries neither lose it nor count it twice.
  c.at_ms = now_ms;
  if (c.tokens < 1) return false;
  c.tokens -= 1;
  return true;
}

// The page protocol's events. Returning -1 tells the library to end the connection, and 0 to carry
// on. The destroy event and plain HTTP are dealt with first, as neither needs an entry in
// by_socket_.
int WebSocketSide::on_event(lws* wsi, int reason, void* in, std::size_t len) {
  switch (reason) {
    case LWS_CALLBACK_WSI_DESTROY:
      forget(wsi);
      return 0;
    case LWS_CALLBACK_HTTP:
      // A plain request (a browser opened the address): one line, and the end.
      lws_return_http_status(wsi, 426, "vilppu-meet: the game's page connects here by WebSocket");
      return -1;
    default:
      break;
  }
  const auto it = by_socket_.find(wsi);
  if (it == by_socket_.end()) return 0;
  Connection& c = it->second;
  switch (reason) {
    case LWS_CALLBACK_ESTABLISHED: {
      const std::int64_t now = steady_ms();
      c.established = true;
      c.last_in_ms = now;
      c.tokens = limits_.burst_bytes;
      c.tokens_ms = now;
      // Points into by_socket_, so an entry there must keep its address until forget() removes
      // both. From here on send() can find the connection.
      by_endpoint_[key_of(c.endpoint)] = &c;
      ++established_;
      log_("websocket " + to_string(c.endpoint) + " connected (" + std::to_string(established_) +
           " connections)");
      return 0;
    }
    case LWS_CALLBACK_RECEIVE: {
      if (!c.established || c.closing) return -1;
      const auto close_here = [&](Why why, lws_close_status status, const char* text) {
        // close() records the reason and the counter, and the -1 below lets the library send the
        // close frame with this status and text.
        close(c, why);
        lws_close_reason(wsi, status, reinterpret_cast<unsigned char*>(const_cast<char*>(text)),
                         std::strlen(text));
        return -1;
      };
      if (!lws_frame_is_binary(wsi))
        return close_here(Why::text, LWS_CLOSE_STATUS_UNACCEPTABLE_OPCODE, "binary only");
      if (!c.in_message) {
        c.message.clear();
        c.in_message = true;
      }
      // Checked before the bytes are added, so the collected message cannot grow past
      // most_message, however many fragments a page sends.
      if (c.message.size() + len > most_message)
        return close_here(Why::long_message, LWS_CLOSE_STATUS_MESSAGE_TOO_LARGE, "too long");
      const auto* bytes = static_cast<const std::uint8_t*>(in);
      c.message.insert(c.message.end(), bytes, bytes + len);
      // The library hands over a message in pieces. It is whole only when the last fragment has
      // come and none of that frame's payload is outstanding.
      if (!lws_is_final_fragment(wsi) || lws_remaining_packet_payload(wsi) > 0) return 0;
      c.in_message = false;
      if (c.message.size() < 2)
        return close_here(Why::short_message, LWS_CLOSE_STATUS_POLICY_VIOLATION, "too short");
      // The low byte comes first: 0x39 0x30 is 0x3039, port 12345. A message of just these two
      // bytes is allowed and passes on an empty datagram.
      const auto port = static_cast<std::uint16_t>(c.message[0] | (c.message[1] << 8));
      if (!server_ || !server_->has_port(port))
        return close_here(Why::unknown_port, LWS_CLOSE_STATUS_POLICY_VIOLATION, "no such port");
      on_message(c, port, steady_ms());
      return 0;
    }
    case LWS_CALLBACK_SERVER_WRITEABLE:
      if (c.closing) return -1;
      return write_queue(c);
    default:
      return 0;
  }
}

// Charges the whole message, port included, to the connection's byte bucket, then delivers it even
// if that overdraws the bucket. With 200 tokens, a message of 1200 bytes leaves -1000 and pauses
// reading. At 1000 bytes a second, tick() resumes it about a second later.
void WebSocketSide::on_message(Connection& c, std::uint16_t port, std::int64_t now_ms) {
  ++counters_.messages_in;
  c.bytes_in += c.message.size();
  c.last_in_ms = now_ms;
  c.tokens = std::min(limits_.burst_bytes, c.tokens + static_cast<double>(now_ms - c.tokens_ms) *
                                                          limits_.bytes_per_second / 1000.0);
  c.tokens_ms = now_ms;
  c.tokens -= static_cast<double>(c.message.size());
  if (c.tokens < 0 && !c.paused) {
    // Over its rate: the page's next bytes wait in its own TCP buffers until it is due.
    c.paused = true;
    lws_rx_flow_control(c.wsi, 0);
  }
  // The server may answer through send() within this call, and that may call close() on this same
  // connection. close() only marks it, so c stays valid.
  server_->receive(c.endpoint, port, {c.message.data() + 2, c.message.size() - 2}, now_ms);
}

// Queues the datagram, and write_queue sends it when the library reports the socket writable. One
// that is too long, or for a connection unknown or closing, is counted as dropped.
void WebSocketSide::send(std::uint16_t from_port, const Endpoint& to,
                         std::span<const std::uint8_t> d) {
  const auto it = by_endpoint_.find(key_of(to));
  if (to.transport != websocket_transport || it == by_endpoint_.end() || it->second->closing ||
      d.size() > most_websocket_datagram) {
    ++counters_.dropped_out;
    return;
  }
  Connection& c = *it->second;
  const std::size_t size = 2 + d.size();
  // A page that does not keep up is closed instead of losing single datagrams, which bounds the
  // memory it can hold. The datagram that would go over the limit is not queued.
  if (c.queued_bytes + size > limits_.most_queued_bytes) {
    close(c, Why::slow_reader);
    return;
  }
  // lws_write puts the frame header in front of the payload, in the LWS_PRE bytes that must be
  // left free there. Allocating them now saves a copy later.
  std::vector<std::uint8_t> m(LWS_PRE + size);
  m[LWS_PRE] = static_cast<std::uint8_t>(from_port);
  m[LWS_PRE + 1] = static_cast<std::uint8_t>(from_port >> 8);
  std::copy(d.begin(), d.end(), m.begin() + LWS_PRE + 2);
  c.queue.push_back(std::move(m));
  c.queued_bytes += size;
  lws_callback_on_writable(c.wsi);
}

int WebSocketSide::write_queue(Connection& c) {
  for (int i = 0; i < writes_per_turn && !c.queue.empty(); ++i) {
    // The first write needs no check, as the library has just called the socket writable. Later
    // ones stop once the pipe is full, and the rest stays in the queue in order.
    if (i > 0 && lws_send_pipe_choked(c.wsi)) break;
    std::vector<std::uint8_t>& m = c.queue.front();
    const std::size_t size = m.size() - LWS_PRE;
    if (lws_write(c.wsi, m.data() + LWS_PRE, size, LWS_WRITE_BINARY) < static_cast<int>(size))
      return -1;
    c.bytes_out += size;
    c.queued_bytes -= size;
    ++counters_.messages_out;
    // Last, because m refers to this element.
    c.queue.pop_front();
  }
  // A writable event is given once per request, so without this the remaining messages would wait
  // for the next send().
  if (!c.queue.empty()) lws_callback_on_writable(c.wsi);
  return 0;
}

// Only the first reason counts: a second call changes neither `why` nor a counter. The entry stays
// in by_socket_ until the library destroys the socket and forget() runs, so callers may go on
// using c or looping over the table.
void WebSocketSide::close(Connection& c, Why why) {
  if (c.closing) return;
  c.closing = true;
  c.why = why;
  switch (why) {
    case Why::text:
    case Why::short_message:
    case Why::long_message:
    case Why::unknown_port:
      ++counters_.closed_broken;
      break;
    case Why::slow_reader:
      ++counters_.closed_slow;
      break;
    case Why::idle:
      ++counters_.closed_idle;
      break;
    case Why::page:
      break;
  }
  // Not at once: this may come in another connection's turn. The loop ends it next.
  lws_set_timeout(c.wsi, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_ASYNC);
}

void WebSocketSide::forget(lws* wsi) {
  const auto it = by_socket_.find(wsi);
  if (it == by_socket_.end()) return;
  Connection& c = it->second;
  // A connection that never finished its handshake has no entry in by_endpoint_ and was not
  // counted in established_, so it leaves without a log line.
  if (c.established) {
    by_endpoint_.erase(key_of(c.endpoint));
    --established_;
    if (!stopping_) {
      const char* why = "by the page";
      switch (c.why) {
        case Why::page:
          break;
        case Why::text:
          why = "a text message";
          break;
        case Why::short_message:
          why = "a message shorter than its port";
          break;
        case Why::long_message:
          why = "a message over 1400 bytes";
          break;
        case Why::unknown_port:
          why = "a message to no port of the server";
          break;
        case Why::slow_reader:
          why = "too slow a reader";
          break;
        case Why::idle:
          why = "silent too long";
          break;
      }
      log_("websocket " + to_string(c.endpoint) + " closed (" + why + "; " +
           std::to_string(c.bytes_in) + " bytes in, " + std::to_string(c.bytes_out) + " out; " +
           std::to_string(established_) + " connections)");
    }
  }
  // The count falls for every adopted socket, established or not, to match accept_all. An address
  // with none left is removed from the table.
  if (const auto a = per_address_.find(c.endpoint.ip); a != per_address_.end() && --a->second == 0)
    per_address_.erase(a);
  // Comes last, since c lives in this entry.
  by_socket_.erase(it);
}

void WebSocketSide::tick(std::int64_t now_ms) {
  for (auto& [wsi, c] : by_socket_) {
    if (!c.established || c.closing) continue;
    if (now_ms - c.last_in_ms >= limits_.idle_ms) {
      close(c, Why::idle);
      continue;
    }
    // Works out what the bucket would hold now without storing it. on_message does the real refill
    // from tokens_ms, so the same time is not credited twice.
    if (c.paused &&
        c.tokens + static_cast<double>(now_ms - c.tokens_ms) * limits_.bytes_per_second / 1000.0 >=
            0) {
      c.paused = false;
      lws_rx_flow_control(c.wsi, 1);
    }
  }
  // An address whose connects are full again says nothing a fresh entry would not.
  const double full_after_ms = 1000.0 * limits_.connect_burst / limits_.connects_per_second;
  std::erase_if(connects_, [&](const auto& c) {
    return static_cast<double>(now_ms - c.second.at_ms) >= full_after_ms;
  });
  if (now_ms - last_summary_ms_ >= limits_.summary_ms) {
    last_summary_ms_ = now_ms;
    library_lines_left = 10;
    if (refused_full_of_late_ > 0 || refused_address_of_late_ > 0 || refused_rate_of_late_ > 0) {
      log_("in the last " + std::to_string(limits_.summary_ms / 1000) + " s: " +
           std::to_string(refused_full_of_late_) + " websocket connections refused (full), " +
           std::to_string(refused_address_of_late_) + " (too many from one address), " +
           std::to_string(refused_rate_of_late_) + " (too fast from one address)");
      // Only these counts start again with each summary. The totals in counters_ run on.
      refused_full_of_late_ = refused_address_of_late_ = refused_rate_of_late_ = 0;
    }
  }
}

void run(Server& server, UdpWays& udp, WebSocketSide& pages, const std::atomic<bool>& stop) {
  pages.attach(server);
  // Every UDP socket of the server watched by the one loop: the main port's, and each
  // relayed pair's from its opening to its closing. A socket closed in a turn lives until
  // the next turn's sockets(), and its watch is let go then, before anything reads again.
  std::map<std::uint16_t, WebSocketSide::Watch*> watched;
  std::int64_t last_tick = steady_ms();
  while (!stop.load()) {
    // Destroys the sockets closed in the last turn, whose watches still hold pointers to them.
    // Nothing may call service() between this line and the unwatch loop below.
    const auto sockets = udp.sockets();
    std::map<std::uint16_t, UdpSocket*> now_open;
    for (const auto& [fd, socket] : sockets) now_open.emplace(socket->port(), socket);
    for (auto it = watched.begin(); it != watched.end();) {
      // The port alone identifies a socket here. A closed one keeps its port bound until sockets()
      // is called, so another cannot have taken the same number within the turn.
      if (now_open.contains(it->first)) {
        ++it;
        continue;
      }
      pages.unwatch(it->second);
      it = watched.erase(it);
    }
    for (const auto& [port, socket] : now_open) {
      if (watched.contains(port)) continue;
      // Captures the pointer by value, as now_open is gone after this turn while the watch lives
      // on. watch() copies the descriptor, so the UdpSocket still closes its own.
      watched[port] = pages.watch(socket->fd(), [&server, socket = socket] {
        const std::int64_t now = steady_ms();
        for (int i = 0; i < udp_batches_per_turn && socket->receive_into(server, now); ++i) {
        }
      });
    }
    pages.service(tick_every_ms);
    const std::int64_t now = steady_ms();
    // service() may return early on traffic, so the time is checked here instead of ticking on
    // every turn. The server ticks first, and answers it queues then go out in the next turn.
    if (now - last_tick >= tick_every_ms) {
      server.tick(now);
      pages.tick(now);
      last_tick = now;
    }
  }
}

}  // namespace meet
