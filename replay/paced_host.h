// replay: the pace of a replay shown in a window. Wraps the window's host and gives the
// machine a clock of its own that can stand still (pause) or run 8 times as fast, so that
// the program's own delays and the recorded waits for input keep their proportions.
#pragma once

#include <cstdint>

#include "platform/host.h"
#include "platform/machine.h"

namespace replay {

class PacedHost final : public dos::Host {
 public:
  explicit PacedHost(dos::Host& inner);

  std::int64_t now_ns() override;
  std::int64_t wall_seconds() override;
  void wait_until(std::int64_t deadline_ns, bool wake_on_input) override;
  void pump() override;
  void tone(int hz) override;

  bool paused() const { return paused_; }
  void set_paused(bool paused);
  int speed() const { return speed_; }
  void set_speed(int times);

  // The watcher's keys, as a host's key filter: Space pauses and goes on, Right runs the
  // replay 8 times as fast and back, Esc ends it. Every key is taken, so none reaches the
  // replayed run; a held key does not toggle again and again.
  bool watch_key(dos::Key key, bool repeat);
  static constexpr int fast_speed = 8;

 private:
  dos::Host& inner_;
  std::int64_t base_inner_ns_;
  std::int64_t base_ns_ = 0;
  int speed_ = 1;
  bool paused_ = false;
  int tone_hz_ = 0;
};

}  // namespace replay
