// vilppu-meet itself on the loopback address: a host enrols, a guest finds it, the relay
// carries their datagrams; a server with several addresses answers from the one asked at;
// the command line's faults and a taken port end it with their status; SIGTERM ends it
// with 0 and a last line.
#include "tests/meet/program.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "meet/wire.h"

namespace {

using namespace meet;
using meet::test::free_port;
using meet::test::Program;

// A UDP socket on the loopback address.
class Client {
 public:
  Client() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    self_ = Endpoint{a.sin_addr.s_addr, ntohs(a.sin_port), 0};
  }
  ~Client() { ::close(fd_); }
  const Endpoint& self() const { return self_; }
  void send_to(std::uint16_t port, const std::vector<std::uint8_t>& d) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    ::sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  std::optional<std::vector<std::uint8_t>> next(int wait_ms = 2000) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, wait_ms) <= 0) return std::nullopt;
    std::vector<std::uint8_t> b(2048);
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const auto n = ::recvfrom(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) return std::nullopt;
    b.resize(static_cast<std::size_t>(n));
    last_from_ = ntohs(from.sin_port);
    return b;
  }
  // The port the last datagram came from.
  std::uint16_t last_from() const { return last_from_; }

 private:
  int fd_;
  Endpoint self_;
  std::uint16_t last_from_ = 0;
};

TEST(MeetProgram, AHostIsFoundAndTheRelayCarriesOnLoopback) {
  const std::uint16_t port = free_port();
  Program server({"--port", std::to_string(port), "--max-hosts", "5"});
  ASSERT_TRUE(server.wait_for("listening on UDP port " + std::to_string(port)));
  Client host, guest;
  std::optional<SaltAnswer> salt;
  for (int i = 0; i < 20 && !salt; ++i) {
    host.send_to(port, encode_salt_ask());
    if (const auto a = host.next(200)) salt = decode_salt(*a);
  }
  ASSERT_TRUE(salt);
  Enrol e;
  e.cookie = salt->cookie;
  e.epoch = salt->epoch;
  e.name.fill(7);
  e.owner.fill(9);
  host.send_to(port, encode(e));
  const auto enrolled = decode_enrolled(host.next().value_or(std::vector<std::uint8_t>{}));
  ASSERT_TRUE(enrolled);
  EXPECT_EQ(enrolled->public_address, host.self());
  ASSERT_TRUE(server.wait_for("enrolled"));

  guest.send_to(port, encode_salt_ask());
  const auto gsalt = decode_salt(guest.next().value_or(std::vector<std::uint8_t>{}));
  ASSERT_TRUE(gsalt);
  Lookup l{gsalt->cookie, gsalt->epoch, e.name};
  guest.send_to(port, encode(l));
  const auto met = decode_meet(guest.next().value_or(std::vector<std::uint8_t>{}));
  ASSERT_TRUE(met);
  EXPECT_EQ(met->host, host.self());
  EXPECT_EQ(decode_peer(host.next().value_or(std::vector<std::uint8_t>{})), guest.self());

  host.send_to(port, encode(RelayAsk{salt->cookie, salt->epoch, e.name, e.owner}));
  guest.send_to(port, encode(RelayAsk{gsalt->cookie, gsalt->epoch, e.name, {}}));
  const auto to_host = decode_relay_ready(host.next().value_or(std::vector<std::uint8_t>{}));
  const auto to_guest = decode_relay_ready(guest.next().value_or(std::vector<std::uint8_t>{}));
  ASSERT_TRUE(to_host && to_guest);
  EXPECT_EQ(to_host->other, guest.self());
  EXPECT_EQ(to_guest->other, host.self());
  EXPECT_EQ(to_host->port, to_guest->port);
  EXPECT_NE(to_host->port, port);
  // Each side knocks at the pair's port with its token; the server answers there.
  for (auto [side, ready] : {std::pair{&host, *to_host}, {&guest, *to_guest}}) {
    side->send_to(ready.port, encode(Punch{ready.token, false}));
    const auto answer = decode_punch(side->next().value_or(std::vector<std::uint8_t>{}));
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->answer);
    EXPECT_EQ(answer->nonce, ready.token);
    EXPECT_EQ(side->last_from(), ready.port);
  }
  // The match goes through the pair's own port, and comes from it.
  const std::vector<std::uint8_t> d{0x81, 2, 3, 4, 5};
  host.send_to(to_host->port, d);
  EXPECT_EQ(guest.next(), d);
  EXPECT_EQ(guest.last_from(), to_host->port);
  guest.send_to(to_host->port, d);
  EXPECT_EQ(host.next(), d);
  EXPECT_EQ(host.last_from(), to_host->port);
  // Nothing of the match at the main port, nor from a stranger at the pair's.
  host.send_to(port, d);
  Client stranger;
  stranger.send_to(to_host->port, d);
  EXPECT_FALSE(guest.next(300));
  ASSERT_TRUE(server.wait_for("relaying between host"));

  server.signal(SIGTERM);
  EXPECT_EQ(server.wait(), 0);
  EXPECT_TRUE(server.wait_for("stopping: 1 hosts, 1 relayed pairs let go")) << server.output();
}

// Enrols a host under `name`, has a guest look it up, and both ask for the relay: the
// guest's relay_ready, or the refusal's reason.
std::variant<RelayReady, Reason> relay_pair(std::uint16_t port, Client& host, Client& guest,
                                            std::uint8_t name) {
  const auto salt_of = [&](Client& c) {
    std::optional<SaltAnswer> salt;
    for (int i = 0; i < 20 && !salt; ++i) {
      c.send_to(port, encode_salt_ask());
      if (const auto a = c.next(200)) salt = decode_salt(*a);
    }
    return salt.value_or(SaltAnswer{});
  };
  const SaltAnswer hs = salt_of(host), gs = salt_of(guest);
  Enrol e;
  e.cookie = hs.cookie;
  e.epoch = hs.epoch;
  e.name.fill(name);
  e.owner.fill(name);
  host.send_to(port, encode(e));
  host.next();
  guest.send_to(port, encode(Lookup{gs.cookie, gs.epoch, e.name}));
  guest.next();
  host.next();
  host.send_to(port, encode(RelayAsk{hs.cookie, hs.epoch, e.name, e.owner}));
  guest.send_to(port, encode(RelayAsk{gs.cookie, gs.epoch, e.name, {}}));
  const auto d = guest.next().value_or(std::vector<std::uint8_t>{});
  if (const auto r = decode_relay_ready(d)) return *r;
  return decode_refused(d).value_or(Refused{Reason::none}).reason;
}

TEST(MeetProgram, ThePairsPortsComeFromTheirRangeAndARangeUsedUpIsAFullServer) {
  const std::uint16_t port = free_port(), relay = free_port();
  Program server({"--port", std::to_string(port), "--relay-ports",
                  std::to_string(relay) + "-" + std::to_string(relay)});
  ASSERT_TRUE(server.wait_for("UDP ports " + std::to_string(relay) + "-" + std::to_string(relay)))
      << server.output();
  Client h1, g1, h2, g2;
  const auto first = relay_pair(port, h1, g1, 1);
  ASSERT_TRUE(std::holds_alternative<RelayReady>(first));
  EXPECT_EQ(std::get<RelayReady>(first).port, relay);
  const auto second = relay_pair(port, h2, g2, 2);
  ASSERT_TRUE(std::holds_alternative<Reason>(second));
  EXPECT_EQ(std::get<Reason>(second), Reason::relay_full);
  EXPECT_TRUE(server.wait_for("(no port left)")) << server.output();
}

TEST(MeetProgram, ItTakesAllTheOpenFilesItMayAndHoldsNoMorePairsThanThey) {
  // A soft limit under the hard one is raised; the pairs stay within what is left beside
  // the program's own (64) and the pages' connections.
  const std::uint16_t port = free_port();
  Program server({"--port", std::to_string(port), "--max-pages", "36"},
                 std::pair<rlim_t, rlim_t>{80, 200});
  EXPECT_TRUE(server.wait_for("at most 100 relayed pairs: the system gives 200 open files"))
      << server.output();
  EXPECT_TRUE(server.wait_for("100 relayed pairs, on any free UDP port")) << server.output();
}

// A client that hears one address of the server only (a connected socket: what a home
// router's NAT lets in is the answer from where its datagram went).
class Listener {
 public:
  Listener(const char* server_ip, std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    self_ = Endpoint{a.sin_addr.s_addr, ntohs(a.sin_port), 0};
    sockaddr_in to{};
    to.sin_family = AF_INET;
    ::inet_pton(AF_INET, server_ip, &to.sin_addr);
    to.sin_port = htons(port);
    ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  ~Listener() { ::close(fd_); }
  const Endpoint& self() const { return self_; }
  void send(const std::vector<std::uint8_t>& d) { ::send(fd_, d.data(), d.size(), 0); }
  std::vector<std::uint8_t> next(int wait_ms = 1000) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, wait_ms) <= 0) return {};
    std::vector<std::uint8_t> b(2048);
    const auto n = ::recv(fd_, b.data(), b.size(), 0);
    b.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return b;
  }
  std::optional<SaltAnswer> salt() {
    for (int i = 0; i < 5; ++i) {
      send(encode_salt_ask());
      if (auto a = decode_salt(next(300))) return a;
    }
    return std::nullopt;
  }

 private:
  int fd_;
  Endpoint self_;
};

// The server's machine has several addresses (here 127.0.0.2 and 127.0.0.3 of the
// loopback's): each asker is answered from the address it asked at, also a host told of
// its guest after the guest asked at the other one.
TEST(MeetProgram, AServerWithSeveralAddressesAnswersFromTheOneItWasAskedAt) {
  const std::uint16_t port = free_port();
  Program server({"--port", std::to_string(port)});
  ASSERT_TRUE(server.wait_for("listening on UDP port " + std::to_string(port)));
  Listener host("127.0.0.2", port), guest("127.0.0.3", port), other("127.0.0.1", port);
  const auto salt = host.salt();
  ASSERT_TRUE(salt) << "no answer from 127.0.0.2";
  const auto gsalt = guest.salt();
  ASSERT_TRUE(gsalt) << "no answer from 127.0.0.3";
  ASSERT_TRUE(other.salt()) << "no answer from 127.0.0.1";
  Enrol e;
  e.cookie = salt->cookie;
  e.epoch = salt->epoch;
  e.name.fill(7);
  e.owner.fill(9);
  host.send(encode(e));
  ASSERT_TRUE(decode_enrolled(host.next()));
  guest.send(encode(Lookup{gsalt->cookie, gsalt->epoch, e.name}));
  const auto met = decode_meet(guest.next());
  ASSERT_TRUE(met);
  EXPECT_EQ(met->host, host.self());
  EXPECT_EQ(decode_peer(host.next()), guest.self());
}

TEST(MeetProgram, AWrongCommandLineOrATakenPortEndsItWithItsStatus) {
  const struct {
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {{"--port"}, 64, "needs a number"},
      {{"--port", "0"}, 64, "from 1 to 65535"},
      {{"--port=70000"}, 64, "from 1 to 65535"},
      {{"--max-hosts", "many"}, 64, "not 'many'"},
      {{"--listen"}, 64, "unknown option '--listen'"},
      {{"--relay-ports"}, 64, "needs two ports, FIRST-LAST"},
      {{"--relay-ports", "4000"}, 64, "takes FIRST-LAST"},
      {{"--relay-ports", "4010-4000"}, 64, "not '4010-4000'"},
      {{"--relay-ports=0-10"}, 64, "not '0-10'"},
      {{"--relay-ports", "4000-70000"}, 64, "not '4000-70000'"},
      {{"--relay-ports", "4000-"}, 64, "not '4000-'"},
  };
  for (const auto& c : cases) {
    Program p(c.args);
    EXPECT_EQ(p.wait(), c.status) << c.args[0];
    EXPECT_TRUE(p.wait_for(c.says)) << p.output();
  }
  const std::uint16_t port = free_port();
  Program first({"--port", std::to_string(port)});
  ASSERT_TRUE(first.wait_for("listening"));
  Program second({"--port", std::to_string(port)});
  EXPECT_EQ(second.wait(), 69);
  EXPECT_TRUE(second.wait_for("cannot listen on UDP port " + std::to_string(port)));
  for (const int s : {SIGHUP}) {
    first.signal(s);
    EXPECT_EQ(first.wait(), 0);
  }
}

}  // namespace
