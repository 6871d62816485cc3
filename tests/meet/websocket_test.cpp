// The meeting server's WebSocket way in on the loopback address: a page enrols or looks up
// as a game over UDP does, the relay carries datagrams between a page and a UDP game byte
// for byte both ways; every broken message closes only its own connection; the bounds
// (per address, in all, a slow reader, silence); wss:// with a certificate made here.
#include "meet/websocket/websocket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "meet/server.h"
#include "meet/udp.h"
#include "meet/wire.h"
#include "tests/meet/program.h"
#include "tests/meet/ws_client.h"

// Debian's libwebsockets 4.1 keeps a little of what it makes while it creates a context
// (its system-message registration when the context cannot be made, the client's store of
// the system's certificates in OpenSSL) past lws_context_destroy. Neither library is built
// with frame pointers, so the leak checker of the sanitized build sees no deeper than the
// library that allocated: it is told to leave to those two libraries what they allocated
// themselves, and every leak of our own still fails a test.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libwebsockets.so\nleak:libcrypto.so\n";
}

namespace {

using namespace meet;
using meet::test::free_port;
using meet::test::Program;
using meet::test::tagged;
using meet::test::WsClient;

// The bounds of the pages' side for a test, whose connections all come from 127.0.0.1:
// as the program's, but for a burst of new connections that a test may open at once.
WebSocketLimits test_pages() {
  WebSocketLimits l;
  l.connect_burst = 1000;
  return l;
}

// The server on a thread of its own: its UDP socket, its WebSocket side and its rules.
class Meeting {
 public:
  explicit Meeting(WebSocketLimits pages = test_pages(), Limits limits = Limits{},
                   TlsFiles tls = {})
      : udp_(0),
        pages_(0, tls, pages, [this](const std::string& l) { logged(l); }),
        ways_(udp_, pages_),
        server_(
            udp_.main_port(), limits, ways_, [this](const std::string& l) { logged(l); },
            steady_ms()) {
    thread_ = std::thread([this] { run(server_, udp_, pages_, stop_); });
  }
  ~Meeting() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::uint16_t udp_port() const { return udp_.main_port(); }
  std::uint16_t tcp_port() const { return pages_.port(); }
  const WebSocketSide& pages() const { return pages_; }
  // Waits (at most 3 s) for a log line holding `text`.
  bool wait_for(const std::string& text) {
    for (int i = 0; i < 300; ++i) {
      {
        std::lock_guard lock(mutex_);
        if (log_.find(text) != std::string::npos) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  std::string log() {
    std::lock_guard lock(mutex_);
    return log_;
  }

 private:
  void logged(const std::string& line) {
    std::lock_guard lock(mutex_);
    log_ += line + "\n";
  }
  std::mutex mutex_;
  std::string log_;
  UdpWays udp_;
  WebSocketSide pages_;
  Ways ways_;
  Server server_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// One side of a meeting: a game over UDP or a page over WebSocket.
class Side {
 public:
  virtual ~Side() = default;
  virtual void send(const std::vector<std::uint8_t>& d) = 0;
  virtual std::optional<std::vector<std::uint8_t>> next(int wait_ms = 2000) = 0;
  virtual Endpoint self() const = 0;
  // What the server tells the other side of it: a game's address, or "relay only"
  // (0.0.0.0:0) for a page, which nothing can reach by UDP.
  virtual Endpoint told() const = 0;
  // The server port it sends to and hears from: the main port, or its relayed pair's.
  void use_port(std::uint16_t p) { server_port_ = p; }
  std::uint16_t server_port() const { return server_port_; }

 protected:
  explicit Side(std::uint16_t server_port) : server_port_(server_port) {}
  std::uint16_t server_port_;
};

class UdpSide final : public Side {
 public:
  explicit UdpSide(std::uint16_t server_port) : Side(server_port) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    self_ = Endpoint{a.sin_addr.s_addr, ntohs(a.sin_port), 0};
  }
  ~UdpSide() override { ::close(fd_); }
  void send(const std::vector<std::uint8_t>& d) override {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(server_port_);
    ::sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  std::optional<std::vector<std::uint8_t>> next(int wait_ms = 2000) override {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, wait_ms) <= 0) return std::nullopt;
    std::vector<std::uint8_t> b(2048);
    const auto n = ::recv(fd_, b.data(), b.size(), 0);
    if (n < 0) return std::nullopt;
    b.resize(static_cast<std::size_t>(n));
    return b;
  }
  Endpoint self() const override { return self_; }
  Endpoint told() const override { return self_; }

 private:
  int fd_;
  Endpoint self_;
};

// A page: every datagram tagged with the server's port, every message that comes checked
// to carry it.
class PageSide final : public Side {
 public:
  PageSide(std::uint16_t tcp_port, std::uint16_t server_port, WsClient::Options o = {})
      : Side(server_port), client(tcp_port, std::move(o)) {}
  bool open() { return client.open(); }
  void send(const std::vector<std::uint8_t>& d) override { client.send(tagged(server_port_, d)); }
  std::optional<std::vector<std::uint8_t>> next(int wait_ms = 2000) override {
    auto m = client.next(wait_ms);
    if (!m) return std::nullopt;
    EXPECT_GE(m->size(), 2u);
    if (m->size() < 2) return std::nullopt;
    EXPECT_EQ((*m)[0] | ((*m)[1] << 8), server_port_) << "the port a message comes from";
    return std::vector<std::uint8_t>(m->begin() + 2, m->end());
  }
  Endpoint self() const override { return client.self(); }
  Endpoint told() const override { return {}; }
  WsClient client;
};

const std::vector<std::uint8_t> nothing;

WsClient::Options offering(const char* protocol) {
  WsClient::Options o;
  o.protocol = protocol;
  return o;
}
WsClient::Options trusting(const std::string& certificate) {
  WsClient::Options o;
  o.ca = certificate;
  return o;
}
WsClient::Options at_path(const char* path) {
  WsClient::Options o;
  o.path = path;
  return o;
}
WsClient::Options from(const char* address) {
  WsClient::Options o;
  o.local_address = address;
  return o;
}
WsClient::Options reading_little() {
  WsClient::Options o;
  o.receive_buffer = 4096;
  return o;
}

// The salt, asked at the main port (and the side back at the port it was at).
std::optional<SaltAnswer> salt_of(Side& s, std::uint16_t main_port = 0) {
  const std::uint16_t was = s.server_port();
  if (main_port != 0) s.use_port(main_port);
  std::optional<SaltAnswer> got;
  for (int i = 0; i < 10 && !got; ++i) {
    s.send(encode_salt_ask());
    if (const auto a = s.next(300)) got = decode_salt(*a);
  }
  s.use_port(was);
  return got;
}

Name name_of(std::uint8_t b) {
  Name n;
  n.fill(b);
  return n;
}

// The host enrols, the guest looks it up, both ask for the relay: each is told the other
// and the pair's own port, knocks there with its token, and sends there from then on.
void relay_between(Side& host, Side& guest, std::uint8_t seed) {
  const auto hs = salt_of(host), gs = salt_of(guest);
  ASSERT_TRUE(hs && gs);
  Enrol e;
  e.cookie = hs->cookie;
  e.epoch = hs->epoch;
  e.name = name_of(seed);
  e.owner.fill(static_cast<std::uint8_t>(seed + 1));
  host.send(encode(e));
  const auto enrolled = decode_enrolled(host.next().value_or(nothing));
  ASSERT_TRUE(enrolled);
  const auto same = [](const Endpoint& a, const Endpoint& b) {
    return a.ip == b.ip && a.port == b.port;
  };
  EXPECT_TRUE(same(enrolled->public_address, host.told()));

  guest.send(encode(Lookup{gs->cookie, gs->epoch, e.name}));
  const auto met = decode_meet(guest.next().value_or(nothing));
  ASSERT_TRUE(met);
  EXPECT_TRUE(same(met->host, host.told())) << to_string(met->host);
  if (host.told().port == 0) {
    EXPECT_TRUE(met->local.empty());
  }
  const auto peer = decode_peer(host.next().value_or(nothing));
  ASSERT_TRUE(peer);
  EXPECT_TRUE(same(*peer, guest.told())) << to_string(*peer);

  host.send(encode(RelayAsk{hs->cookie, hs->epoch, e.name, e.owner}));
  guest.send(encode(RelayAsk{gs->cookie, gs->epoch, e.name, {}}));
  const auto to_host = decode_relay_ready(host.next().value_or(nothing));
  const auto to_guest = decode_relay_ready(guest.next().value_or(nothing));
  ASSERT_TRUE(to_host && to_guest);
  EXPECT_TRUE(same(to_host->other, guest.told()));
  EXPECT_TRUE(same(to_guest->other, host.told()));
  EXPECT_EQ(to_host->port, to_guest->port);
  for (auto [side, ready] : {std::pair{&host, *to_host}, {&guest, *to_guest}}) {
    side->use_port(ready.port);
    side->send(encode(Punch{ready.token, false}));
    const auto answer = decode_punch(side->next().value_or(nothing));
    ASSERT_TRUE(answer && answer->answer);
    EXPECT_EQ(answer->nonce, ready.token);
  }
}

// Datagrams of every length a message carries, every byte value, both ways, exactly.
void carries_both_ways(Side& a, Side& b) {
  for (const std::size_t size : {std::size_t{1}, std::size_t{300}, most_websocket_datagram}) {
    std::vector<std::uint8_t> d(size);
    for (std::size_t i = 0; i < size; ++i) d[i] = static_cast<std::uint8_t>(0x80 + i * 7);
    a.send(d);
    EXPECT_EQ(b.next(), d) << size << " bytes one way";
    std::reverse(d.begin(), d.end());
    d[0] = 0x81;
    b.send(d);
    EXPECT_EQ(a.next(), d) << size << " bytes the other way";
  }
}

Limits roomy_relay() {
  Limits l;
  l.relay_bytes_per_second = 1e9;
  l.relay_burst_bytes = 1e9;
  return l;
}

TEST(MeetWebSocket, APageHostIsFoundByAUdpGuestAndTheRelayCarriesBothWays) {
  Meeting m(test_pages(), roomy_relay());
  PageSide host(m.tcp_port(), m.udp_port());
  ASSERT_TRUE(host.open());
  UdpSide guest(m.udp_port());
  relay_between(host, guest, 3);
  carries_both_ways(host, guest);
  EXPECT_TRUE(m.wait_for("websocket 127.0.0.1:" + std::to_string(host.self().port) +
                         " connected (1 connections)"));
  EXPECT_TRUE(m.wait_for("relaying between host"));
}

TEST(MeetWebSocket, APageGuestFindsAUdpHostAndTwoPagesMeetToo) {
  Meeting m(test_pages(), roomy_relay());
  UdpSide host(m.udp_port());
  PageSide guest(m.tcp_port(), m.udp_port());
  ASSERT_TRUE(guest.open());
  relay_between(host, guest, 5);
  carries_both_ways(guest, host);

  PageSide page_host(m.tcp_port(), m.udp_port()), page_guest(m.tcp_port(), m.udp_port());
  ASSERT_TRUE(page_host.open() && page_guest.open());
  relay_between(page_host, page_guest, 9);
  carries_both_ways(page_host, page_guest);
}

TEST(MeetWebSocket, AnyPathAndNoSubprotocolAreTakenButAnotherSubprotocolIsNot) {
  Meeting m;
  {
    WsClient none(m.tcp_port(), offering(nullptr));
    ASSERT_TRUE(none.open());
    none.send(tagged(m.udp_port(), encode_salt_ask()));
    EXPECT_TRUE(none.next());
  }
  WsClient other(m.tcp_port(), offering("chat"));
  EXPECT_FALSE(other.open());
  WsClient inner(m.tcp_port(), offering("vilppu-meet-watch"));
  EXPECT_TRUE(!inner.open() || inner.closed());
}

TEST(MeetWebSocket, EachBrokenMessageClosesOnlyItsOwnConnection) {
  const std::uint8_t salt_ask_head[] = {'V', 'M', version, 1};
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
    bool binary;
    int code;  // 0: stays open
    const char* logged;
  } cases[] = {
      {"a text message", {0x43, 0x44, 'V', 'M'}, false, 1003, "a text message"},
      {"an empty message", {}, true, 1008, "a message shorter than its port"},
      {"a one-byte message", {0x43}, true, 1008, "a message shorter than its port"},
      {"a datagram of 1401 bytes", std::vector<std::uint8_t>(2 + 1401, 0x81), true, 1009,
       "a message over 1400 bytes"},
      {"a port the server does not have", {}, true, 1008, "a message to no port of the server"},
      {"a datagram of 1400 bytes (for no match: dropped)", {}, true, 0, nullptr},
      {"a port and no datagram", {}, true, 0, nullptr},
  };
  Meeting m;
  const std::uint16_t port = m.udp_port();
  PageSide bystander(m.tcp_port(), port);
  ASSERT_TRUE(bystander.open());
  for (const auto& c : cases) {
    std::vector<std::uint8_t> bytes = c.bytes;
    const std::string what = c.what;
    if (what.starts_with("a port the server")) {
      bytes = tagged(static_cast<std::uint16_t>(port + 1), encode_salt_ask());
    } else if (what.starts_with("a datagram of 1400")) {
      bytes = tagged(port, std::vector<std::uint8_t>(1400, 0x81));
    } else if (what.starts_with("a port and no")) {
      bytes = tagged(port, {});
    } else if (bytes.size() > 2 && c.binary) {
      bytes[0] = static_cast<std::uint8_t>(port);
      bytes[1] = static_cast<std::uint8_t>(port >> 8);
    }
    WsClient victim(m.tcp_port());
    ASSERT_TRUE(victim.open()) << c.what;
    victim.send(bytes, c.binary);
    if (c.code != 0) {
      EXPECT_TRUE(victim.closed()) << c.what;
      EXPECT_EQ(victim.close_code(), c.code) << c.what;
      EXPECT_TRUE(m.wait_for("websocket 127.0.0.1:" + std::to_string(victim.self().port) +
                             " closed (" + c.logged))
          << c.what << "\n"
          << m.log();
    } else {
      victim.send(tagged(port, encode_salt_ask()));
      const auto answer = victim.next();
      ASSERT_TRUE(answer) << c.what;
      EXPECT_TRUE(std::equal(salt_ask_head, salt_ask_head + 3, answer->begin() + 2)) << c.what;
    }
    // The others go on.
    EXPECT_TRUE(salt_of(bystander)) << "after " << c.what;
  }
}

TEST(MeetWebSocket, ConnectionsAreBoundedPerAddressAndInAll) {
  WebSocketLimits l = test_pages();
  l.connections_per_address = 3;
  Meeting m(l);
  std::vector<std::unique_ptr<WsClient>> open;
  for (int i = 0; i < 3; ++i) {
    open.push_back(std::make_unique<WsClient>(m.tcp_port()));
    ASSERT_TRUE(open.back()->open());
  }
  {
    WsClient fourth(m.tcp_port());
    EXPECT_FALSE(fourth.open());
  }
  open.pop_back();
  EXPECT_TRUE(m.wait_for(" out; 2 connections)")) << "the server has seen the third one go\n"
                                                  << m.log();
  WsClient again(m.tcp_port());
  EXPECT_TRUE(again.open()) << "a place given back is taken again";
  m.stop();
  EXPECT_EQ(m.pages().counters().refused_per_address, 1u);

  // In all: connections come from 127.0.0.1 only, so the count of each address is lifted.
  WebSocketLimits all = test_pages();
  all.max_connections = 2;
  all.connections_per_address = 100;
  Meeting full(all);
  WsClient a(full.tcp_port()), b(full.tcp_port());
  ASSERT_TRUE(a.open() && b.open());
  WsClient c(full.tcp_port());
  EXPECT_FALSE(c.open());
  a.send(tagged(full.udp_port(), encode_salt_ask()));
  EXPECT_TRUE(a.next()) << "those in go on";
  full.stop();
  EXPECT_EQ(full.pages().counters().refused_full, 1u);
}

TEST(MeetWebSocket, NewConnectionsFromOneAddressAreBoundedInRate) {
  WebSocketLimits l = test_pages();
  l.connects_per_second = 4;
  l.connect_burst = 3;
  Meeting m(l);
  for (int i = 0; i < 3; ++i) {
    WsClient page(m.tcp_port());
    EXPECT_TRUE(page.open()) << i;
  }
  {
    WsClient fourth(m.tcp_port());
    EXPECT_FALSE(fourth.open()) << "the fourth at once";
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  WsClient later(m.tcp_port());
  EXPECT_TRUE(later.open()) << "one more a quarter of a second later";
  EXPECT_TRUE(m.wait_for("1 (too fast from one address)")) << m.log();
  m.stop();
  EXPECT_EQ(m.pages().counters().refused_rate, 1u);
}

// The refusals the summary lines of a log add up to, and how many such lines there are.
struct RefusedSum {
  int full = 0, per_address = 0, too_fast = 0, lines = 0;
  friend bool operator==(const RefusedSum&, const RefusedSum&) = default;
};
RefusedSum refused_in(const std::string& log) {
  RefusedSum sum;
  std::size_t at = 0;
  const std::string head = "in the last 1 s: ";
  while ((at = log.find(head, at)) != std::string::npos) {
    int full = 0, per_address = 0, too_fast = 0;
    if (std::sscanf(log.c_str() + at + head.size(),
                    "%d websocket connections refused (full), %d (too many from one "
                    "address), %d (too fast from one address)",
                    &full, &per_address, &too_fast) == 3) {
      sum.full += full;
      sum.per_address += per_address;
      sum.too_fast += too_fast;
      ++sum.lines;
    }
    at += head.size();
  }
  return sum;
}

// Waits (at most 3 s) until the summary lines add up to `full` and `per_address` refusals.
RefusedSum wait_for_refusals(Meeting& m, int full, int per_address) {
  RefusedSum sum;
  for (int i = 0; i < 300; ++i) {
    sum = refused_in(m.log());
    if (sum.full >= full && sum.per_address >= per_address) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return sum;
}

TEST(MeetWebSocket, RefusedConnectionsAreSummedInOneLineNotOneEach) {
  WebSocketLimits l = test_pages();
  l.max_connections = 2;
  l.connections_per_address = 1;
  l.summary_ms = 1000;
  Meeting m(l);
  WsClient first(m.tcp_port());
  ASSERT_TRUE(first.open());
  for (int i = 0; i < 3; ++i) {
    WsClient more(m.tcp_port());
    EXPECT_FALSE(more.open(500));
  }
  // Three refusals in well under a second: one summary line, or two where the period
  // happened to turn between them, never a line each.
  const RefusedSum one_address = wait_for_refusals(m, 0, 3);
  EXPECT_EQ(one_address.per_address, 3) << m.log();
  EXPECT_EQ(one_address.full, 0) << m.log();
  EXPECT_EQ(one_address.too_fast, 0) << m.log();
  EXPECT_GE(one_address.lines, 1) << m.log();
  EXPECT_LE(one_address.lines, 2) << m.log();
  {
    WsClient other(m.tcp_port(), from("127.0.0.2"));
    EXPECT_TRUE(other.open());
    WsClient third(m.tcp_port(), from("127.0.0.3"));
    EXPECT_FALSE(third.open(500));
  }
  const RefusedSum after = wait_for_refusals(m, 1, 3);
  EXPECT_EQ(after.full, 1) << m.log();
  EXPECT_EQ(after.per_address, 3) << m.log();
  EXPECT_EQ(m.log().find("connected (3 connections)"), std::string::npos);
}

TEST(MeetWebSocket, AHalfOpenConnectionCountsAndIsLetGo) {
  WebSocketLimits l = test_pages();
  l.connections_per_address = 1;
  l.handshake_seconds = 1;
  Meeting m(l);
  // A TCP connection that never says a word holds the address's one place...
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(m.tcp_port());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  {
    WsClient page(m.tcp_port());
    EXPECT_FALSE(page.open(500));
  }
  // ...until the handshake's time is up and the server lets it go.
  char b;
  pollfd p{fd, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 5000), 1);
  EXPECT_EQ(::recv(fd, &b, 1, 0), 0);
  ::close(fd);
  WsClient page(m.tcp_port());
  EXPECT_TRUE(page.open());
}

TEST(MeetWebSocket, ASlowReaderIsClosedAndTheOthersGoOn) {
  Meeting m(test_pages(), roomy_relay());
  UdpSide host(m.udp_port());
  PageSide slow(m.tcp_port(), m.udp_port(), reading_little());
  ASSERT_TRUE(slow.open());
  relay_between(host, slow, 11);
  UdpSide other_host(m.udp_port());
  PageSide quick(m.tcp_port(), m.udp_port());
  ASSERT_TRUE(quick.open());
  relay_between(other_host, quick, 13);
  // The slow page reads nothing while its host sends far more than its queue holds.
  const std::vector<std::uint8_t> d(1400, 0x81);
  for (int i = 0; i < 4000 && m.log().find("too slow a reader") == std::string::npos; ++i) {
    host.send(d);
    if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(m.wait_for("websocket 127.0.0.1:" + std::to_string(slow.self().port) +
                         " closed (too slow a reader"))
      << m.log();
  EXPECT_TRUE(slow.client.closed(5000));
  other_host.send({0x81, 1, 2});
  EXPECT_EQ(quick.next(), (std::vector<std::uint8_t>{0x81, 1, 2}));
}

TEST(MeetWebSocket, ASilentConnectionIsClosedAndOneThatSpeaksIsNot) {
  WebSocketLimits l = test_pages();
  l.idle_ms = 400;
  Meeting m(l);
  WsClient silent(m.tcp_port());
  PageSide speaking(m.tcp_port(), m.udp_port());
  ASSERT_TRUE(silent.open() && speaking.open());
  for (int i = 0; i < 8; ++i) {
    speaking.send(encode_salt_ask());
    ASSERT_TRUE(speaking.next()) << i;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(silent.closed(1000));
  EXPECT_TRUE(m.wait_for("closed (silent too long"));
  EXPECT_TRUE(salt_of(speaking));
}

TEST(MeetWebSocket, APageOverItsRateIsReadLaterNotLost) {
  WebSocketLimits l = test_pages();
  l.bytes_per_second = 20'000;
  l.burst_bytes = 4'000;
  Meeting m(l, roomy_relay());
  UdpSide host(m.udp_port());
  PageSide page(m.tcp_port(), m.udp_port());
  ASSERT_TRUE(page.open());
  relay_between(host, page, 17);
  // 30 kB at once: the first few at once, the rest as the rate lets them through, in order.
  for (int i = 0; i < 30; ++i) {
    std::vector<std::uint8_t> d(1000, static_cast<std::uint8_t>(i));
    d[0] = 0x81;
    page.send(d);
  }
  page.client.serve(50);
  for (int i = 0; i < 30; ++i) {
    const auto d = host.next(3000);
    ASSERT_TRUE(d) << i;
    EXPECT_EQ((*d)[1], i);
  }
}

TEST(MeetWebSocket, AWatchedSocketIsReadByTheLoopUntilLetGoAndThenReleased) {
  // A relayed pair's UDP socket is watched from its opening and let go at its closing:
  // after that nothing reads it, and the loop's copy of it is closed (its port free).
  WebSocketSide side(0, {}, test_pages(), [](const std::string&) {});
  const std::size_t before = side.watched();
  auto socket = std::make_unique<UdpSocket>(0);
  const std::uint16_t port = socket->port();
  const int fd = socket->fd();
  int reads = 0;
  WebSocketSide::Watch* w = side.watch(fd, [&] {
    ++reads;
    char b[64];
    while (::recv(fd, b, sizeof b, MSG_DONTWAIT) > 0) {
    }
  });
  EXPECT_EQ(side.watched(), before + 1);
  UdpSide sender(port);
  sender.send({1, 2, 3});
  for (int i = 0; i < 20 && reads == 0; ++i) side.service(50);
  EXPECT_EQ(reads, 1);
  side.unwatch(w);
  side.unwatch(w);  // twice: nothing more
  sender.send({4, 5, 6});
  for (int i = 0; i < 10; ++i) side.service(20);
  EXPECT_EQ(reads, 1) << "read after it was let go";
  EXPECT_EQ(side.watched(), before);
  // Only the socket's own descriptor holds its port now: closed, the port is free.
  socket.reset();
  EXPECT_NO_THROW(UdpSocket again(port));
}

TEST(MeetWebSocket, TheLibrarysOwnErrorsAreLinesOfTheLogAFewAtATime) {
  std::vector<std::string> lines;
  WebSocketLimits l = test_pages();
  l.summary_ms = 1;
  WebSocketSide side(0, {}, l, [&](const std::string& line) { lines.push_back(line); });
  side.tick(steady_ms());
  lines.clear();
  for (int i = 0; i < 15; ++i) lwsl_err("a fault %d\r\n", i);
  ASSERT_EQ(lines.size(), 10u) << "at most ten between two summaries";
  EXPECT_EQ(lines.front().substr(lines.front().find("websocket library: ")),
            "websocket library: a fault 0");
  side.tick(steady_ms() + 10);
  lwsl_err("one more\n");
  ASSERT_EQ(lines.size(), 11u) << "and ten again after the next";
  EXPECT_NE(lines.back().find("one more"), std::string::npos);
  EXPECT_EQ(lines.back().back(), 'e');
}

// A certificate for localhost, made with the openssl command.
class Certificate {
 public:
  Certificate() {
    dir_ = std::filesystem::temp_directory_path() /
           ("vilppu-meet-tls-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::create_directories(dir_);
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost "
        "-addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout '" +
        key() + "' -out '" + certificate() + "' >/dev/null 2>&1";
    made_ = std::system(command.c_str()) == 0;
  }
  ~Certificate() { std::filesystem::remove_all(dir_); }
  bool made() const { return made_; }
  std::string certificate() const { return (dir_ / "cert.pem").string(); }
  std::string key() const { return (dir_ / "key.pem").string(); }
  std::string dir() const { return dir_.string(); }

 private:
  static inline int counter_ = 0;
  std::filesystem::path dir_;
  bool made_ = false;
};

TEST(MeetWebSocket, WithACertificatePagesComeByWssAndPlainWebSocketIsRefused) {
  Certificate cert;
  if (!cert.made()) GTEST_SKIP() << "no openssl command to make a certificate with";
  Meeting m(test_pages(), roomy_relay(), TlsFiles{cert.certificate(), cert.key()});
  EXPECT_TRUE(m.pages().tls());
  PageSide page(m.tcp_port(), m.udp_port(), trusting(cert.certificate()));
  ASSERT_TRUE(page.open());
  UdpSide guest(m.udp_port());
  relay_between(page, guest, 21);
  carries_both_ways(page, guest);

  WsClient plain(m.tcp_port());
  EXPECT_FALSE(plain.open());
  Certificate other;
  ASSERT_TRUE(other.made());
  WsClient untrusting(m.tcp_port(), trusting(other.certificate()));
  EXPECT_FALSE(untrusting.open()) << "a page that does not trust the certificate";
  EXPECT_TRUE(salt_of(page, m.udp_port())) << "the page goes on";
}

TEST(MeetWebSocket, ACertificateThatCannotServeIsOneClearError) {
  Certificate cert, other;
  if (!cert.made() || !other.made()) GTEST_SKIP() << "no openssl command";
  const auto fails = [&](const TlsFiles& f) -> std::string {
    try {
      WebSocketSide s(0, f, {}, [](const std::string&) {});
    } catch (const TlsError& e) {
      return e.what();
    }
    return "";
  };
  EXPECT_NE(fails({cert.dir() + "/none.pem", cert.key()}).find("cannot read"), std::string::npos);
  EXPECT_NE(fails({cert.certificate(), cert.dir() + "/none.pem"}).find("cannot read"),
            std::string::npos);
  EXPECT_NE(fails({cert.certificate(), ""}).find("both"), std::string::npos);
  EXPECT_NE(fails({cert.certificate(), other.key()}).find("cannot use the certificate"),
            std::string::npos)
      << "a key that is not the certificate's";
  EXPECT_NE(fails({cert.key(), cert.key()}).find("cannot use the certificate"), std::string::npos)
      << "a key where the certificate goes";
}

TEST(MeetWebSocketProgram, APageIsServedOnTheUdpPortsNumberAndEachConnectionIsOneLine) {
  const std::uint16_t port = free_port();
  const std::string p = std::to_string(port);
  Program server({"--port", p});
  ASSERT_TRUE(server.wait_for("listening for pages on TCP port " + p + " (ws://, no TLS)"))
      << server.output();
  // A page that put its code in the address: never in the log.
  WsClient page(port, at_path("/join/QWER-TYUI"));
  ASSERT_TRUE(page.open());
  page.send(tagged(port, encode_salt_ask()));
  const auto answer = page.next();
  ASSERT_TRUE(answer);
  ASSERT_GE(answer->size(), 2u);
  EXPECT_EQ((*answer)[0] | ((*answer)[1] << 8), port);
  EXPECT_TRUE(decode_salt(std::span(*answer).subspan(2)));
  const std::string self = "websocket 127.0.0.1:" + std::to_string(page.self().port);
  EXPECT_TRUE(server.wait_for(self + " connected (1 connections)")) << server.output();
  page.send({'h', 'i'}, false);
  EXPECT_TRUE(page.closed());
  EXPECT_TRUE(
      server.wait_for(self + " closed (a text message; 66 bytes in, 52 out; 0 connections)"))
      << server.output();

  WsClient staying(port);
  ASSERT_TRUE(staying.open());
  ASSERT_TRUE(server.wait_for("connected (1 connections)"));
  server.signal(SIGTERM);
  EXPECT_EQ(server.wait(), 0);
  EXPECT_TRUE(server.wait_for("relayed pairs let go, 1 pages' connections closed"))
      << server.output();
  EXPECT_EQ(server.output().find("QWER"), std::string::npos) << server.output();
}

TEST(MeetWebSocketProgram, TheCertificateOptionsAndUdpOnly) {
  Certificate cert;
  const std::string missing = cert.dir() + "/none.pem";
  const struct {
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {{"--cert"}, 64, "option '--cert' needs a file"},
      {{"--key="}, 64, "option '--key' needs a file"},
      {{"--cert", cert.certificate()}, 64, "--cert and --key go together"},
      {{"--key", cert.key()}, 64, "--cert and --key go together"},
      {{"--no-websocket", "--cert", cert.certificate(), "--key", cert.key()},
       64,
       "not with --no-websocket"},
      {{"--cert", missing, "--key", cert.key()}, 66, "cannot read"},
      {{"--max-pages", "0"}, 64, "from 1 to"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    const std::uint16_t port = free_port();
    args.insert(args.begin(), {"--port", std::to_string(port)});
    Program p(args);
    EXPECT_EQ(p.wait(), c.status) << c.args[0];
    EXPECT_TRUE(p.wait_for(c.says)) << p.output();
  }

  // The TCP port taken by another program: the port cannot be used.
  const std::uint16_t port = free_port();
  const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(port);
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(taken, 1), 0);
  {
    Program p({"--port", std::to_string(port)});
    EXPECT_EQ(p.wait(), 69);
    EXPECT_TRUE(p.wait_for("cannot listen on TCP port " + std::to_string(port))) << p.output();
  }
  ::close(taken);

  {
    const std::uint16_t udp_only = free_port();
    Program p({"--port", std::to_string(udp_only), "--no-websocket"});
    ASSERT_TRUE(p.wait_for("listening on UDP port"));
    WsClient page(udp_only);
    EXPECT_FALSE(page.open());
    p.signal(SIGTERM);
    EXPECT_EQ(p.wait(), 0);
    EXPECT_EQ(p.output().find("pages"), std::string::npos) << p.output();
  }

  if (!cert.made()) GTEST_SKIP() << "no openssl command to make a certificate with";
  const std::uint16_t secure = free_port();
  Program p({"--port", std::to_string(secure), "--cert", cert.certificate(), "--key", cert.key()});
  ASSERT_TRUE(
      p.wait_for("listening for pages on TCP port " + std::to_string(secure) + " (wss://, TLS)"))
      << p.output();
  WsClient page(secure, trusting(cert.certificate()));
  ASSERT_TRUE(page.open());
  page.send(tagged(secure, encode_salt_ask()));
  EXPECT_TRUE(page.next());
  WsClient plain(secure);
  EXPECT_FALSE(plain.open());
  p.signal(SIGINT);
  EXPECT_EQ(p.wait(), 0);
}

}  // namespace
