// platform/sdl: opening the window, its icon, and the choice of how it is drawn.
//
// Without a graphics card (a virtual X server, a plain virtual machine) OpenGL would be
// emulated on the processor, at many times the cost of drawing the window's own surface,
// and its libraries alone would take more memory than the rest of the game. So the
// choice is made before the window opens: without a GPU render node, or when
// SDL_RENDER_DRIVER asks for software, the window is drawn through its own surface and no
// OpenGL library is ever loaded; otherwise through an accelerated renderer.
#include <glob.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/sdl/quiet_stderr.h"
#include "platform/sdl/sdl_host_impl.h"

// Last: Xlib's macros (None, Bool, Status...) would clash with the headers above.
#ifdef VILPPU_X11
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace dos {

std::int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

VideoSubsystem::VideoSubsystem() {
  // The quit signals are ours (platform/quit_signals.h); vsync would block inside a game step.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  // Only a display that someone can see. Without one SDL would fall back to drivers that
  // draw nowhere, and the game would run unseen; SDL_VIDEODRIVER still picks any driver
  // (the tests' dummy one).
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland,KMSDRM");
  const QuietStderr quiet;
  up = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

VideoSubsystem::~VideoSubsystem() {
  if (up) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool gpu_render_node() {
  glob_t found{};
  const bool any = glob("/dev/dri/renderD*", 0, nullptr, &found) == 0 && found.gl_pathc > 0;
  globfree(&found);
  return any;
}

bool choose_window_surface(SdlHost::Path asked) {
  if (asked == SdlHost::Path::surface) return true;
  if (asked == SdlHost::Path::renderer) return false;
  const char* driver = std::getenv("SDL_RENDER_DRIVER");
  if (driver && std::strcmp(driver, "software") == 0) return true;
  if (driver && *driver) return false;  // a renderer asked for by name
  return !gpu_render_node();
}

Size initial_window_size(int w, int h) {
  if (w > 0 && h > 0) return {w, h};
  SDL_Rect usable{0, 0, 1280, 1000};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = {0, 0, 1280, 1000};
  // Leave room for the title bar.
  const int room_w = usable.w, room_h = std::max(usable.h - 40, 240);
  if (room_w >= 1280 && room_h >= 960) return {1280, 960};
  const Rect fit = fit_4_3(room_w, room_h);
  return {std::max(fit.w, 320), std::max(fit.h, 240)};
}

std::int64_t refresh_period_ns(SDL_Window* window) {
  SDL_DisplayMode dm{};
  int hz = 0;
  const int display = SDL_GetWindowDisplayIndex(window);
  if (display >= 0 && SDL_GetCurrentDisplayMode(display, &dm) == 0) hz = dm.refresh_rate;
  if (hz < 20 || hz > 1000) hz = 60;
  return 1'000'000'000 / hz;
}

#ifdef VILPPU_X11
namespace {

// True when a window manager runs on the display: an EWMH one names its window on the
// root window.
bool window_manager_running(Display* d) {
  const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const int got = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type,
                                     &format, &items, &after, &data);
  if (data) XFree(data);
  return got == Success && type == XA_WINDOW && items == 1;
}

}  // namespace

bool place_without_window_manager(SDL_Window* window, bool fullscreen, Rect windowed) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  Display* d = info.info.x11.display;
  if (!d || window_manager_running(d)) return false;
  Rect to = windowed;
  if (fullscreen) {
    SDL_Rect b{};
    if (SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(window), 0), &b) != 0) return false;
    to = {b.x, b.y, b.w, b.h};
  }
  if (to.w <= 0 || to.h <= 0) return false;
  const ::Window w = info.info.x11.window;
  XMoveResizeWindow(d, w, to.x, to.y, static_cast<unsigned>(to.w), static_cast<unsigned>(to.h));
  if (fullscreen) XRaiseWindow(d, w);
  XSync(d, False);
  return true;
}

bool x11_pointer_in_window(SDL_Window* window, int& x, int& y) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  Display* d = info.info.x11.display;
  if (!d) return false;
  ::Window root = 0, child = 0;
  int rx = 0, ry = 0;
  unsigned mask = 0;
  return XQueryPointer(d, info.info.x11.window, &root, &child, &rx, &ry, &x, &y, &mask) == True;
}
#else
bool place_without_window_manager(SDL_Window*, bool, Rect) {
  return false;
}

bool x11_pointer_in_window(SDL_Window*, int&, int&) {
  return false;
}
#endif

std::vector<std::uint32_t> set_window_icon(SDL_Window* window) {
  std::vector<std::uint32_t> pixels(std::begin(window_icon_pixels), std::end(window_icon_pixels));
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
      pixels.data(), window_icon_size, window_icon_size, 32,
      window_icon_size * static_cast<int>(sizeof(std::uint32_t)), SDL_PIXELFORMAT_ARGB8888);
  if (!icon) return {};
  // SDL keeps a copy of its own.
  SDL_SetWindowIcon(window, icon);
  SDL_FreeSurface(icon);
  return pixels;
}

}  // namespace dos
