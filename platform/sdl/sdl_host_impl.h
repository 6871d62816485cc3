// platform/sdl: the inside of the window host, shared by its files: the window and how it
// is drawn (sdl_window.cpp, sdl_draw.cpp), the input (sdl_input.cpp), the pacing of waits
// and frames (sdl_pacing.cpp) and the event dispatch (sdl_host.cpp).
#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/quit_signals.h"
#include "platform/sdl/sdl_gamepad.h"
#include "platform/sdl/sdl_host.h"
#include "platform/sdl/sdl_speaker.h"

namespace dos {

constexpr std::int64_t ns_per_ms = 1'000'000;
// The window's own title, and how long a notice stands in it.
inline constexpr const char* window_title = "Vilppu vs. Sulo";
constexpr std::int64_t notice_ns = 4'000'000'000;

std::int64_t steady_ns();

// ---- The window (sdl_window.cpp).

struct WindowDeleter {
  void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
struct RendererDeleter {
  void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
};
using WindowPtr = std::unique_ptr<SDL_Window, WindowDeleter>;
using RendererPtr = std::unique_ptr<SDL_Renderer, RendererDeleter>;

// SDL's video subsystem for as long as the host lives.
struct VideoSubsystem {
  bool up = false;
  VideoSubsystem();
  ~VideoSubsystem();
  VideoSubsystem(const VideoSubsystem&) = delete;
  VideoSubsystem& operator=(const VideoSubsystem&) = delete;
};

// True when the machine has a GPU render node (/dev/dri/renderD*).
bool gpu_render_node();
// Whether the window is drawn into its own surface (no OpenGL is ever loaded) or through
// an accelerated renderer: decided before the window opens.
bool choose_window_surface(SdlHost::Path asked);
// The window's size when the options leave it open: 1280 x 960 where the desktop allows,
// else the largest 4:3 that fits.
Size initial_window_size(int w, int h);
// Without a window manager (a kiosk, a bare X session, a virtual X server) nobody acts on
// a full-screen request: the window keeps its size and place while SDL lays out for the
// screen's. There the window is put where it belongs itself: over the whole screen, or
// back at `windowed`. False where a window manager does it (or the display is not X11).
bool place_without_window_manager(SDL_Window* window, bool fullscreen, Rect windowed);
// Where the X server has the pointer now, in the window's coordinates; false when the
// window is not an X11 one.
bool x11_pointer_in_window(SDL_Window* window, int& x, int& y);
// The window's display refresh period.
std::int64_t refresh_period_ns(SDL_Window* window);
// The game's icon at window_icon_size pixels square, 0xAARRGGBB, rows top first: drawn
// by picgen at build time (sdl_icon_table.cpp in the build folder).
extern const std::uint32_t window_icon_pixels[window_icon_size * window_icon_size];
// Gives the window the game's icon, for its title bar and the desktop's task list;
// returns the icon's pixels, empty when SDL could not take them.
std::vector<std::uint32_t> set_window_icon(SDL_Window* window);

// ---- WindowDrawing (sdl_draw.cpp).

class WindowDrawing {
 public:
  virtual ~WindowDrawing() = default;
  // Takes in what the machine changed; true when a present would show something.
  virtual bool changed() = 0;
  // Shows what changed since the last present, or everything after lost(). False when
  // nothing changed and nothing was shown.
  virtual bool present() = 0;
  // The window's picture is gone or resized: the next present draws it whole.
  virtual void lost() = 0;
  // The window's pixels as 0xRRGGBB, for tests; false when they cannot be read.
  virtual bool read(std::vector<std::uint32_t>& rgb, int& w, int& h) = 0;
  virtual const char* name() const = 0;
};
std::unique_ptr<WindowDrawing> make_surface_drawing(SDL_Window* window);
// Null when no renderer could be made.
std::unique_ptr<WindowDrawing> make_renderer_drawing(SDL_Window* window);

// ---- The host's state.

struct SdlHost::Impl {
  VideoSubsystem video;
  Gamepads gamepads;
  WindowPtr window;
  std::vector<std::uint32_t> icon;
  std::unique_ptr<WindowDrawing> drawing;

  // Pacing, on the steady clock (sdl_pacing.cpp).
  std::int64_t period_ns = 1'000'000'000 / 60;
  std::int64_t next_frame_ns = 0;
  std::int64_t last_pump_ns = 0;
  int presents = 0;
  std::uint64_t rested_serial = 0;  // input_serial() when the last rest began
  bool fullscreen = false;
  Rect windowed;      // the window's place and size before full screen, to go back to
  bool quit = false;  // the window was closed or a quit signal came: no wait lasts any longer

  // Input (sdl_input.cpp).
  int mouse_buttons = 0;
  // mouse_placements() when the driver last heard where the desktop's pointer is, and
  // whether the window's layout changed since (a resize, full screen on or off).
  unsigned followed_placements = 0;
  bool layout_changed = false;
  Key held_key = Key::none;  // the key the keyboard repeats while it is held
  std::int64_t next_repeat_ns = 0;
  // Sees every press and repeat before the machine does (SdlHost::set_key_filter).
  std::function<bool(Key, Modifiers, bool)> key_filter;

  // A notice in the window's title (a screenshot saved, or why not) until this time on
  // the steady clock; 0 while the title is the plain one.
  std::int64_t notice_until_ns = 0;
  void notice(const std::string& text);
  // Puts the plain title back once the notice's time is over.
  void expire_notice(std::int64_t now);
  // F12: the screenshot in the game's folder, and where it went (or why not) in the title.
  void take_screenshot(SdlHost& host, bool raw);

  std::unique_ptr<SdlSpeaker> speaker;
  // Ctrl+C, a kill or a logout: taken as the close button (platform/quit_signals.h).
  std::unique_ptr<QuitSignals> quit_signals;

  bool present();
  void present_due(std::int64_t now);
  // Blocks until input, a due frame or repeat, a quit, or `until` on the steady clock.
  void block(SdlHost& host, std::int64_t until, bool wake_on_input);
  void drain_events(SdlHost& host);
  // A caught quit signal asks the program to quit, as the close button does.
  void check_quit_signal();
  void request_quit() {
    quit = true;
    input_quit();
  }

  void key_down(const SDL_KeyboardEvent& e, SdlHost& host);
  void key_up(const SDL_KeyboardEvent& e);
  // Types the repeats due by `now`: the held key's or the held pad control's.
  void repeat_keys(std::int64_t now);
  // The earlier of `wake`, the next repeat of whatever is held and the end of a notice.
  std::int64_t next_repeat(std::int64_t wake) const;
  // Nothing repeats until the next press: the keyboard's key or a pad's control.
  void stop_repeats();
  // A pad's event, false when `e` is not one (sdl_host.cpp hands it on).
  bool pad_event(const SDL_Event& e);
  void mouse_motion(const SDL_MouseMotionEvent& e);
  void mouse_button(const SDL_MouseButtonEvent& e);
  void deliver_mouse_position(int wx, int wy);
  // After the program placed the pointer or the layout changed: the pointer over the
  // window goes to the driver again, before the next frame shows it.
  void follow_pointer();
};

}  // namespace dos
