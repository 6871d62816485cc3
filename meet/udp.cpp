// meet: the UDP socket and the server's loop.
#include "meet/udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace meet {

namespace {

// Datagrams read by one recvmmsg call, and so the length of every array in receive_into. The
// buffers take 64 * 2048 bytes, 128 KiB, for each thread that receives.
constexpr int batch = 64;
constexpr std::size_t most_bytes = 2048;  // longer datagrams are cut and then refused
constexpr int tick_every_ms = 100;

}  // namespace

std::int64_t steady_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Rounds `senders` down to an even number of at least 2, because slot_of deals in pairs: 5 becomes
// 4, and 0 or 1 becomes 2. The table itself is allocated only when note_asked_at first needs it.
UdpSocket::UdpSocket(std::uint16_t port, std::size_t senders)
    : senders_(std::max<std::size_t>(2, senders & ~std::size_t{1})) {
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw SocketError(std::string("cannot open a UDP socket: ") + std::strerror(errno));
  // Each datagram tells the address it came to.
  const int on = 1;
  if (::setsockopt(fd_, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0) {
    // errno is kept before close(), which may overwrite it.
    const int e = errno;
    ::close(fd_);
    throw SocketError(std::string("cannot ask for a datagram's address: ") + std::strerror(e));
  }
  // Room for a burst of every relayed match at once.
  const int buffer = 4 << 20;
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(port);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    const int e = errno;
    ::close(fd_);
    throw SocketError("cannot listen on UDP port " + std::to_string(port) + ": " +
                      std::strerror(e));
  }
  // With port 0 the system has chosen the port, so the bound one is read back. UdpWays uses port()
  // as its map key and needs the real number.
  socklen_t len = sizeof a;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
}

UdpSocket::~UdpSocket() {
  if (fd_ >= 0) ::close(fd_);
}

// Gives the index of the first of two neighbouring entries. With senders_ = 4 the remainder is 0
// or 1 and the result 0 or 2, so result + 1 is still inside asked_.
std::size_t UdpSocket::slot_of(const Endpoint& e) const {
  const std::uint64_t h =
      (static_cast<std::uint64_t>(e.ip) * 0x9E3779B97F4A7C15ull) ^ (e.port * 0xC2B2AE3Dull);
  return static_cast<std::size_t>((h >> 32) % (senders_ / 2)) * 2;
}

void UdpSocket::note_asked_at(const Endpoint& from, std::uint32_t local) {
  if (first_local_ == 0) first_local_ = local;
  // Until a second local address turns up nothing is stored per sender. Senders seen before that
  // have no entry, which is harmless: they came to first_local_, and asked_at falls back to it.
  if (asked_.empty()) {
    if (local == first_local_) return;
    asked_.resize(senders_);
  }
  AskedAt* slot = &asked_[slot_of(from)];
  if (slot[0].from == from) {
    slot[0].local = local;
    return;
  }
  // The newest first: the slot's older one goes (or the sender's own older entry).
  slot[1] = slot[0];
  slot[0] = {from, local};
}

std::uint32_t UdpSocket::asked_at(const Endpoint& to) const {
  if (!asked_.empty()) {
    const AskedAt* slot = &asked_[slot_of(to)];
    // A local of 0 marks an entry never filled, so a zeroed Endpoint in the table cannot match by
    // accident.
    for (int i = 0; i < 2; ++i)
      if (slot[i].local != 0 && slot[i].from == to) return slot[i].local;
  }
  return first_local_;
}

void UdpSocket::send(const Endpoint& to, std::span<const std::uint8_t> d) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = to.ip;
  a.sin_port = htons(to.port);
  iovec v{const_cast<std::uint8_t*>(d.data()), d.size()};
  msghdr m{};
  m.msg_name = &a;
  m.msg_namelen = sizeof a;
  m.msg_iov = &v;
  m.msg_iovlen = 1;
  // The control bytes are accessed through a cmsghdr pointer, so the array needs that type's
  // alignment.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))]{};
  // The source address goes along as IP_PKTINFO. When asked_at gives 0, no control data is
  // attached and the system chooses.
  if (const std::uint32_t from = asked_at(to); from != 0) {
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&m);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_spec_dst.s_addr = from;
    std::memcpy(CMSG_DATA(c), &info, sizeof info);
  }
  if (::sendmsg(fd_, &m, 0) >= 0) return;
  // The address it was asked at is gone (taken off the machine meanwhile): from the
  // system's pick, then.
  if (m.msg_control != nullptr && (errno == EINVAL || errno == EADDRNOTAVAIL)) {
    m.msg_control = nullptr;
    m.msg_controllen = 0;
    if (::sendmsg(fd_, &m, 0) >= 0) return;
  }
  ++send_failures_;
}

bool UdpSocket::receive_into(Server& server, std::int64_t now_ms) {
  static thread_local std::uint8_t buffers[batch][most_bytes];
  // The kernel writes lengths and flags back into these headers, so they are built afresh for each
  // call instead of being kept beside the static buffers.
  mmsghdr messages[batch]{};
  iovec vectors[batch];
  sockaddr_in from[batch];
  struct alignas(cmsghdr) Control {
    char bytes[CMSG_SPACE(sizeof(in_pktinfo))];
  };
  Control controls[batch];
  for (int i = 0; i < batch; ++i) {
    vectors[i] = {buffers[i], most_bytes};
    messages[i].msg_hdr.msg_iov = &vectors[i];
    messages[i].msg_hdr.msg_iovlen = 1;
    messages[i].msg_hdr.msg_name = &from[i];
    messages[i].msg_hdr.msg_namelen = sizeof from[i];
    messages[i].msg_hdr.msg_control = controls[i].bytes;
    messages[i].msg_hdr.msg_controllen = sizeof controls[i].bytes;
  }
  const int n = ::recvmmsg(fd_, messages, batch, MSG_DONTWAIT, nullptr);
  // An error and an empty queue both give false, which ends the caller's loop for this turn. True
  // means something was read, even if every datagram of it was skipped below.
  if (n <= 0) return false;
  for (int i = 0; i < n; ++i) {
    msghdr& h = messages[i].msg_hdr;
    if (h.msg_namelen != sizeof(sockaddr_in) || from[i].sin_family != AF_INET) continue;
    const Endpoint e{from[i].sin_addr.s_addr, ntohs(from[i].sin_port), 0};
    for (cmsghdr* c = CMSG_FIRSTHDR(&h); c != nullptr; c = CMSG_NXTHDR(&h, c)) {
      if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO ||
          c->cmsg_len < CMSG_LEN(sizeof(in_pktinfo)))
        continue;
      in_pktinfo info;
      std::memcpy(&info, CMSG_DATA(c), sizeof info);
      // Must come before server.receive: an answer sent from inside that call looks up this
      // address through asked_at.
      note_asked_at(e, info.ipi_spec_dst.s_addr);
    }
    server.receive(e, port_, {buffers[i], messages[i].msg_len}, now_ms);
  }
  return true;
}

// Datagrams for another transport, or from a port not in pairs_, are dropped silently. That
// includes a port just closed, whose socket may still be waiting in closed_.
void UdpWays::send(std::uint16_t from_port, const Endpoint& to, std::span<const std::uint8_t> d) {
  if (to.transport != 0) return;
  if (from_port == main_.port()) return main_.send(to, d);
  if (const auto it = pairs_.find(from_port); it != pairs_.end()) it->second->send(to, d);
}

std::optional<std::uint16_t> UdpWays::open_port() {
  // A pair's port hears its host and its guest only.
  const auto open = [&](std::uint16_t wanted) -> std::optional<std::uint16_t> {
    try {
      auto socket = std::make_unique<UdpSocket>(wanted, 4);
      const std::uint16_t port = socket->port();
      // Returning here destroys the new socket and so frees its port again.
      if (port == main_.port() || pairs_.contains(port)) return std::nullopt;
      pairs_.emplace(port, std::move(socket));
      return port;
    } catch (const SocketError&) {
      return std::nullopt;  // no descriptor, or the port is another program's
    }
  };
  if (first_ == 0) return open(0);
  // The range's ports in turn from after the last one given, ours skipped; a few that
  // another program holds are tried past, not the whole range.
  const std::uint32_t size = static_cast<std::uint32_t>(last_ - first_) + 1;
  // Only a failed open() uses up a try. Ports skipped as our own do not, so a crowded range is
  // still searched to its end unless 16 opens fail.
  int tries = 16;
  for (std::uint32_t i = 0; i < size && tries > 0; ++i) {
    const std::uint16_t port = next_;
    // Moves on before the port is tried, so a port is not offered again until the others have had
    // their turn. In a range 5000 to 5002 the order is 5000, 5001, 5002, 5000.
    next_ = next_ == last_ ? first_ : static_cast<std::uint16_t>(next_ + 1);
    if (port == main_.port() || pairs_.contains(port)) continue;
    // A socket in closed_ still holds its port, so binding it again would fail and waste a try.
    const bool closing = std::any_of(closed_.begin(), closed_.end(),
                                     [&](const auto& c) { return c->port() == port; });
    if (closing) continue;
    if (const auto got = open(port)) return got;
    --tries;
  }
  return std::nullopt;
}

void UdpWays::close_port(std::uint16_t port) {
  if (const auto it = pairs_.find(port); it != pairs_.end()) {
    // Kept alive instead of destroyed, since the server may close a port while run() is going
    // through a list that points to this socket.
    closed_.push_back(std::move(it->second));
    pairs_.erase(it);
  }
}

std::vector<std::pair<int, UdpSocket*>> UdpWays::sockets() {
  // The one place where closed sockets are destroyed. Pointers from the previous list may not be
  // used after this call.
  closed_.clear();
  std::vector<std::pair<int, UdpSocket*>> out{{main_.fd(), &main_}};
  for (auto& [port, s] : pairs_) out.emplace_back(s->fd(), s.get());
  return out;
}

std::uint64_t raise_descriptor_limit() {
  rlimit r{};
  // If the limit cannot be read, 1024 is given as a cautious figure and nothing is changed.
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0) return 1024;
  if (r.rlim_cur < r.rlim_max) {
    rlimit raised = r;
    raised.rlim_cur = r.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) r = raised;
  }
  return r.rlim_cur == RLIM_INFINITY ? UINT64_MAX : static_cast<std::uint64_t>(r.rlim_cur);
}

void run(Server& server, UdpWays& ways, const std::atomic<bool>& stop) {
  std::int64_t last_tick = steady_ms();
  std::vector<pollfd> waits;
  while (!stop.load()) {
    const auto sockets = ways.sockets();
    waits.clear();
    for (const auto& s : sockets) waits.push_back({s.first, POLLIN, 0});
    // Waits no longer than one tick, so the clock and `stop` are looked at even without traffic. A
    // signal makes poll return -1, which skips the reading and goes on to the tick check.
    const int ready = ::poll(waits.data(), waits.size(), tick_every_ms);
    const std::int64_t now = steady_ms();
    if (ready > 0) {
      // waits[k] and sockets[k] are the same socket, as both lists were filled in the same order
      // and neither changes during this loop.
      for (std::size_t k = 0; k < waits.size(); ++k) {
        if (!(waits[k].revents & POLLIN)) continue;
        // A bounded number of batches, then the clock's turn.
        for (int i = 0; i < 16 && sockets[k].second->receive_into(server, now); ++i) {
        }
      }
    }
    if (now - last_tick >= tick_every_ms) {
      server.tick(now);
      // Set to now and not advanced by 100: after a stall of 350 ms there is one tick, not three
      // in a row.
      last_tick = now;
    }
  }
}

}  // namespace meet
