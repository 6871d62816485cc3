// net: the in-process connection with delay, jitter and loss.
#include "net/sim_link.h"

#include <algorithm>
#include <limits>

namespace net {

namespace {
// ENet's per-packet overhead on the wire (UDP/IP headers, ENet's protocol and command
// headers), so that byte counts compare with the real transport's.
constexpr std::uint64_t header_bytes = 28 + 4 + 12;
}  // namespace

class SimNet::End final : public Link {
 public:
  End(SimNet& net, int side) : net_(net), side_(side) {}

  void send(std::span<const std::uint8_t> bytes) override {
    if (closed_ || net_.dead_[side_]) return;
    sent_ += bytes.size() + header_bytes;
    net_.post(side_, {bytes.begin(), bytes.end()}, false);
  }
  std::optional<std::vector<std::uint8_t>> receive() override {
    deliver();
    if (inbox_.empty()) return std::nullopt;
    std::vector<std::uint8_t> b = std::move(inbox_.front());
    inbox_.pop_front();
    return b;
  }
  bool open() const override { return !closed_ && !peer_closed_; }
  void close() override {
    if (closed_) return;
    closed_ = true;
    if (!net_.dead_[side_]) net_.post(side_, {}, true);
  }
  void service(int) override { deliver(); }
  std::uint64_t bytes_sent() const override { return sent_; }

 private:
  void deliver() {
    if (net_.dead_[side_]) return;
    auto& wire = net_.wire_[1 - side_];
    const std::int64_t now = net_.now_ms_();
    while (!wire.empty() && wire.front().arrive_ms <= now) {
      Packet p = std::move(wire.front());
      wire.pop_front();
      if (p.closing) {
        peer_closed_ = true;
      } else if (!closed_) {
        inbox_.push_back(std::move(p.bytes));
      }
    }
  }

  SimNet& net_;
  int side_;
  bool closed_ = false;
  bool peer_closed_ = false;
  std::uint64_t sent_ = 0;
  std::deque<std::vector<std::uint8_t>> inbox_;
};

SimNet::SimNet(Conditions conditions, std::function<std::int64_t()> now_ms)
    : conditions_(conditions), now_ms_(std::move(now_ms)), random_(conditions.seed) {
  ends_[0] = std::make_unique<End>(*this, 0);
  ends_[1] = std::make_unique<End>(*this, 1);
}

SimNet::~SimNet() = default;

Link& SimNet::end(int side) {
  return *ends_[side & 1];
}

void SimNet::outage(std::int64_t from_ms, std::int64_t until_ms) {
  outage_from_ms_ = from_ms;
  outage_until_ms_ = until_ms;
  // What is on its way meanwhile waits too.
  const std::int64_t after = until_ms + 250 + conditions_.delay_ms;
  for (int side : {0, 1}) {
    for (Packet& p : wire_[side]) {
      if (p.arrive_ms >= from_ms && p.arrive_ms < after) {
        p.arrive_ms = after;
        last_arrival_[side] = std::max(last_arrival_[side], after);
      }
    }
  }
}

void SimNet::kill(int side) {
  // What it sent before still arrives; nothing after.
  dead_[side & 1] = true;
}

std::int64_t SimNet::next_arrival_ms() const {
  std::int64_t t = std::numeric_limits<std::int64_t>::max();
  for (const auto& w : wire_) {
    if (!w.empty()) t = std::min(t, w.front().arrive_ms);
  }
  return t;
}

std::int64_t SimNet::arrival(int from) {
  const Conditions& c = conditions_;
  std::uniform_int_distribution<int> jitter(-c.jitter_ms, c.jitter_ms);
  std::bernoulli_distribution lost(std::clamp(c.loss, 0.0, 0.9));
  // Each lost sending costs a retransmission timeout, as ENet reckons it from the round
  // trip and its variation.
  const std::int64_t rto_ms = 2 * c.delay_ms + 4 * c.jitter_ms + 20;
  std::int64_t t = now_ms_();
  while (lost(random_)) t += rto_ms;
  t += std::max(0, c.delay_ms + jitter(random_));
  // A packet on its way during an outage is sent again after it (ENet's resends are
  // at most half a second apart, see enet_link.cpp).
  if (t - c.delay_ms < outage_until_ms_ && t >= outage_from_ms_)
    t = outage_until_ms_ + 250 + c.delay_ms;
  // In order: nothing overtakes the packet before it.
  t = std::max(t, last_arrival_[from]);
  last_arrival_[from] = t;
  return t;
}

void SimNet::post(int from, std::vector<std::uint8_t> bytes, bool closing) {
  wire_[from].push_back(Packet{arrival(from), std::move(bytes), closing});
}

}  // namespace net
