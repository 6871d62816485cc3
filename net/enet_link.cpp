// net: ENet under the Link interface.
#include "net/enet_link.h"

#include <enet/enet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <charconv>
#include <deque>

#include "net/message.h"

namespace net {

namespace {

// The disconnect data that tells a second guest the host is taken.
constexpr std::uint32_t busy_data = 0x56534200;
constexpr std::size_t max_peers = 2;  // the partner and one to turn away
constexpr std::size_t channels = 1;
// What a peer may make ENet hold for it: one message of the largest size, and a few of
// them waiting to be taken. Anything larger is dropped by ENet before it is put together.
constexpr std::size_t max_packet_bytes = max_message_bytes;
constexpr std::size_t max_waiting_bytes = 8 * max_message_bytes;

// ENet is started once per process and stays up until the last node is gone.
class Library {
 public:
  static void acquire() {
    if (users_++ == 0 && enet_initialize() != 0) {
      users_ = 0;
      throw NetError("the network library could not start");
    }
  }
  static void release() {
    if (--users_ == 0) enet_deinitialize();
  }

 private:
  static inline int users_ = 0;
};

void keep_alive(ENetPeer* peer) {
  enet_peer_timeout(peer, 0, transport_timeout_ms, transport_timeout_ms);
  enet_peer_ping_interval(peer, 500);
}

// Caps the resending wait of every reliable packet on its way (the fields are ENet's
// public peer state).
void cap_resends(ENetPeer* peer) {
  for (ENetList* list : {&peer->sentReliableCommands, &peer->outgoingCommands}) {
    for (ENetListIterator i = enet_list_begin(list); i != enet_list_end(list);
         i = enet_list_next(i)) {
      auto* command = reinterpret_cast<ENetOutgoingCommand*>(i);
      if (command->roundTripTimeout > static_cast<enet_uint32>(max_resend_ms))
        command->roundTripTimeout = max_resend_ms;
    }
  }
}

}  // namespace

bool split_address(const std::string& text, std::string& name, std::uint16_t& port) {
  const auto colon = text.rfind(':');
  name = text.substr(0, colon);
  port = default_port;
  if (name.empty()) return false;
  if (colon == std::string::npos) return true;
  const std::string digits = text.substr(colon + 1);
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc{} || end != digits.data() + digits.size() || value < 1 || value > 65535)
    return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}

class EnetNode::PeerLink final : public Link {
 public:
  PeerLink(EnetNode& node, ENetPeer* peer) : node_(node), peer_(peer) {
    char ip[64] = {};
    if (enet_address_get_host_ip(&peer->address, ip, sizeof ip) == 0) address_ = ip;
  }

  void send(std::span<const std::uint8_t> bytes) override {
    if (!peer_ || closed_) return;
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    if (!packet) return;
    if (enet_peer_send(peer_, 0, packet) != 0) enet_packet_destroy(packet);
  }
  void send_unordered(std::span<const std::uint8_t> bytes) override {
    if (!peer_ || closed_) return;
    ENetPacket* packet =
        enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_UNSEQUENCED);
    if (!packet) return;
    if (enet_peer_send(peer_, 0, packet) != 0) {
      enet_packet_destroy(packet);
      return;
    }
    // In a datagram of its own, so that a loss does not take it and its reliable copy
    // together.
    enet_host_flush(node_.host_);
  }
  std::optional<std::vector<std::uint8_t>> receive() override {
    if (inbox_.empty()) return std::nullopt;
    std::vector<std::uint8_t> b = std::move(inbox_.front());
    inbox_.pop_front();
    return b;
  }
  bool open() const override { return peer_ != nullptr && !closed_; }
  void close() override {
    if (!peer_ || closed_) return;
    closed_ = true;
    enet_peer_disconnect_later(peer_, 0);
    // Give the farewell its chance to leave now: the program may end right after.
    enet_host_flush(node_.host_);
  }
  void service(int wait_ms) override { node_.service(wait_ms); }
  std::uint64_t bytes_sent() const override { return node_.bytes_sent(); }
  std::string peer_address() const override { return address_; }

  ENetPeer* peer() const { return peer_; }
  void arrived(const ENetPacket& packet) {
    if (!closed_) inbox_.emplace_back(packet.data, packet.data + packet.dataLength);
  }
  void gone() { peer_ = nullptr; }

 private:
  EnetNode& node_;
  ENetPeer* peer_;
  bool closed_ = false;
  std::deque<std::vector<std::uint8_t>> inbox_;
  std::string address_;
};

EnetNode::EnetNode(ENetHost* host, std::uint16_t port, bool hosting)
    : host_(host), port_(port), hosting_(hosting) {}

std::unique_ptr<EnetNode> EnetNode::listen(std::uint16_t port) {
  Library::acquire();
  ENetAddress address{};
  address.host = ENET_HOST_ANY;
  address.port = port;
  ENetHost* host = enet_host_create(&address, max_peers, channels, 0, 0);
  if (!host) {
    Library::release();
    throw NetError("cannot listen on port " + std::to_string(port) +
                   " (is another program using it?)");
  }
  host->maximumPacketSize = max_packet_bytes;
  host->maximumWaitingData = max_waiting_bytes;
  // Port 0 asks the system for a free one; the socket knows which it got.
  ENetAddress bound{};
  if (enet_socket_get_address(host->socket, &bound) == 0) port = bound.port;
  return std::unique_ptr<EnetNode>(new EnetNode(host, port, true));
}

std::unique_ptr<EnetNode> EnetNode::connect(const std::string& name, std::uint16_t port) {
  Library::acquire();
  ENetAddress address{};
  if (enet_address_set_host(&address, name.c_str()) != 0) {
    Library::release();
    throw NetError("no such host: " + name);
  }
  address.port = port;
  ENetHost* host = enet_host_create(nullptr, 1, channels, 0, 0);
  if (!host) {
    Library::release();
    throw NetError("the network library could not open a socket");
  }
  host->maximumPacketSize = max_packet_bytes;
  host->maximumWaitingData = max_waiting_bytes;
  std::unique_ptr<EnetNode> node(new EnetNode(host, port, false));
  node->attempt_ = enet_host_connect(host, &address, channels, 0);
  if (!node->attempt_) throw NetError("the network library could not start a connection");
  return node;
}

std::unique_ptr<EnetNode> EnetNode::open_guest() {
  Library::acquire();
  ENetHost* host = enet_host_create(nullptr, 1, channels, 0, 0);
  if (!host) {
    Library::release();
    throw NetError("the network library could not open a socket");
  }
  host->maximumPacketSize = max_packet_bytes;
  host->maximumWaitingData = max_waiting_bytes;
  ENetAddress bound{};
  std::uint16_t port = 0;
  if (enet_socket_get_address(host->socket, &bound) == 0) port = bound.port;
  return std::unique_ptr<EnetNode>(new EnetNode(host, port, false));
}

void EnetNode::connect_to(std::uint32_t ip, std::uint16_t port) {
  ENetAddress address{};
  address.host = ip;
  address.port = port;
  port_ = port;
  attempt_ = enet_host_connect(host_, &address, channels, 0);
  if (!attempt_) throw NetError("the network library could not start a connection");
}

namespace {
// The nodes with a side channel, for ENet's callback, which is told only the ENet host.
std::vector<std::pair<ENetHost*, EnetNode::SideChannel*>> side_channels;

int ENET_CALLBACK intercept(ENetHost* host, ENetEvent*) {
  for (const auto& [h, side] : side_channels) {
    if (h != host) continue;
    const std::span<const std::uint8_t> d(host->receivedData, host->receivedDataLength);
    return (*side)(host->receivedAddress.host, host->receivedAddress.port, d) ? 1 : 0;
  }
  return 0;
}
}  // namespace

void EnetNode::set_side_channel(SideChannel side) {
  std::erase_if(side_channels, [this](const auto& e) { return e.first == host_; });
  side_ = std::move(side);
  if (side_) {
    side_channels.emplace_back(host_, &side_);
    host_->intercept = intercept;
  } else {
    host_->intercept = nullptr;
  }
}

void EnetNode::send_raw(std::uint32_t ip, std::uint16_t port,
                        std::span<const std::uint8_t> datagram, int ttl) {
  int was = 0;
  socklen_t len = sizeof was;
  const bool short_reach = ttl > 0 &&
                           ::getsockopt(host_->socket, IPPROTO_IP, IP_TTL, &was, &len) == 0 &&
                           ::setsockopt(host_->socket, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) == 0;
  ENetAddress address{};
  address.host = ip;
  address.port = port;
  ENetBuffer buffer{};
  buffer.data = const_cast<std::uint8_t*>(datagram.data());
  buffer.dataLength = datagram.size();
  enet_socket_send(host_->socket, &address, &buffer, 1);
  if (short_reach) ::setsockopt(host_->socket, IPPROTO_IP, IP_TTL, &was, sizeof was);
}

EnetNode::~EnetNode() {
  std::erase_if(side_channels, [this](const auto& e) { return e.first == host_; });
  // A partner still connected hears a goodbye rather than silence.
  for (auto& link : links_) {
    if (link->peer()) enet_peer_disconnect_now(link->peer(), 0);
  }
  enet_host_flush(host_);
  enet_host_destroy(host_);
  Library::release();
}

void EnetNode::handle_connect(ENetPeer* peer) {
  if (hosting_) {
    const bool busy = !links_.empty() && links_.back()->open();
    if (busy) {
      enet_peer_disconnect(peer, busy_data);
      return;
    }
  } else if (peer != attempt_) {
    return;
  }
  keep_alive(peer);
  attempt_ = nullptr;
  links_.push_back(std::make_unique<PeerLink>(*this, peer));
  peer->data = links_.back().get();
  new_partner_ = true;
}

void EnetNode::handle_disconnect(ENetPeer* peer, std::uint32_t data) {
  if (peer == attempt_) {
    attempt_ = nullptr;
    if (data == busy_data) {
      turned_away_ = true;
    } else {
      attempt_failed_ = true;
    }
    return;
  }
  // The host accepts every connection at first and turns a second guest away at once.
  if (!hosting_ && data == busy_data) turned_away_ = true;
  if (auto* link = static_cast<PeerLink*>(peer->data)) {
    link->gone();
    peer->data = nullptr;
  }
}

void EnetNode::service(int wait_ms) {
  ENetEvent event;
  int wait = wait_ms < 0 ? 0 : wait_ms;
  while (enet_host_service(host_, &event, static_cast<enet_uint32>(wait)) > 0) {
    wait = 0;
    switch (event.type) {
      case ENET_EVENT_TYPE_CONNECT:
        handle_connect(event.peer);
        break;
      case ENET_EVENT_TYPE_DISCONNECT:
        handle_disconnect(event.peer, event.data);
        break;
      case ENET_EVENT_TYPE_RECEIVE:
        if (auto* link = static_cast<PeerLink*>(event.peer->data)) link->arrived(*event.packet);
        enet_packet_destroy(event.packet);
        break;
      case ENET_EVENT_TYPE_NONE:
        break;
    }
  }
  for (auto& link : links_)
    if (link->peer()) cap_resends(link->peer());
}

Link* EnetNode::partner() {
  return links_.empty() ? nullptr : links_.back().get();
}

bool EnetNode::take_new_partner() {
  const bool n = new_partner_;
  new_partner_ = false;
  if (n) {
    // Every link before the partner's is over; a peer still saying goodbye on one is
    // left to ENet, its events unheard.
    for (std::size_t i = 0; i + 1 < links_.size(); ++i) {
      if (ENetPeer* peer = links_[i]->peer()) peer->data = nullptr;
    }
    links_.erase(links_.begin(), links_.end() - 1);
  }
  return n;
}

void EnetNode::finish(int limit_ms) {
  const auto open_peer = [this] {
    for (auto& link : links_)
      if (link->peer()) return true;
    return false;
  };
  for (int waited = 0; waited < limit_ms && open_peer(); waited += 10) service(10);
}

std::uint64_t EnetNode::bytes_sent() const {
  return host_->totalSentData;
}

EnetNode::Counters EnetNode::counters() const {
  return {host_->totalSentData, host_->totalSentPackets, host_->totalReceivedData,
          host_->totalReceivedPackets};
}

}  // namespace net
