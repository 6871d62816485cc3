// platform/web: ENet's sockets, clock and addresses for the page. A socket's datagrams go
// to the page, which carries them over its WebSocket to the meeting server, and the
// page's messages come in as datagrams from the server (platform/web/web_net.h). A wait
// for a datagram sleeps on the word the page bumps after every message and every input
// event, so it ends as soon as one comes.
#include <arpa/inet.h>
#include <emscripten.h>
#include <enet/enet.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/web/web_net.h"

// The worker's side of the page's ring and of its WebSocket; see worker.js.
EM_JS(int, web_net_take, (void* out, int capacity),
      { return Module.vilppuTakeNet(out, capacity); });
EM_JS(void, web_net_send, (int port, const void* data, int length),
      { Module.vilppuSendNet(port, data, length); });
EM_JS(void, web_net_wait, (double ms), { Module.vilppuNetWait(ms); });
EM_JS(int, web_net_capacity, (), { return Module.vilppuNetCapacity(); });
EM_JS(void, web_net_listen, (int on), { Module.vilppuNetListen(on); });
EM_JS(unsigned, web_random, (), {
  var b = new Uint32Array(1);
  crypto.getRandomValues(b);
  return b[0];
});

namespace {

struct Sockets {
  dos::web::Inbox inbox;
  std::vector<std::uint8_t> run;  // the ring's new bytes, as taken
  std::vector<ENetSocket> open;   // the newest one gets what comes
  ENetSocket next = 1;
  double time_base_ms = 0;

  void pull() {
    if (run.empty()) run.resize(static_cast<std::size_t>(web_net_capacity()));
    const int n = web_net_take(run.data(), static_cast<int>(run.size()));
    if (n > 0) inbox.take(std::span<const std::uint8_t>(run.data(), static_cast<std::size_t>(n)));
  }
  bool newest(ENetSocket s) const { return !open.empty() && open.back() == s; }
};

Sockets& sockets() {
  static Sockets s;
  return s;
}

}  // namespace

extern "C" {

int enet_initialize(void) {
  return 0;
}

void enet_deinitialize(void) {}

enet_uint32 enet_host_random_seed(void) {
  return web_random();
}

enet_uint32 enet_time_get(void) {
  return static_cast<enet_uint32>(emscripten_get_now() - sockets().time_base_ms);
}

void enet_time_set(enet_uint32 new_time_base) {
  sockets().time_base_ms = emscripten_get_now() - new_time_base;
}

// A page resolves no names: an address is only ever one written as digits.
int enet_address_set_host_ip(ENetAddress* address, const char* name) {
  in_addr a{};
  if (inet_pton(AF_INET, name, &a) != 1) return -1;
  address->host = a.s_addr;
  return 0;
}

int enet_address_set_host(ENetAddress* address, const char* name) {
  return enet_address_set_host_ip(address, name);
}

int enet_address_get_host_ip(const ENetAddress* address, char* name, size_t nameLength) {
  in_addr a{};
  a.s_addr = address->host;
  return inet_ntop(AF_INET, &a, name, static_cast<socklen_t>(nameLength)) ? 0 : -1;
}

int enet_address_get_host(const ENetAddress* address, char* name, size_t nameLength) {
  return enet_address_get_host_ip(address, name, nameLength);
}

ENetSocket enet_socket_create(ENetSocketType type) {
  if (type != ENET_SOCKET_TYPE_DATAGRAM) return ENET_SOCKET_NULL;
  Sockets& s = sockets();
  const ENetSocket socket = s.next++;
  // What came for an earlier socket is not this one's.
  s.pull();
  while (s.inbox.pop()) {
  }
  s.open.push_back(socket);
  web_net_listen(1);
  return socket;
}

int enet_socket_bind(ENetSocket, const ENetAddress*) {
  return 0;
}

// A page's socket has no address anyone could reach it at: it tells 0.0.0.0:0.
int enet_socket_get_address(ENetSocket socket, ENetAddress* address) {
  const std::vector<ENetSocket>& open = sockets().open;
  if (std::find(open.begin(), open.end(), socket) == open.end()) return -1;
  address->host = ENET_HOST_ANY;
  address->port = 0;
  return 0;
}

int enet_socket_listen(ENetSocket, int) {
  return -1;
}

ENetSocket enet_socket_accept(ENetSocket, ENetAddress*) {
  return ENET_SOCKET_NULL;
}

int enet_socket_connect(ENetSocket, const ENetAddress*) {
  return -1;
}

int enet_socket_set_option(ENetSocket, ENetSocketOption, int) {
  return 0;
}

int enet_socket_get_option(ENetSocket, ENetSocketOption, int* value) {
  *value = 0;
  return 0;
}

int enet_socket_shutdown(ENetSocket, ENetSocketShutdown) {
  return 0;
}

void enet_socket_destroy(ENetSocket socket) {
  Sockets& s = sockets();
  std::erase(s.open, socket);
  if (s.open.empty()) web_net_listen(0);
}

int enet_socket_send(ENetSocket, const ENetAddress* address, const ENetBuffer* buffers,
                     size_t bufferCount) {
  std::vector<std::uint8_t> datagram;
  for (size_t i = 0; i < bufferCount; ++i) {
    const auto* data = static_cast<const std::uint8_t*>(buffers[i].data);
    datagram.insert(datagram.end(), data, data + buffers[i].dataLength);
  }
  // Anywhere but the meeting server the datagram is lost, as on a network that does not
  // reach there.
  if (const auto port = dos::web::page_port(address->host, address->port, datagram.size()))
    web_net_send(*port, datagram.data(), static_cast<int>(datagram.size()));
  return static_cast<int>(datagram.size());
}

int enet_socket_receive(ENetSocket socket, ENetAddress* address, ENetBuffer* buffers,
                        size_t bufferCount) {
  Sockets& s = sockets();
  if (!s.newest(socket)) return 0;
  if (s.inbox.empty()) s.pull();
  while (auto d = s.inbox.pop()) {
    size_t room = 0;
    for (size_t i = 0; i < bufferCount; ++i) room += buffers[i].dataLength;
    if (d->bytes.size() > room) continue;  // cut short it would be garbage: lost instead
    size_t at = 0;
    for (size_t i = 0; i < bufferCount && at < d->bytes.size(); ++i) {
      const size_t n = std::min(buffers[i].dataLength, d->bytes.size() - at);
      std::memcpy(buffers[i].data, d->bytes.data() + at, n);
      at += n;
    }
    if (address) {
      address->host = dos::web::meeting_server_ip;
      address->port = d->port;
    }
    return static_cast<int>(d->bytes.size());
  }
  return 0;
}

int enet_socketset_select(ENetSocket, ENetSocketSet*, ENetSocketSet*, enet_uint32) {
  return -1;
}

int enet_socket_wait(ENetSocket socket, enet_uint32* condition, enet_uint32 timeout) {
  Sockets& s = sockets();
  const bool receive = (*condition & ENET_SOCKET_WAIT_RECEIVE) != 0 && s.newest(socket);
  // The page takes every datagram at once.
  if (*condition & ENET_SOCKET_WAIT_SEND) {
    *condition = ENET_SOCKET_WAIT_SEND;
    return 0;
  }
  if (receive && s.inbox.empty()) s.pull();
  if (!receive || s.inbox.empty()) {
    // Whatever the page hands in ends the wait; input, too, which the program may want
    // to look at before the wait's end.
    web_net_wait(static_cast<double>(timeout));
    if (receive) s.pull();
  }
  *condition = receive && !s.inbox.empty() ? ENET_SOCKET_WAIT_RECEIVE : ENET_SOCKET_WAIT_NONE;
  return 0;
}

}  // extern "C"
