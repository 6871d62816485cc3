// platform: the current machine, its boot, and the hand-offs to the host: the waits and
// polls through which the program lets the host run, and the way out (a quit, exit).
//
// The devices are files of their own: the keyboard BIOS (bios_keyboard.cpp), the mouse
// driver (mouse_driver.cpp), the timer (timer.cpp), the speaker (speaker.cpp) and the C
// library's random numbers (clib.cpp), beside the video (console.cpp, graphics.cpp,
// vga.cpp, render.cpp, display.cpp). Input from the host reaches them only through the
// input stream (input_stream.cpp).
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <utility>

#include "platform/machine_state.h"

namespace dos {

namespace {

// The host of a machine that nobody booted: time stands still until a wait moves it,
// and a wait for input that can never come is an error instead of a hang.
class NoHost final : public Host {
 public:
  std::int64_t now_ns() override { return now_; }
  std::int64_t wall_seconds() override { return 1'700'000'000 + now_ / 1'000'000'000; }
  void wait_until(std::int64_t deadline_ns, bool wake_on_input) override {
    if (wake_on_input && take_input_flag()) return;
    if (deadline_ns - now_ > 24LL * 3600 * 1'000'000'000) {
      throw std::runtime_error("dos: waiting for input on a machine without a host");
    }
    now_ = std::max(now_, deadline_ns);
  }
  void pump() override {}
  void tone(int) override {}

 private:
  std::int64_t now_ = 0;
};

NoHost no_host;
std::unique_ptr<detail::Machine> current;

using detail::ns_per_ms;

// Polls in a row that run at full speed before each further one rests.
constexpr int free_polls = 16;
constexpr std::int64_t poll_pause_ns = 4 * ns_per_ms;

void fresh(detail::Machine& m, Host& h, bool mouse_present) {
  m.host = &h;
  m.mouse.present = mouse_present;
  detail::timer_start(h.now_ns());
  detail::set_text_mode();
  detail::clear_surface();
  detail::set_standard_dac(m.dac);
  std::fill(m.vga.begin(), m.vga.end(), std::uint8_t{0});
}

}  // namespace

namespace detail {

Surface surface;

Machine& machine() {
  if (!current) {
    current = std::make_unique<Machine>();
    fresh(*current, no_host, true);
  }
  return *current;
}

void check_quit() {
  Machine& m = machine();
  // The window closed during a replay or a network match: nothing of the run to keep.
  if (m.stream.live_quit) throw ProgramExit{0};
  if (!m.quit_requested || m.quitting) return;
  m.quitting = true;
  if (m.quit_hook) m.quit_hook();
  throw ProgramExit{0};
}

void note_input() {
  Machine& m = machine();
  m.input_flag = true;
  ++m.input_serial;
  m.polls_in_a_row = 0;
}

void request_quit() {
  machine().quit_requested = true;
  note_input();
}

void wait(std::int64_t deadline_ns, bool wake_on_input, stream::Query query) {
  Machine& m = machine();
  check_quit();
  m.polls_in_a_row = 0;
  m.host->wait_until(deadline_ns, wake_on_input);
  feed(query);
  check_quit();
}

void poll() {
  Machine& m = machine();
  QueryScope scope;
  check_quit();
  m.host->pump();
  feed(stream::Query::poll);
  check_quit();
  if (++m.polls_in_a_row > free_polls) {
    // A loop that polls without pause: let the core rest (input wakes it). Whatever the
    // buffer holds, so that a loop that never takes its key still lets time pass.
    m.host->rest(m.host->now_ns() + poll_pause_ns);
    // Input that ended the rest gives the program its free polls again: the reads just
    // after it look at once, instead of the next one sleeping until further input (the
    // menu's own read before its loop would meet a click there and miss its release).
    m.polls_in_a_row = std::min(m.polls_in_a_row, free_polls);
    check_quit();
  }
}

}  // namespace detail

using detail::machine;

void boot(Host& h, bool mouse_present) {
  current = std::make_unique<detail::Machine>();
  fresh(*current, h, mouse_present);
}

Host& host() {
  return *machine().host;
}

void exit(int status) {
  throw ProgramExit{status};
}

void set_quit_hook(std::function<void()> hook) {
  machine().quit_hook = std::move(hook);
}

bool take_input_flag() {
  detail::Machine& m = machine();
  const bool f = m.input_flag;
  m.input_flag = false;
  return f;
}

std::uint64_t input_serial() {
  return machine().input_serial;
}

}  // namespace dos
