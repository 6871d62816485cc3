// platform/headless: the test host. A virtual clock that waits advance at once, scripted
// keys and mouse at virtual times, the screens read back as cells, pixels and PNG, and
// the tones logged with their times. The same script gives the same run.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/machine.h"

namespace dos {

// Thrown from a wait when the program waits for input that the script no longer holds
// (a blocking key wait, or polling for a long virtual time with nothing left to come).
struct HeadlessStarved : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class HeadlessHost final : public Host {
 public:
  // Virtual time starts at 0 ms; time() starts at start_wall_seconds.
  explicit HeadlessHost(std::int64_t start_wall_seconds = 1'700'000'000);

  // Host interface.
  std::int64_t now_ns() override;
  std::int64_t wall_seconds() override;
  void wait_until(std::int64_t deadline_ns, bool wake_on_input) override;
  void pump() override;
  // As the window rests: until the next scripted input comes, however far ahead it is
  // (when the script holds none, to deadline_ns). Input that came since the last rest
  // began ends it at once, unseen as the program may not have looked at it yet.
  void rest(std::int64_t deadline_ns) override;
  void tone(int hz) override;

  // Script. Times are virtual milliseconds since the host was made; an event whose time
  // has passed is delivered at the next wait or poll. Events at one time keep their order.
  void key_at(std::int64_t t_ms, std::uint16_t code);
  void key_after(std::int64_t delay_ms, std::uint16_t code);  // from the current time
  void keys_after(std::int64_t delay_ms, std::initializer_list<std::uint16_t> codes);
  // A key held down from t_ms for hold_ms: the press, then the keyboard's typematic
  // repeats while it is held (the PC's defaults: the first after 500 ms, then 10.9 a
  // second). Each repeat is one more code for the BIOS buffer.
  void key_held_at(std::int64_t t_ms, std::uint16_t code, std::int64_t hold_ms);
  void mouse_at(std::int64_t t_ms, int x, int y, int buttons);
  void quit_at(std::int64_t t_ms);
  bool script_empty() const;
  // Called at the start of every wait and poll, before scripted events are delivered: a
  // test can look at the game state and feed input (input_code, key_after, ...).
  void on_wait(std::function<void()> hook);
  // Virtual time that polling may run with nothing scripted before it counts as
  // starving (default 30 minutes).
  void set_starve_after_ms(std::int64_t ms);

  std::int64_t now_ms() const;

  // Tones in the order they started; hz 0 marks the speaker going silent.
  struct Tone {
    std::int64_t t_ms;
    int hz;
  };
  const std::vector<Tone>& tones() const;

  // Screen read back (current machine).
  VideoMode mode() const;
  Cell cell(int col, int row) const;              // 1-based, as the console counts
  std::string text_row(int row) const;            // 80 code page 437 bytes of row 1-25
  int pixel(int x, int y) const;                  // graphics or mode 13h pixel; 0 off screen
  bool write_png(const std::string& path) const;  // what a window would show
  int presents() const;                           // frames presented so far

 private:
  struct Event {
    std::int64_t t_ns;
    enum class Kind { key, mouse, quit } kind;
    std::uint16_t code;
    int x, y, buttons;
  };
  void add(Event e);
  void deliver_due();
  void run_hook();
  void note_input();
  void maybe_present();
  void check_poll_starvation(const char* what);
  std::int64_t now_ns_ = 0;
  std::int64_t start_wall_;
  std::int64_t starve_after_ns_ = 30LL * 60 * 1'000'000'000;
  std::int64_t last_input_ns_ = 0;
  std::uint64_t last_serial_ = 0;
  std::uint64_t rested_serial_ = 0;  // input_serial() when the last rest began
  std::int64_t next_frame_ns_ = 0;
  std::deque<Event> events_;  // sorted by time, stable
  std::vector<Tone> tones_;
  int tone_hz_ = 0;
  std::function<void()> hook_;
  bool in_hook_ = false;
  int presents_ = 0;
};

// Boots a fresh machine on `host`, runs `body` and returns the status it ended with
// through dos::exit, or -1 when `body` returned normally.
int run(HeadlessHost& host, const std::function<void()>& body, bool mouse_present = true);

}  // namespace dos
