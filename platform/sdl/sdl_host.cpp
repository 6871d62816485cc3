// platform/sdl: the window, its pacing and its input.
//
// Every screen mode is shown 4:3, centred and letterboxed. The machine's frame goes into
// a streaming texture (only the rows that changed), is blown up with nearest-neighbour
// sampling to the largest whole multiple that fits, and that sharp picture is smoothed to
// the window. Frames are presented at most once per display refresh, never with a vsync
// block: the game's step delay is its speed, and a wait sleeps to its deadline on the
// steady clock, in the event queue while there is time and precisely at the end.
//
// The game's clock (now_ns) runs behind the steady clock by the lag: the time that showing
// frames and waking up late took from the game. For the game that time never passed, so a
// chain of delays keeps its deadlines; waits pay it back by ending early (never before they
// began), so the game runs at its own speed however long a present takes.
#include "platform/sdl/sdl_host.h"

#include <SDL.h>
#include <sys/prctl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/sdl/quiet_stderr.h"
#include "platform/sdl/sdl_gamepad.h"
#include "platform/sdl/sdl_screenshot.h"
#include "platform/sdl/sdl_speaker.h"

namespace dos {

namespace {

constexpr std::int64_t ns_per_ms = 1'000'000;
// The event queue's timeout counts whole milliseconds and may overshoot by about one:
// stop waiting there this long before a deadline and sleep the rest precisely. (Waking
// from that sleep takes some tens of microseconds; the lag pays that back too.)
constexpr std::int64_t queue_margin_ns = 2 * ns_per_ms;
// Longest single block in the event queue, so that a Ctrl+C in the terminal is noticed.
constexpr int longest_block_ms = 50;
// Pending window events are looked at no more often than this while the game polls.
constexpr std::int64_t pump_interval_ns = ns_per_ms / 2;
// The most time the game may be behind its own schedule and still catch up.
constexpr std::int64_t most_lag_ns = 200 * ns_per_ms;

volatile std::sig_atomic_t sigint_seen = 0;

extern "C" void on_sigint(int) {
  sigint_seen = 1;
}

struct WindowDeleter {
  void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
struct RendererDeleter {
  void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
};
struct TextureDeleter {
  void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
};
using WindowPtr = std::unique_ptr<SDL_Window, WindowDeleter>;
using RendererPtr = std::unique_ptr<SDL_Renderer, RendererDeleter>;
using TexturePtr = std::unique_ptr<SDL_Texture, TextureDeleter>;

// SDL's video subsystem for as long as the host lives.
struct VideoSubsystem {
  bool up = false;
  VideoSubsystem() {
    // Ctrl+C is ours (see on_sigint); vsync would block inside a game step.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    // Only a display that someone can see. Without one SDL would fall back to drivers
    // that draw nowhere, and the game would run unseen; SDL_VIDEODRIVER still picks any
    // driver (the tests' dummy one).
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland,KMSDRM");
    const QuietStderr quiet;
    up = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  }
  ~VideoSubsystem() {
    if (up) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  VideoSubsystem(const VideoSubsystem&) = delete;
  VideoSubsystem& operator=(const VideoSubsystem&) = delete;
};

std::int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

DirtyRows merge(DirtyRows a, DirtyRows b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return {std::min(a.first, b.first), std::max(a.last, b.last)};
}

void sleep_until_ns(std::int64_t deadline_ns) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(deadline_ns / 1'000'000'000);
  ts.tv_nsec = static_cast<long>(deadline_ns % 1'000'000'000);
  // steady_clock is CLOCK_MONOTONIC on Linux, so an absolute sleep on it does not drift.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    if (sigint_seen) return;
  }
}

// True when the renderer draws with an OpenGL that runs on the processor (Mesa's
// llvmpipe, softpipe or swrast). The renderer's context is the current one.
bool opengl_on_the_processor(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name) return false;
  if (std::strncmp(info.name, "opengl", 6) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned);
  const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (!get_string) return false;
  constexpr unsigned gl_renderer = 0x1F01;
  const auto* name = reinterpret_cast<const char*>(get_string(gl_renderer));
  if (!name) return false;
  for (const char* software : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"}) {
    if (std::strstr(name, software)) return true;
  }
  return false;
}

}  // namespace

struct SdlHost::Impl {
  VideoSubsystem video;
  Gamepads gamepads;
  WindowPtr window;
  RendererPtr renderer;
  TexturePtr stream;  // the machine's frame at its own size
  TexturePtr sharp;   // the frame blown up by whole multiples
  Size stream_size, sharp_texture_size;
  bool targets = false;  // the renderer can draw into textures

  Frame frame;
  bool have_frame = false;
  VideoMode mode = VideoMode::text;
  DirtyRows pending;      // rows taken from the machine but not yet shown
  bool recompose = true;  // the window needs drawing again (exposed, resized)
  bool refresh_sharp = true;

  // On the steady clock.
  std::int64_t period_ns = 1'000'000'000 / 60;
  std::int64_t next_frame_ns = 0;
  std::int64_t last_pump_ns = 0;
  // How far the game's clock is behind the steady clock: time that presents and late
  // wake-ups took from the game, not yet paid back by waits that ended early.
  std::int64_t lag_ns = 0;
  int presents = 0;
  int mouse_buttons = 0;
  bool fullscreen = false;
  bool quit = false;  // the window was closed or Ctrl+C came: no wait lasts any longer
  std::function<bool(Key, Modifiers, bool)> key_filter;

  std::unique_ptr<SdlSpeaker> speaker;
  bool sigint_installed = false;
  struct sigaction old_sigint {};

  void update_refresh();
  void drain_events(SdlHost& host);
  void check_sigint();
  bool frame_pending();
  bool present();
  void present_due(std::int64_t now);
  void compose(int first_row, int last_row);
  void deliver_mouse_position(int wx, int wy);
  void request_quit() {
    quit = true;
    input_quit();
  }
  void add_lag(std::int64_t ns) { lag_ns = std::clamp<std::int64_t>(lag_ns + ns, 0, most_lag_ns); }
};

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

  int w = options.window_w, h = options.window_h;
  if (w <= 0 || h <= 0) {
    SDL_Rect usable{0, 0, 1280, 1000};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = {0, 0, 1280, 1000};
    // Leave room for the title bar.
    const int room_w = usable.w, room_h = std::max(usable.h - 40, 240);
    if (room_w >= 1280 && room_h >= 960) {
      w = 1280;
      h = 960;
    } else {
      const Rect fit = fit_4_3(room_w, room_h);
      w = std::max(fit.w, 320);
      h = std::max(fit.h, 240);
    }
  }
  auto open = [&](Uint32 renderer_flags) {
    m.renderer.reset();
    m.window.reset(SDL_CreateWindow("Vilppu vs. Sulo", SDL_WINDOWPOS_CENTERED,
                                    SDL_WINDOWPOS_CENTERED, w, h, SDL_WINDOW_RESIZABLE));
    if (!m.window) {
      throw SdlUnavailable(std::string("cannot open a window (") + SDL_GetError() + ")");
    }
    SDL_SetWindowMinimumSize(m.window.get(), 320, 240);
    m.renderer.reset(
        SDL_CreateRenderer(m.window.get(), -1, renderer_flags | SDL_RENDERER_TARGETTEXTURE));
    if (!m.renderer) m.renderer.reset(SDL_CreateRenderer(m.window.get(), -1, 0));
    if (!m.renderer) {
      throw SdlUnavailable(std::string("cannot draw into the window (") + SDL_GetError() + ")");
    }
  };
  open(SDL_RENDERER_ACCELERATED);
  const char* chosen = std::getenv("SDL_RENDER_DRIVER");
  if (!(chosen && *chosen) && opengl_on_the_processor(m.renderer.get())) {
    // Without a graphics card (a virtual X server, a plain virtual machine) OpenGL is
    // emulated on the processor at many times the cost of SDL's own software drawing
    // into the window system's shared memory.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    open(SDL_RENDERER_SOFTWARE);
  }
  m.targets = SDL_RenderTargetSupported(m.renderer.get()) == SDL_TRUE;
  m.update_refresh();
  // Keys come as key events; no text input or input-method windows.
  SDL_StopTextInput();

  // Sleeps wake up close to their deadline.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

  if (options.audio) m.speaker = std::make_unique<SdlSpeaker>();

  if (options.catch_sigint) {
    sigint_seen = 0;
    struct sigaction sa {};
    sa.sa_handler = on_sigint;
    sigemptyset(&sa.sa_mask);
    m.sigint_installed = sigaction(SIGINT, &sa, &m.old_sigint) == 0;
  }
}

SdlHost::~SdlHost() {
  if (impl_->sigint_installed) sigaction(SIGINT, &impl_->old_sigint, nullptr);
}

std::int64_t SdlHost::now_ns() {
  return steady_ns() - impl_->lag_ns;
}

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

bool SdlHost::fullscreen() const {
  return impl_->fullscreen;
}

void SdlHost::toggle_fullscreen() {
  Impl& m = *impl_;
  const bool want = !m.fullscreen;
  if (SDL_SetWindowFullscreen(m.window.get(), want ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0) {
    m.fullscreen = want;
  }
  m.recompose = true;
}

bool SdlHost::screenshot(const std::string& path) {
  return write_screenshot(path);
}

void SdlHost::Impl::update_refresh() {
  SDL_DisplayMode dm{};
  int hz = 0;
  const int display = SDL_GetWindowDisplayIndex(window.get());
  if (display >= 0 && SDL_GetCurrentDisplayMode(display, &dm) == 0) hz = dm.refresh_rate;
  if (hz < 20 || hz > 1000) hz = 60;
  period_ns = 1'000'000'000 / hz;
}

void SdlHost::Impl::check_sigint() {
  if (sigint_seen) {
    sigint_seen = 0;
    request_quit();
  }
}

void SdlHost::Impl::deliver_mouse_position(int wx, int wy) {
  int ww = 0, wh = 0;
  SDL_GetWindowSize(window.get(), &ww, &wh);
  const Point p = window_to_driver(wx, wy, ww, wh, screen().mode);
  input_mouse_move(p.x, p.y);
}

void SdlHost::handle_event(const void* sdl_event) {
  Impl& m = *impl_;
  const SDL_Event& e = *static_cast<const SDL_Event*>(sdl_event);
  if (m.gamepads.handle(e)) return;
  switch (e.type) {
    case SDL_QUIT:
      m.request_quit();
      break;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
        case SDL_WINDOWEVENT_MOVED:
          m.update_refresh();
          break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
          m.recompose = true;
          break;
        default:
          break;
      }
      break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      // Texture contents are gone: build everything again from the machine's screen.
      m.sharp.reset();
      m.have_frame = false;
      m.recompose = true;
      break;
    case SDL_KEYDOWN: {
      const SDL_Scancode sc = e.key.keysym.scancode;
      const int mod = e.key.keysym.mod;
      if ((sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER) && (mod & KMOD_ALT)) {
        if (!e.key.repeat) toggle_fullscreen();
        break;
      }
      if (sc == SDL_SCANCODE_F12) {
        if (!e.key.repeat) screenshot(screenshot_name(wall_seconds()));
        break;
      }
      const Key key = key_from_scancode(sc);
      const Modifiers mods = modifiers_from_sdl(mod);
      // Keys that the BIOS function does not return never reach the game.
      if (m.key_filter && m.key_filter(key, mods, e.key.repeat != 0)) break;
      if (key == Key::none || bios_code(key, mods) == 0) break;
      input_key(key, mods);
      break;
    }
    case SDL_MOUSEMOTION:
      m.deliver_mouse_position(e.motion.x, e.motion.y);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      int bit = 0;
      if (e.button.button == SDL_BUTTON_LEFT) bit = 1;
      if (e.button.button == SDL_BUTTON_RIGHT) bit = 2;
      if (e.button.button == SDL_BUTTON_MIDDLE) bit = 4;
      if (bit == 0) break;
      m.deliver_mouse_position(e.button.x, e.button.y);
      if (e.type == SDL_MOUSEBUTTONDOWN) {
        m.mouse_buttons |= bit;
      } else {
        m.mouse_buttons &= ~bit;
      }
      input_mouse_buttons(m.mouse_buttons);
      break;
    }
    default:
      break;
  }
}

void SdlHost::set_key_filter(std::function<bool(Key, Modifiers, bool)> filter) {
  impl_->key_filter = std::move(filter);
}

void SdlHost::Impl::drain_events(SdlHost& host) {
  SDL_Event e;
  while (SDL_PollEvent(&e)) host.handle_event(&e);
}

bool SdlHost::Impl::frame_pending() {
  pending = merge(pending, take_dirty_rows());
  return !pending.empty() || recompose || !have_frame || screen().mode != mode;
}

bool SdlHost::Impl::present() {
  const ScreenView view = screen();
  const bool full = !have_frame || view.mode != mode;
  const DirtyRows rows = merge(pending, take_dirty_rows());
  pending = {};
  if (!full && rows.empty() && !recompose) return false;

  // Pixel rows of the frame that went up into the texture.
  int up_first = 0, up_last = 0;
  if (full || !rows.empty()) {
    if (full) {
      render(frame);
    } else {
      render(frame, rows);
    }
    mode = view.mode;
    have_frame = true;
    const Size size{frame.width, frame.height};
    bool whole = full;
    if (!stream || !(stream_size == size)) {
      stream.reset(SDL_CreateTexture(renderer.get(), SDL_PIXELFORMAT_ARGB8888,
                                     SDL_TEXTUREACCESS_STREAMING, size.w, size.h));
      if (!stream) return false;
      SDL_SetTextureScaleMode(stream.get(), targets ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
      stream_size = size;
      whole = true;
    }
    // Text rows are 16 pixel rows high; the graphics modes count pixel rows.
    const int unit = mode == VideoMode::text ? size.h / text_rows : 1;
    const int y0 = whole ? 0 : std::clamp(rows.first * unit, 0, size.h);
    const int y1 = whole ? size.h : std::clamp(rows.last * unit, 0, size.h);
    if (y1 > y0 && static_cast<int>(frame.argb.size()) >= size.w * size.h) {
      const SDL_Rect r{0, y0, size.w, y1 - y0};
      SDL_UpdateTexture(stream.get(), &r, frame.argb.data() + static_cast<std::size_t>(y0) * size.w,
                        size.w * 4);
      up_first = y0;
      up_last = y1;
    }
  }
  if (!stream) return false;
  compose(up_first, up_last);
  recompose = false;
  ++presents;
  return true;
}

void SdlHost::Impl::compose(int first_row, int last_row) {
  SDL_Renderer* r = renderer.get();
  int ow = 0, oh = 0;
  SDL_GetRendererOutputSize(r, &ow, &oh);
  const Rect shown = fit_4_3(ow, oh);
  const SDL_Rect dst{shown.x, shown.y, shown.w, shown.h};
  SDL_Texture* source = stream.get();
  if (targets) {
    const Size want = sharp_size(stream_size, shown);
    if (!sharp || !(sharp_texture_size == want)) {
      sharp.reset(
          SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, want.w, want.h));
      if (sharp) SDL_SetTextureScaleMode(sharp.get(), SDL_ScaleModeLinear);
      sharp_texture_size = want;
      refresh_sharp = true;
    }
    if (sharp) {
      // Blow up only the rows that changed; the rest of the sharp picture stays.
      if (refresh_sharp) {
        first_row = 0;
        last_row = stream_size.h;
      }
      if (last_row > first_row) {
        const int ky = want.h / stream_size.h;
        const SDL_Rect from{0, first_row, stream_size.w, last_row - first_row};
        const SDL_Rect to{0, first_row * ky, want.w, (last_row - first_row) * ky};
        SDL_SetRenderTarget(r, sharp.get());
        SDL_RenderCopy(r, stream.get(), &from, &to);
        SDL_SetRenderTarget(r, nullptr);
        refresh_sharp = false;
      }
      source = sharp.get();
    }
  }
  SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
  SDL_RenderClear(r);
  SDL_RenderCopy(r, source, nullptr, &dst);
  SDL_RenderPresent(r);
}

bool SdlHost::present_now() {
  const bool shown = impl_->present();
  impl_->next_frame_ns = steady_ns() + impl_->period_ns;
  return shown;
}

// Shows the pending frame that is due at `now`. Frames keep the display's cadence, so a
// present that came a little late does not push the following ones back.
void SdlHost::Impl::present_due(std::int64_t now) {
  present();
  next_frame_ns = next_frame_ns + period_ns > now ? next_frame_ns + period_ns : now + period_ns;
}

void SdlHost::pump() {
  Impl& m = *impl_;
  const std::int64_t now = steady_ns();
  if (now - m.last_pump_ns >= pump_interval_ns) {
    m.last_pump_ns = now;
    m.drain_events(*this);
  }
  m.check_sigint();
  if (now >= m.next_frame_ns && m.frame_pending()) {
    m.present_due(now);
    // The game's clock stands still while a frame is shown.
    m.add_lag(steady_ns() - now);
  }
}

void SdlHost::wait_until(std::int64_t deadline_ns, bool wake_on_input) {
  Impl& m = *impl_;
  const std::int64_t start = steady_ns();
  // In the game's time the wait never ends before it began. On the steady clock it ends
  // at the game's deadline, which pays back the whole lag, or at once when that has passed.
  const std::int64_t target = std::max(deadline_ns, start - m.lag_ns);
  const std::int64_t end = std::max(start, target);
  // Each look into the window system costs a few system calls: skip the ones that can
  // find nothing new (just looked, or the event queue timed out empty).
  bool look = start - m.last_pump_ns >= pump_interval_ns;
  for (;;) {
    if (look) {
      m.drain_events(*this);
      m.last_pump_ns = steady_ns();
    }
    look = true;
    std::int64_t now = steady_ns();
    m.check_sigint();
    if ((wake_on_input && take_input_flag()) || m.quit) break;
    bool pending = m.frame_pending();
    if (pending && now >= m.next_frame_ns) {
      m.present_due(now);
      now = steady_ns();
      pending = false;
    }
    if (now >= end) break;
    // Wake for the end, or for the frame that waits to be shown.
    std::int64_t wake = end;
    if (pending) wake = std::min(wake, m.next_frame_ns);
    const std::int64_t left_ns = wake - now;
    if (left_ns > queue_margin_ns) {
      const std::int64_t ms =
          std::min<std::int64_t>((left_ns - queue_margin_ns) / ns_per_ms + 1, longest_block_ms);
      look = SDL_WaitEventTimeout(nullptr, static_cast<int>(ms)) != 0;
    } else {
      sleep_until_ns(wake);
    }
  }
  // Whatever the wait took beyond the game's deadline is the new lag; a wait that input
  // ended early leaves none.
  m.lag_ns = std::clamp<std::int64_t>(steady_ns() - target, 0, most_lag_ns);
}

}  // namespace dos
