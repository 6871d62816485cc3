// platform/headless: the test host. Waits move a virtual clock at once; scripted input is
// delivered when its time comes; a program that waits for input the script no longer
// holds ends with HeadlessStarved instead of hanging.
#include "platform/headless/headless.h"

#include <algorithm>
#include <cstdio>

#include "platform/pc.h"
#include "platform/png.h"
#include "platform/quit_signals.h"

namespace dos {

namespace {

// Plays the outside world on a virtual clock that moves only inside waits and rests, so no real
// time is slept away. Script calls queue events sorted by time; a wait, rest or poll then runs the
// hook, delivers what is due through the input functions and counts a frame, in that order. The
// time of the last input is kept alongside, and a program that goes on asking after the script has
// run dry is stopped by an exception.
constexpr std::int64_t ns_per_ms = 1'000'000;
constexpr std::int64_t frame_period_ns = 16'666'667;  // a 60 Hz display

}  // namespace

HeadlessHost::HeadlessHost(std::int64_t start_wall_seconds) : start_wall_(start_wall_seconds) {}

std::int64_t HeadlessHost::now_ns() {
  return now_ns_;
}

std::int64_t HeadlessHost::wall_seconds() {
  return start_wall_ + now_ns_ / 1'000'000'000;
}

std::int64_t HeadlessHost::now_ms() const {
  return now_ns_ / ns_per_ms;
}

// Comparing serials also catches input that a hook feeds straight into the machine, so that it
// restarts the starvation count just as scripted input does.
void HeadlessHost::note_input() {
  const std::uint64_t serial = input_serial();
  if (serial != last_serial_) {
    last_serial_ = serial;
    last_input_ns_ = now_ns_;
  }
}

void HeadlessHost::run_hook() {
  // A hook may itself wait or poll, which leads back here; the flag makes that inner call do
  // nothing instead of recursing.
  if (!hook_ || in_hook_) return;
  in_hook_ = true;
  try {
    hook_();
  } catch (...) {
    // Without this reset, a hook that threw once would not be called by later waits.
    in_hook_ = false;
    throw;
  }
  in_hook_ = false;
  note_input();
}

void HeadlessHost::deliver_due() {
  // A caught quit signal (platform/quit_signals.h) is a quit request, as in the window.
  if (take_quit_signal()) input_quit();
  while (!events_.empty() && events_.front().t_ns <= now_ns_) {
    // A copy, since a reference to the front would dangle after the pop.
    const Event e = events_.front();
    events_.pop_front();
    switch (e.kind) {
      case Event::Kind::key:
        input_code(e.code);
        break;
      case Event::Kind::mouse:
        input_mouse_move(e.x, e.y);
        input_mouse_buttons(e.buttons);
        break;
      case Event::Kind::quit:
        input_quit();
        break;
    }
    last_input_ns_ = now_ns_;
  }
  note_input();
}

void HeadlessHost::maybe_present() {
  if (now_ns_ < next_frame_ns_) return;
  if (take_dirty_rows().empty() && presents_ > 0) return;
  ++presents_;
  // Counted from now, not from the last due time: a jump of 10 seconds gives one frame, not 600.
  next_frame_ns_ = now_ns_ + frame_period_ns;
}

void HeadlessHost::check_poll_starvation(const char* what) {
  // Both must hold: an empty script and a long silence. By default, with the last input at minute
  // 5, polling throws from minute 35 on.
  if (!events_.empty() || now_ns_ - last_input_ns_ < starve_after_ns_) return;
  char msg[200];
  std::snprintf(msg, sizeof msg,
                "headless: the program has %s for %lld ms of virtual time (now %lld ms) and the "
                "script holds no more input",
                what, static_cast<long long>((now_ns_ - last_input_ns_) / ns_per_ms),
                static_cast<long long>(now_ms()));
  throw HeadlessStarved(msg);
}

void HeadlessHost::wait_until(std::int64_t deadline_ns, bool wake_on_input) {
  run_hook();
  deliver_due();
  maybe_present();
  for (;;) {
    // Tested before the deadline, so input from the hook or an overdue event ends the wait with
    // the clock unmoved.
    if (wake_on_input && take_input_flag()) return;
    if (now_ns_ >= deadline_ns) return;
    const bool next_in_time = !events_.empty() && events_.front().t_ns <= deadline_ns;
    if (!next_in_time) {
      // A waking wait this long is taken as one that only a key can end, and stops at once instead
      // of jumping ahead. By default 31 minutes throws here, while exactly 30 goes on to the next
      // check.
      if (wake_on_input && deadline_ns - now_ns_ > starve_after_ns_) {
        char msg[160];
        std::snprintf(msg, sizeof msg,
                      "headless: the program waits for a key at %lld ms of virtual time and the "
                      "script holds no more input",
                      static_cast<long long>(now_ms()));
        throw HeadlessStarved(msg);
      }
      // Catches programs that poll through many short waits, whose silence adds up. Plain waits
      // are exempt, as time alone ends them.
      if (wake_on_input) check_poll_starvation("polled");
      now_ns_ = deadline_ns;
      deliver_due();
      if (wake_on_input) take_input_flag();
      return;
    }
    if (!wake_on_input) {
      // Input during a plain wait waits in the buffer; the wait runs to its end.
      now_ns_ = deadline_ns;
      deliver_due();
      return;
    }
    // The clock stops at the event, not the deadline: waiting from 200 to 1000 ms with a key at
    // 450 returns at 450, on the next turn of the loop. The max keeps time from running backwards.
    now_ns_ = std::max(now_ns_, events_.front().t_ns);
    deliver_due();
  }
}

void HeadlessHost::rest(std::int64_t deadline_ns) {
  run_hook();
  deliver_due();
  maybe_present();
  const std::uint64_t serial = input_serial();
  // New input since the last rest returns at once without moving the clock, giving the program a
  // chance to look at it. Only a further rest with nothing new jumps ahead.
  if (serial != rested_serial_) {
    rested_serial_ = serial;
    return;
  }
  if (events_.empty()) {
    // Nothing will come but what a hook feeds: time passes as for a short wait.
    wait_until(deadline_ns, true);
    return;
  }
  // Nothing the program polls for has a time: the next input is what ends the rest.
  now_ns_ = std::max(now_ns_, events_.front().t_ns);
  deliver_due();
  take_input_flag();
}

void HeadlessHost::pump() {
  run_hook();
  deliver_due();
  maybe_present();
  // Comes last, so that input just delivered restarts the count first. Polling itself moves no
  // time.
  check_poll_starvation("polled");
}

void HeadlessHost::tone(int hz) {
  // Repeating the current tone, or silencing a silent speaker, logs nothing.
  if (hz == tone_hz_) return;
  tone_hz_ = hz;
  tones_.push_back(Tone{now_ms(), hz});
}

// The upper bound places an event after those of equal time, which keeps the codes of keys_after
// in the order given.
void HeadlessHost::add(Event e) {
  const auto at = std::upper_bound(events_.begin(), events_.end(), e.t_ns,
                                   [](std::int64_t t, const Event& ev) { return t < ev.t_ns; });
  events_.insert(at, e);
}

void HeadlessHost::key_at(std::int64_t t_ms, std::uint16_t code) {
  add(Event{t_ms * ns_per_ms, Event::Kind::key, code, 0, 0, 0});
}

void HeadlessHost::key_after(std::int64_t delay_ms, std::uint16_t code) {
  add(Event{now_ns_ + delay_ms * ns_per_ms, Event::Kind::key, code, 0, 0, 0});
}

void HeadlessHost::keys_after(std::int64_t delay_ms, std::initializer_list<std::uint16_t> codes) {
  for (std::uint16_t c : codes) key_after(delay_ms, c);
}

void HeadlessHost::key_held_at(std::int64_t t_ms, std::uint16_t code, std::int64_t hold_ms) {
  constexpr std::int64_t typematic_delay_ns = 500 * ns_per_ms;
  constexpr std::int64_t typematic_period_ns = 10'000'000'000 / 109;  // 10.9 a second
  const std::int64_t from = t_ms * ns_per_ms;
  const std::int64_t until = from + hold_ms * ns_per_ms;
  add(Event{from, Event::Kind::key, code, 0, 0, 0});
  // A key held for 700 ms gives four codes: the press, then repeats at 500, about 592 and about
  // 683 ms. The end is exclusive, so a hold of 500 ms gives the press alone.
  for (std::int64_t t = from + typematic_delay_ns; t < until; t += typematic_period_ns)
    add(Event{t, Event::Kind::key, code, 0, 0, 0});
}

void HeadlessHost::mouse_at(std::int64_t t_ms, int x, int y, int buttons) {
  add(Event{t_ms * ns_per_ms, Event::Kind::mouse, 0, x, y, buttons});
}

void HeadlessHost::quit_at(std::int64_t t_ms) {
  add(Event{t_ms * ns_per_ms, Event::Kind::quit, 0, 0, 0, 0});
}

bool HeadlessHost::script_empty() const {
  return events_.empty();
}

void HeadlessHost::on_wait(std::function<void()> hook) {
  hook_ = std::move(hook);
}

void HeadlessHost::set_starve_after_ms(std::int64_t ms) {
  starve_after_ns_ = ms * ns_per_ms;
}

const std::vector<HeadlessHost::Tone>& HeadlessHost::tones() const {
  return tones_;
}

VideoMode HeadlessHost::mode() const {
  return screen().mode;
}

Cell HeadlessHost::cell(int col, int row) const {
  if (col < 1 || col > text_cols || row < 1 || row > text_rows) return Cell{};
  // Counting from 1, column 1 of row 2 is index 80.
  return screen().cells[static_cast<std::size_t>((row - 1) * text_cols + (col - 1))];
}

std::string HeadlessHost::text_row(int row) const {
  std::string out;
  if (row < 1 || row > text_rows) return out;
  const auto cells = screen().cells;
  for (int col = 0; col < text_cols; ++col)
    out.push_back(
        static_cast<char>(cells[static_cast<std::size_t>((row - 1) * text_cols + col)].ch));
  return out;
}

int HeadlessHost::pixel(int x, int y) const {
  const ScreenView v = screen();
  if (v.mode == VideoMode::mode13h) {
    if (x < 0 || y < 0 || x >= vga_width || y >= vga_height) return 0;
    return v.pixels[static_cast<std::size_t>(y * vga_width + x)];
  }
  return getpixel(x, y);
}

bool HeadlessHost::write_png(const std::string& path) const {
  return png::write_screen(path);
}

int HeadlessHost::presents() const {
  return presents_;
}

// Only ProgramExit becomes a status; HeadlessStarved and other exceptions pass through to the
// caller.
int run(HeadlessHost& host, const std::function<void()>& body, bool mouse_present) {
  boot(host, mouse_present);
  try {
    body();
  } catch (const ProgramExit& e) {
    return e.status;
  }
  return -1;
}

}  // namespace dos
