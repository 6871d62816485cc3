// platform/sdl: the window host: opening it, the Host interface and the dispatch of the
// window's events. How the window is chosen and drawn, its input and its pacing live in
// sdl_window.cpp, sdl_draw.cpp, sdl_input.cpp and sdl_pacing.cpp; the pads' events go to
// sdl_gamepad.cpp first.
#include "platform/sdl/sdl_host.h"

#include <sys/prctl.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/sdl/sdl_host_impl.h"
#include "platform/sdl/sdl_screenshot.h"

namespace dos {

SdlHost::SdlHost() : SdlHost(Options{}) {}

SdlHost::SdlHost(const Options& options) : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  if (!m.video.up) {
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    throw SdlUnavailable(
        asked && *asked
            ? std::string("cannot open a window: no display (SDL_VIDEODRIVER=") + asked + ": " +
                  SDL_GetError() + ")"
            : std::string("cannot open a window: no display found (X11, Wayland and KMS tried)"));
  }
  const bool surface = choose_window_surface(options.path);
  // The window's own surface must never turn into a texture of an OpenGL renderer.
  if (surface) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  const Size size = initial_window_size(options.window_w, options.window_h);
  m.window.reset(SDL_CreateWindow(window_title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  size.w, size.h, SDL_WINDOW_RESIZABLE));
  if (!m.window) {
    throw SdlUnavailable(std::string("cannot open a window (") + SDL_GetError() + ")");
  }
  SDL_SetWindowMinimumSize(m.window.get(), 320, 240);
  m.icon = set_window_icon(m.window.get());
  if (!surface) m.drawing = make_renderer_drawing(m.window.get());
  if (!m.drawing) m.drawing = make_surface_drawing(m.window.get());
  m.period_ns = refresh_period_ns(m.window.get());
  // Keys come as key events; no text input or input-method windows.
  SDL_StopTextInput();
  // The desktop's pointer stays outside: the text screen shows the PC's own.
  SDL_ShowCursor(SDL_DISABLE);

  if (options.audio) m.speaker = std::make_unique<SdlSpeaker>();
  if (options.catch_sigint) {
    // Sleeps wake up close to their deadline.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    m.quit_signals = std::make_unique<QuitSignals>();
  }
}

SdlHost::~SdlHost() = default;

std::int64_t SdlHost::wall_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void SdlHost::tone(int hz) {
  if (impl_->speaker) impl_->speaker->tone(hz);
}

int SdlHost::presents() const {
  return impl_->presents;
}

std::int64_t SdlHost::frame_period_ns() const {
  return impl_->period_ns;
}

SDL_Window* SdlHost::window() const {
  return impl_->window.get();
}

const std::vector<std::uint32_t>& SdlHost::window_icon() const {
  return impl_->icon;
}

const char* SdlHost::drawing_name() const {
  return impl_->drawing->name();
}

bool SdlHost::read_window(std::vector<std::uint32_t>& rgb, int& w, int& h) {
  return impl_->drawing->read(rgb, w, h);
}

void SdlHost::redraw_whole() {
  impl_->drawing->lost();
}

void SdlHost::set_key_filter(std::function<bool(Key, Modifiers, bool)> filter) {
  impl_->key_filter = std::move(filter);
}

bool SdlHost::fullscreen() const {
  return impl_->fullscreen;
}

void SdlHost::toggle_fullscreen() {
  Impl& m = *impl_;
  SDL_Window* w = m.window.get();
  const bool want = !m.fullscreen;
  if (want) {
    SDL_GetWindowPosition(w, &m.windowed.x, &m.windowed.y);
    SDL_GetWindowSize(w, &m.windowed.w, &m.windowed.h);
  }
  if (SDL_SetWindowFullscreen(w, want ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0) {
    m.fullscreen = want;
    place_without_window_manager(w, want, m.windowed);
  }
  // Laid out again from the size the window has now.
  m.drawing->lost();
  m.layout_changed = true;
}

bool SdlHost::screenshot(const std::string& path) {
  return write_screenshot_as_shown(path);
}

// Every event of the window comes through here.
void SdlHost::handle_event(const void* sdl_event) {
  Impl& m = *impl_;
  const SDL_Event& e = *static_cast<const SDL_Event*>(sdl_event);
  if (m.pad_event(e)) return;
  switch (e.type) {
    case SDL_QUIT:
      m.request_quit();
      break;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
        case SDL_WINDOWEVENT_MOVED:
          m.period_ns = refresh_period_ns(m.window.get());
          break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          m.layout_changed = true;
          m.drawing->lost();
          break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
          m.drawing->lost();
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          m.stop_repeats();  // the releases go to another window
          break;
        default:
          break;
      }
      break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      m.drawing->lost();
      break;
    case SDL_KEYDOWN:
      m.key_down(e.key, *this);
      break;
    case SDL_KEYUP:
      m.key_up(e.key);
      break;
    case SDL_MOUSEMOTION:
      m.mouse_motion(e.motion);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      m.mouse_button(e.button);
      break;
    default:
      break;
  }
}

}  // namespace dos
