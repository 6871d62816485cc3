// platform/web: the browser page. The program runs in a worker of the page, where its
// blocking waits can truly block: a wait sleeps in Atomics.wait on memory shared with the
// page until its deadline or until the page hands in input, and so keeps its period and
// costs nothing while it waits. The page draws the frames the host sends it into its
// canvas, plays the speaker through Web Audio and keeps the settings file in IndexedDB.
// May include: platform, Emscripten. The only folder that includes Emscripten.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/host.h"
#include "platform/machine.h"

namespace dos {

class WebHost final : public Host {
 public:
  WebHost();
  ~WebHost() override;
  WebHost(const WebHost&) = delete;
  WebHost& operator=(const WebHost&) = delete;

  // Host interface.
  std::int64_t now_ns() override;
  std::int64_t wall_seconds() override;
  void wait_until(std::int64_t deadline_ns, bool wake_on_input) override;
  void pump() override;
  void rest(std::int64_t deadline_ns) override;
  void tone(int hz) override;

  // Sees every key press and repeat before the machine does; returning true keeps it from
  // the machine (a replay's own keys). Empty: every key goes to the machine.
  using KeyFilter = std::function<bool(Key key, Modifiers mods, bool repeat)>;
  void set_key_filter(KeyFilter filter);

  // A line for the page to show the player (how a replay ended, why it cannot be played).
  void tell_page(const std::string& text);

  // A named number for the page (how many play, for its on-screen controls).
  void tell_page_value(const std::string& name, int value);

  // Runs whenever the program rests in a polling loop (the menu waiting for input), before
  // it sleeps: the program's chance to keep what the player just changed.
  void set_rest_hook(std::function<void()> hook);

  // The key (and its modifiers) that an on-screen control of the page stands for: set 0
  // is Vilppu's, 1 Sulo's; the actions are up, down, left, right and jump (0 to 4).
  // Key::none, or no mapping at all: the control does nothing.
  using ControlKeys = std::function<std::pair<Key, Modifiers>(int set, int action)>;
  void set_control_keys(ControlKeys keys);

  // Tells the page that the program has ended with `status`, after the last frame.
  void finish(int status);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dos
