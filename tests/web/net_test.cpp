// The page's datagrams: what the page hands in, split into the datagrams the program's
// sockets receive, and which datagrams the page carries out at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/web/web_net.h"

namespace {

using dos::web::Inbox;
using Bytes = std::vector<std::uint8_t>;

// A record as the page writes it: the message's length, the port, the datagram.
Bytes record(std::uint16_t port, const std::string& datagram) {
  const std::size_t length = datagram.size() + 2;
  Bytes r(4 + datagram.size());
  r[0] = static_cast<std::uint8_t>(length);
  r[1] = static_cast<std::uint8_t>(length >> 8);
  r[2] = static_cast<std::uint8_t>(port);
  r[3] = static_cast<std::uint8_t>(port >> 8);
  std::copy(datagram.begin(), datagram.end(), r.begin() + 4);
  return r;
}

Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

std::string text(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

TEST(PageDatagrams, ComeInOrderWithTheirPorts) {
  Inbox in;
  in.take(joined({record(7475, "salt"), record(40001, "relayed")}));
  in.take(record(0x1234, "x"));
  ASSERT_EQ(in.size(), 3u);
  const auto a = in.pop(), b = in.pop(), c = in.pop();
  EXPECT_EQ(a->port, 7475);
  EXPECT_EQ(text(a->bytes), "salt");
  EXPECT_EQ(b->port, 40001);
  EXPECT_EQ(text(b->bytes), "relayed");
  EXPECT_EQ(c->port, 0x1234);
  EXPECT_EQ(text(c->bytes), "x");
  EXPECT_FALSE(in.pop());
  EXPECT_EQ(in.dropped(), 0u);
}

TEST(PageDatagrams, WhatIsNoDatagramIsLeftOutAndTheRestComes) {
  const std::string largest(dos::web::most_datagram_bytes, 'L');
  struct Case {
    const char* what;
    Bytes run;
    std::vector<std::string> kept;
    std::uint64_t dropped;
  };
  const Case cases[] = {
      {"a port and nothing after it",
       joined({{2, 0, 0x33, 0x1d}, record(1, "after")}),
       {"after"},
       1},
      {"shorter than a port", joined({{1, 0, 7}, record(1, "after")}), {"after"}, 1},
      {"an empty message", joined({{0, 0}, record(1, "after")}), {"after"}, 1},
      {"the largest datagram", record(1, largest), {largest}, 0},
      {"one byte more", joined({record(1, largest + "+"), record(1, "after")}), {"after"}, 1},
      // A length that reaches past what was written ends the run: nothing is read past it.
      {"a length past the end", joined({record(1, "first"), {200, 0, 1, 0, 'a'}}), {"first"}, 1},
      {"a length one past the end", {4, 0, 1, 0, 'a'}, {}, 1},
      {"half a length", joined({record(1, "first"), {9}}), {"first"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Inbox in;
    in.take(c.run);
    std::vector<std::string> got;
    while (auto d = in.pop()) got.push_back(text(d->bytes));
    EXPECT_EQ(got, c.kept);
    EXPECT_EQ(in.dropped(), c.dropped);
  }
}

TEST(PageDatagrams, AFullInboxLosesTheNewest) {
  Inbox in;
  Bytes run;
  for (std::size_t i = 0; i < dos::web::most_waiting_datagrams + 3; ++i) {
    const Bytes r = record(static_cast<std::uint16_t>(i), "d");
    run.insert(run.end(), r.begin(), r.end());
  }
  in.take(run);
  EXPECT_EQ(in.size(), dos::web::most_waiting_datagrams);
  EXPECT_EQ(in.dropped(), 3u);
  EXPECT_EQ(in.pop()->port, 0);
  // Room again: the next comes in.
  in.take(record(9999, "again"));
  EXPECT_EQ(in.size(), dos::web::most_waiting_datagrams);
  EXPECT_EQ(in.dropped(), 3u);
}

TEST(PageDatagrams, OnlyTheMeetingServerIsReached) {
  constexpr std::uint32_t server = dos::web::meeting_server_ip;
  // 127.0.0.2 as it is stored: its bytes in order.
  const auto* b = reinterpret_cast<const std::uint8_t*>(&server);
  EXPECT_EQ(Bytes(b, b + 4), (Bytes{127, 0, 0, 2}));
  EXPECT_EQ(dos::web::page_port(server, 7475, 64), 7475);
  EXPECT_EQ(dos::web::page_port(server, 40002, dos::web::most_datagram_bytes), 40002);
  EXPECT_FALSE(dos::web::page_port(server, 7475, dos::web::most_datagram_bytes + 1));
  EXPECT_FALSE(dos::web::page_port(server, 7475, 0));
  // Elsewhere (a host's address the server told, 127.0.0.1, a local one): nothing goes.
  for (const Bytes& ip : {Bytes{127, 0, 0, 1}, Bytes{192, 168, 1, 20}, Bytes{2, 0, 0, 127}}) {
    std::uint32_t other = 0;
    std::memcpy(&other, ip.data(), 4);
    EXPECT_FALSE(dos::web::page_port(other, 7475, 64));
  }
}

}  // namespace
