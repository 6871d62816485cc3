// net: two ends of a connection inside one process, on a clock the test moves, with the
// delay, jitter and loss of a real network. A lost packet is delivered again after a
// retransmission timeout and holds back everything behind it, which is what ENet's
// reliable, ordered channel makes of loss; the code above sees only later arrivals.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "net/link.h"

namespace net {

struct Conditions {
  int delay_ms = 0;   // one way; the round trip is twice this
  int jitter_ms = 0;  // each packet's delay varies by up to this either way
  double loss = 0.0;  // chance that one sending of a packet is lost
  std::uint32_t seed = 1;
};

class SimNet {
 public:
  // `now_ms` is the clock both ends run on.
  SimNet(Conditions conditions, std::function<std::int64_t()> now_ms);
  ~SimNet();
  SimNet(const SimNet&) = delete;
  SimNet& operator=(const SimNet&) = delete;

  Link& end(int side);  // 0 or 1
  // The side's program is gone without a word (killed, unplugged): it sends and hears
  // nothing more, and its peer learns of it only by the silence.
  void kill(int side);
  // Nothing gets through either way from from_ms until until_ms (a Wi-Fi hiccup): what
  // is sent meanwhile arrives after it.
  void outage(std::int64_t from_ms, std::int64_t until_ms);
  // When the next packet of the side's sending would arrive at the earliest (for a test
  // clock that jumps from event to event); INT64_MAX when nothing is on the way.
  std::int64_t next_arrival_ms() const;

 private:
  class End;
  struct Packet {
    std::int64_t arrive_ms;
    std::vector<std::uint8_t> bytes;
    bool closing;
  };
  void post(int from, std::vector<std::uint8_t> bytes, bool closing);
  std::int64_t arrival(int from);

  Conditions conditions_;
  std::function<std::int64_t()> now_ms_;
  std::mt19937 random_;
  std::unique_ptr<End> ends_[2];
  std::deque<Packet> wire_[2];  // packets on their way from side i
  std::int64_t last_arrival_[2] = {0, 0};
  bool dead_[2] = {false, false};
  std::int64_t outage_from_ms_ = 0, outage_until_ms_ = 0;
  friend class End;
};

}  // namespace net
