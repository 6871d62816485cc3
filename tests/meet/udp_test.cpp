// The meeting server's UDP socket on a machine with several addresses (here 127.0.0.2 and
// 127.0.0.3 of the loopback's, beside 127.0.0.1): whom it answers from which address,
// with a table of recent senders too small for all of them (two: one slot).
#include "meet/udp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace {

using namespace meet;

std::uint32_t ip(const char* text) {
  in_addr a{};
  ::inet_pton(AF_INET, text, &a);
  return a.s_addr;
}

struct Quiet final : Outbox {
  void send(std::uint16_t, const Endpoint&, std::span<const std::uint8_t>) override {}
  std::optional<std::uint16_t> open_port() override { return std::nullopt; }
  void close_port(std::uint16_t) override {}
};

// A client on 127.0.0.1; `to` sends to the server at one of its addresses, `heard` tells
// the server address the next datagram came from (empty: none came).
class Client {
 public:
  Client() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = ip("127.0.0.1");
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    self_ = Endpoint{a.sin_addr.s_addr, ntohs(a.sin_port), 0};
  }
  ~Client() { ::close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  const Endpoint& self() const { return self_; }
  void to(const char* server_ip, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = ip(server_ip);
    a.sin_port = htons(port);
    const auto d = encode_salt_ask();
    ::sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  std::string heard() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) return "";
    std::uint8_t b[64];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    if (::recvfrom(fd_, b, sizeof b, 0, reinterpret_cast<sockaddr*>(&from), &len) < 0) return "";
    char text[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    return text;
  }

 private:
  int fd_;
  Endpoint self_;
};

TEST(MeetUdp, EachSenderIsAnsweredFromTheAddressItLastAskedAt) {
  UdpSocket socket(0, 2);
  Quiet quiet;
  Server server(
      socket.port(), {}, quiet, [](const std::string&) {}, 0);
  const std::uint16_t port = socket.port();
  const std::vector<std::uint8_t> hello{0x81, 1, 2};
  // Takes what has come, then says hello to each client.
  const auto answer = [&](std::initializer_list<Client*> clients) {
    while (socket.receive_into(server, 0)) {
    }
    for (Client* c : clients) socket.send(c->self(), hello);
  };

  // One address asked at: every answer from it.
  Client first, a, b, moved;
  first.to("127.0.0.2", port);
  moved.to("127.0.0.2", port);
  ::usleep(20'000);
  answer({&first, &moved});
  EXPECT_EQ(first.heard(), "127.0.0.2");
  EXPECT_EQ(moved.heard(), "127.0.0.2");

  // A second address: two senders there, both kept in the one slot.
  a.to("127.0.0.3", port);
  ::usleep(10'000);
  b.to("127.0.0.3", port);
  ::usleep(20'000);
  answer({&a, &b, &first});
  EXPECT_EQ(a.heard(), "127.0.0.3");
  EXPECT_EQ(b.heard(), "127.0.0.3");
  // Never asked at the second: from the first address.
  EXPECT_EQ(first.heard(), "127.0.0.2");

  // A sender that asks at another address now is answered from that one; the one it
  // pushed out of the slot (a) is answered from the first address.
  moved.to("127.0.0.3", port);
  ::usleep(20'000);
  answer({&moved, &b, &a});
  EXPECT_EQ(moved.heard(), "127.0.0.3");
  EXPECT_EQ(b.heard(), "127.0.0.3");
  EXPECT_EQ(a.heard(), "127.0.0.2");
  moved.to("127.0.0.2", port);
  ::usleep(20'000);
  answer({&moved});
  EXPECT_EQ(moved.heard(), "127.0.0.2");
}

}  // namespace
