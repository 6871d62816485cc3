// net: ENet under the Link interface.
#include "net/enet_link.h"

#include <enet/enet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <deque>
#include <utility>

#include "net/message.h"

namespace net {

namespace {

// The disconnect data that tells a second guest the host is taken.
constexpr std::uint32_t busy_data = 0x56534200;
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

// What every node lets a peer make ENet hold.
void keep_limits(ENetHost* host) {
  host->maximumPacketSize = max_packet_bytes;
  host->maximumWaitingData = max_waiting_bytes;
}

std::int64_t steady_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool handshaking(int state) {
  return state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT ||
         state == ENET_PEER_STATE_CONNECTION_PENDING ||
         state == ENET_PEER_STATE_CONNECTION_SUCCEEDED;
}

bool leaving(int state) {
  return state == ENET_PEER_STATE_DISCONNECT_LATER || state == ENET_PEER_STATE_DISCONNECTING ||
         state == ENET_PEER_STATE_ACKNOWLEDGING_DISCONNECT;
}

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

bool ipv6_address(const std::string& text) {
  return (!text.empty() && text.front() == '[') || std::count(text.begin(), text.end(), ':') > 1;
}

class EnetNode::PeerLink final : public Link {
 public:
  PeerLink(EnetNode& node, ENetPeer* peer) : node_(node), peer_(peer), connected_ms_(steady_ms()) {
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
  std::size_t queued_bytes() const override {
    if (!peer_) return 0;
    std::size_t n = peer_->reliableDataInTransit;
    for (ENetListIterator i = enet_list_begin(&peer_->outgoingCommands);
         i != enet_list_end(&peer_->outgoingCommands); i = enet_list_next(i)) {
      const auto* command = reinterpret_cast<const ENetOutgoingCommand*>(i);
      if (command->packet) n += command->fragmentLength;
    }
    return n;
  }

  ENetPeer* peer() const { return peer_; }
  // A watcher's: taken, as the partner's is, and never the one that makes room.
  bool kept = false;
  void arrived(const ENetPacket& packet) {
    heard_ = true;
    if (!closed_) inbox_.emplace_back(packet.data, packet.data + packet.dataLength);
  }
  bool heard() const { return heard_; }
  std::int64_t connected_ms() const { return connected_ms_; }
  void gone() { peer_ = nullptr; }

 private:
  EnetNode& node_;
  ENetPeer* peer_;
  std::int64_t connected_ms_;
  bool heard_ = false;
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
  ENetHost* host = enet_host_create(&address, host_peers, channels, 0, 0);
  if (!host) {
    Library::release();
    throw NetError("cannot listen on port " + std::to_string(port) +
                   " (is another program using it?)");
  }
  keep_limits(host);
  // Port 0 asks the system for a free one; the socket knows which it got.
  ENetAddress bound{};
  if (enet_socket_get_address(host->socket, &bound) == 0) port = bound.port;
  std::unique_ptr<EnetNode> node(new EnetNode(host, port, true));
  node->since_ms_.assign(host->peerCount, 0);
  node->state_.assign(host->peerCount, ENET_PEER_STATE_DISCONNECTED);
  return node;
}

std::unique_ptr<EnetNode> EnetNode::open_guest() {
  Library::acquire();
  ENetHost* host = enet_host_create(nullptr, 1, channels, 0, 0);
  if (!host) {
    Library::release();
    throw NetError("the network library could not open a socket");
  }
  keep_limits(host);
  ENetAddress bound{};
  std::uint16_t port = 0;
  if (enet_socket_get_address(host->socket, &bound) == 0) port = bound.port;
  return std::unique_ptr<EnetNode>(new EnetNode(host, port, false));
}

std::unique_ptr<EnetNode> EnetNode::connect(const std::string& name, std::uint16_t port) {
  // The socket first: the library is up for the name's lookup, and the node closes it
  // again when the name is not found.
  std::unique_ptr<EnetNode> node = open_guest();
  ENetAddress address{};
  if (enet_address_set_host(&address, name.c_str()) != 0) throw NetError("no such host: " + name);
  node->connect_to(address.host, port);
  return node;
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
    if (partner_ && partner_->open() && !room_) {
      enet_peer_disconnect(peer, busy_data);
      return;
    }
    // Too many waiting to greet, from this address or from all: the one that has said
    // nothing for longest goes (of those that said nothing, else of all), so that a new
    // guest always gets its chance to greet.
    char ip[64] = {};
    const std::string address =
        enet_address_get_host_ip(&peer->address, ip, sizeof ip) == 0 ? ip : "";
    for (const bool same_address : {true, false}) {
      std::vector<PeerLink*> waiting;
      for (auto& link : links_)
        if (link->peer() && link.get() != partner_ && !link->kept &&
            (!same_address || link->peer_address() == address))
          waiting.push_back(link.get());
      if (waiting.size() < (same_address ? peers_per_address : max_waiting_links)) continue;
      const auto quietest = std::min_element(waiting.begin(), waiting.end(), [](auto* a, auto* b) {
        return std::pair(a->heard(), a->connected_ms()) < std::pair(b->heard(), b->connected_ms());
      });
      drop((*quietest)->peer());
    }
  } else if (peer != attempt_) {
    return;
  }
  keep_alive(peer);
  attempt_ = nullptr;
  links_.push_back(std::make_unique<PeerLink>(*this, peer));
  peer->data = links_.back().get();
  if (hosting_) arrivals_.push_back(links_.back().get());
}

void EnetNode::drop(ENetPeer* peer) {
  if (auto* link = static_cast<PeerLink*>(peer->data)) link->gone();
  peer->data = nullptr;
  enet_peer_reset(peer);
  const auto i = static_cast<std::size_t>(peer - host_->peers);
  if (i < state_.size()) state_[i] = ENET_PEER_STATE_DISCONNECTED;
}

void EnetNode::sweep() {
  const std::int64_t now = steady_ms();
  std::size_t free = 0;
  std::vector<std::pair<std::int64_t, ENetPeer*>> unfinished;
  for (std::size_t i = 0; i < host_->peerCount; ++i) {
    ENetPeer* peer = &host_->peers[i];
    const int state = peer->state;
    if (state != state_[i]) {
      state_[i] = state;
      since_ms_[i] = now;
    }
    const std::int64_t age = now - since_ms_[i];
    if ((handshaking(state) && age >= handshake_ms) || (leaving(state) && age >= goodbye_ms)) {
      drop(peer);
    } else if (handshaking(state)) {
      unfinished.emplace_back(since_ms_[i], peer);
    }
    if (peer->state == ENET_PEER_STATE_DISCONNECTED) ++free;
  }
  if (free >= free_peers) return;
  // Places run short: the oldest unfinished handshakes make room.
  std::sort(unfinished.begin(), unfinished.end());
  for (std::size_t k = 0; k < unfinished.size() && free < free_peers; ++k, ++free)
    drop(unfinished[k].second);
}

std::size_t EnetNode::peers_in_use() const {
  std::size_t n = 0;
  for (std::size_t i = 0; i < host_->peerCount; ++i)
    if (host_->peers[i].state != ENET_PEER_STATE_DISCONNECTED) ++n;
  return n;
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
  // The host accepts every connection at first and turns it away once it has a partner.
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
  if (hosting_) sweep();
}

Link* EnetNode::partner() {
  if (hosting_) return partner_;
  return links_.empty() ? nullptr : links_.back().get();
}

std::vector<Link*> EnetNode::take_arrivals() {
  return std::exchange(arrivals_, {});
}

void EnetNode::choose(Link* link) {
  for (auto& l : links_)
    if (l.get() == link) partner_ = l.get();
}

void EnetNode::keep(Link* link) {
  for (auto& l : links_)
    if (l.get() == link) l->kept = true;
}

void EnetNode::release(Link* link, bool busy) {
  const auto it =
      std::find_if(links_.begin(), links_.end(), [&](auto& l) { return l.get() == link; });
  if (it == links_.end()) return;
  if (ENetPeer* peer = (*it)->peer()) {
    // A peer still saying goodbye on it is left to ENet, its events unheard.
    peer->data = nullptr;
    if (busy) {
      enet_peer_disconnect(peer, busy_data);
    } else if ((*it)->open()) {
      enet_peer_disconnect(peer, 0);
    }
  }
  if (partner_ == it->get()) partner_ = nullptr;
  std::erase(arrivals_, link);
  links_.erase(it);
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
