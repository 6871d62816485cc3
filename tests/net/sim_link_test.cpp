// The in-process connection: its delay, its order under jitter, loss as lateness, a
// closed end and a killed one.
#include "net/sim_link.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// One connection whose clock the test sets by hand through `now`. The clock lambda holds `this`,
// so a Wire must not be copied or moved.
struct Wire {
  std::int64_t now = 0;
  net::SimNet net;
  explicit Wire(net::Conditions c) : net(c, [this] { return now; }) {}
  void send(int side, std::uint8_t value) {
    const std::uint8_t b[1] = {value};
    net.end(side).send(b);
  }
};

TEST(SimLink, APacketArrivesAfterTheDelayAndNotBefore) {
  Wire w({.delay_ms = 50});
  w.send(0, 1);
  w.now = 49;
  EXPECT_FALSE(w.net.end(1).receive());
  w.now = 50;
  const auto got = w.net.end(1).receive();
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)[0], 1);
  EXPECT_FALSE(w.net.end(0).receive()) << "nothing comes back by itself";
}

TEST(SimLink, JitterAndLossMakePacketsLateButNeverLostOrOutOfOrder) {
  Wire w({.delay_ms = 50, .jitter_ms = 20, .loss = 0.05, .seed = 7});
  std::vector<std::int64_t> arrivals;
  std::vector<int> order;
  for (int i = 0; i < 2000; ++i) {
    w.now = i;
    // The payload is the low byte of the packet's number, 44 for packet 300, and the check below
    // masks the same way. At one packet a millisecond, 20 ms of jitter would mix them if the link
    // let it.
    w.send(0, static_cast<std::uint8_t>(i));
    while (auto b = w.net.end(1).receive()) {
      order.push_back((*b)[0]);
      arrivals.push_back(w.now);
    }
  }
  for (w.now = 2000; w.now < 5000; ++w.now) {
    while (auto b = w.net.end(1).receive()) order.push_back((*b)[0]);
  }
  ASSERT_EQ(order.size(), 2000u);
  for (std::size_t i = 0; i < order.size(); ++i) ASSERT_EQ(order[i], static_cast<int>(i & 0xFF));
  // Sending must cost more than the 2000 bytes of payload, yet on average less than 64 bytes a
  // packet.
  EXPECT_LT(w.net.end(0).bytes_sent(), 2000u * 64);
  EXPECT_GT(w.net.end(0).bytes_sent(), 2000u);
}

TEST(SimLink, ACloseReachesThePeerAfterWhatWasSentBeforeIt) {
  Wire w({.delay_ms = 10});
  w.send(0, 9);
  w.net.end(0).close();
  EXPECT_FALSE(w.net.end(0).open());
  EXPECT_TRUE(w.net.end(1).open());
  w.now = 10;
  // The packet is taken first: the close must not overtake it, though the clock has reached the
  // delay of both.
  EXPECT_TRUE(w.net.end(1).receive());
  EXPECT_FALSE(w.net.end(1).open());
}

TEST(SimLink, AKilledEndFallsSilentWithoutAWord) {
  Wire w({.delay_ms = 10});
  w.net.kill(1);
  // One packet each way: neither the killed end's own nor the one sent to it may arrive, however
  // long the wait.
  w.send(1, 5);
  w.send(0, 6);
  w.now = 1000;
  EXPECT_FALSE(w.net.end(0).receive());
  EXPECT_TRUE(w.net.end(0).open()) << "only silence tells";
  EXPECT_FALSE(w.net.end(1).receive());
}

}  // namespace
