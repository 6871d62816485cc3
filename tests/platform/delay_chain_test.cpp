// The game's pace on a host whose waits end late, as a window's do (a frame shown, a slow
// wake-up): a chain of delays keeps the period it asks for, the lateness paid back by the
// next delay, and a delay begun after a pause of the program's own starts afresh.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/machine.h"
#include "platform/pc.h"

namespace {

// Every wait ends `late_ns` after its deadline.
class LateHost final : public dos::Host {
 public:
  explicit LateHost(std::int64_t late_ns) : late_ns_(late_ns) {}
  std::int64_t now_ns() override { return now_; }
  std::int64_t wall_seconds() override { return 1'700'000'000 + now_ / 1'000'000'000; }
  void wait_until(std::int64_t deadline_ns, bool) override {
    if (deadline_ns > now_) now_ = deadline_ns + late_ns_;
  }
  void pump() override {}
  void tone(int) override {}
  void work(std::int64_t ns) { now_ += ns; }  // the program's own time between delays

 private:
  std::int64_t late_ns_;
  std::int64_t now_ = 5'000'000'000;  // a host's clock that did not start at the boot
};

TEST(DelayChain, LateWakeUpsArePaidBackAndAPauseIsNot) {
  constexpr std::int64_t ms = 1'000'000;
  const struct {
    std::int64_t late_ms, work_ms;
    int delay_ms, count;
    std::int64_t total_ms;  // from the chain's first delay to its last work's end
  } cases[] = {
      {0, 0, 10, 100, 1000},
      {5, 0, 10, 100, 1005},   // each wake-up 5 ms late: only the last one shows
      {15, 0, 10, 100, 1005},  // later than a step: the next delay has no wait left
      {5, 1, 10, 100, 1006},   // the program's own work is inside the period (the last after it)
      {30, 0, 10, 10, 400},    // a wake-up later than the chain's slack starts afresh
      {0, 25, 10, 10, 350},    // and so does work longer than it
      {5, 0, 1000, 3, 3005},   // a second's pause (sleep) chains like a step
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "late " << c.late_ms << " work " << c.work_ms << " delay " << c.delay_ms);
    LateHost host(c.late_ms * ms);
    dos::boot(host);
    // The chain's start: a delay after a pause long enough to start afresh.
    host.work(1000 * ms);
    const std::int64_t start = host.now_ns();
    for (int i = 0; i < c.count; ++i) {
      dos::delay(c.delay_ms);
      host.work(c.work_ms * ms);
    }
    EXPECT_EQ((host.now_ns() - start) / ms, c.total_ms);
  }
}

}  // namespace
