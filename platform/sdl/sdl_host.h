// platform/sdl: the real window. Shows the emulated PC's screen in a resizable SDL2
// window, feeds it the keyboard and the mouse, paces its waits on the steady clock and
// plays the speaker through the sound card.
// May include: platform, SDL2. The only folder that includes SDL.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/machine.h"

struct SDL_Window;

namespace dos {

// Thrown by SdlHost's constructor when there is no display to open a window on.
struct SdlUnavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The size of the window's icon, in pixels.
inline constexpr int window_icon_size = 64;

// A rectangle in window or output pixels.
struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// The largest 4:3 rectangle that fits an area of width x height, centred in it.
Rect fit_4_3(int width, int height);

// The size of the sharp intermediate picture: the source scaled by the largest whole
// multiple (per axis, at least 1) that fits the shown rectangle.
struct Size {
  int w = 0, h = 0;
  friend bool operator==(const Size&, const Size&) = default;
};
Size sharp_size(Size source, Rect shown);

// The mouse driver's coordinate range for a mode: 640 x 200 in text mode and mode 13h,
// 640 x 480 in the graphics mode.
Size mouse_range(VideoMode mode);

// A position in the window (of window_w x window_h) as mouse driver coordinates, clamped
// to the driver's range.
struct Point {
  int x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};
Point window_to_driver(int wx, int wy, int window_w, int window_h, VideoMode mode);

// SDL scancode (SDL_Scancode) to the physical key at that position, Key::none for keys the
// PC keyboard does not have.
Key key_from_scancode(int sdl_scancode);
// SDL modifier state (SDL_Keymod) to the PC's shift state.
Modifiers modifiers_from_sdl(int sdl_keymod);

class SdlHost final : public Host {
 public:
  // How the window is drawn: chosen by the machine (its own surface without a GPU render
  // node or with SDL_RENDER_DRIVER=software, else an accelerated renderer), or either.
  enum class Path { automatic, surface, renderer };
  struct Options {
    int window_w = 0;  // 0: 1280 x 960 where the desktop allows, else the largest 4:3 fit
    int window_h = 0;
    Path path = Path::automatic;
    bool audio = true;
    bool catch_sigint = true;  // Ctrl+C, a kill or a logout asks the program to quit
  };
  SdlHost();
  explicit SdlHost(const Options& options);
  ~SdlHost() override;
  SdlHost(const SdlHost&) = delete;
  SdlHost& operator=(const SdlHost&) = delete;

  // Host interface.
  std::int64_t now_ns() override;
  std::int64_t wall_seconds() override;
  void wait_until(std::int64_t deadline_ns, bool wake_on_input) override;
  void pump() override;
  void rest(std::int64_t deadline_ns) override;
  void tone(int hz) override;

  // After the program's end: keeps its last text screen on view until a key, a mouse
  // click, the close button or a quit signal. Returns at once when the program ended by a quit
  // request or not in text mode.
  void hold_last_screen();

  // Shows what changed at once, whether a frame is due or not. False when nothing had
  // changed and nothing was shown.
  bool present_now();
  int presents() const;
  // Display refresh period that frames are paced to.
  std::int64_t frame_period_ns() const;
  bool fullscreen() const;
  void toggle_fullscreen();
  // Writes the current screen as shown (640 x 480) as a PNG; false when it could not be
  // written.
  bool screenshot(const std::string& path);
  // The window itself, and what it shows as 0xRRGGBB pixels (for tests and measuring).
  SDL_Window* window() const;
  bool read_window(std::vector<std::uint32_t>& rgb, int& w, int& h);
  // "window surface" or "renderer".
  const char* drawing_name() const;
  // The icon the window was given (the game's icon, window_icon_size pixels square) as
  // 0xAARRGGBB pixels, rows top first; empty when the window has none.
  const std::vector<std::uint32_t>& window_icon() const;
  // The next present draws the whole window again, as after an expose.
  void redraw_whole();
  // Handles one SDL event (an SDL_Event); events of the window go through here.
  void handle_event(const void* sdl_event);
  // Sees every key press before the machine does, with `repeat` set for the keyboard's
  // typematic repeats of a held key; a press it answers true for goes no further. Empty:
  // every key goes to the machine.
  void set_key_filter(std::function<bool(Key, Modifiers, bool repeat)> filter);

  struct Impl;  // platform/sdl/sdl_host_impl.h

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace dos
