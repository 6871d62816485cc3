// The window on a real X server without a window manager (a kiosk, a bare X session): a
// virtual X server of the test's own, and what the server itself shows read back with
// Xlib. Full screen covers the screen and is laid out for it, and leaving it gives back the
// window as it was; presents after several steps leave no stale pixels on the screen.
// Without Xvfb the tests are skipped, unless VILPPU_REQUIRE_XVFB is set (the package's build).
#ifdef VILPPU_X11_TESTS
#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "platform/headless/work_folder.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/sdl/sdl_host.h"

// Last: Xlib's macros (Bool, Status, None...) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// Under LeakSanitizer: SDL's X11 driver asks D-Bus for the session's services, and libdbus
// keeps a buffer of that for the process's life. Not the game's.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n";
}

namespace {

constexpr int screen_w = 1280, screen_h = 1024;

#if defined(__SANITIZE_ADDRESS__)
// Mesa's driver, loaded for the renderer and unloaded at the end, leaves allocations that
// LeakSanitizer can no longer name: a sanitized build tries SDL's software renderer only.
constexpr bool machines_renderer = false;
#else
constexpr bool machines_renderer = true;
#endif

// A virtual X server of its own, on the first free display; gone with the object.
class VirtualX {
 public:
  VirtualX() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      const std::string screen = std::to_string(screen_w) + "x" + std::to_string(screen_h) + "x24";
      const int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) {
        ::dup2(null, 1);
        ::dup2(null, 2);
      }
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    if (pid_ < 0) {
      ::close(fds[0]);
      return;
    }
    // Xvfb writes its display number once it is ready.
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  ~VirtualX() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  VirtualX(const VirtualX&) = delete;
  VirtualX& operator=(const VirtualX&) = delete;
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

struct Geometry {
  int x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const Geometry&, const Geometry&) = default;
};

std::ostream& operator<<(std::ostream& o, const Geometry& g) {
  return o << g.w << "x" << g.h << "+" << g.x << "+" << g.y;
}

class X11Window : public ::testing::Test {
 protected:
  void SetUp() override {
    x_ = std::make_unique<VirtualX>();
    if (x_->name().empty()) {
      // The package's build has Xvfb among its dependencies: there the tests must run.
      if (std::getenv("VILPPU_REQUIRE_XVFB")) FAIL() << "no Xvfb to run an X server";
      GTEST_SKIP() << "no Xvfb to run an X server";
    }
    setenv("DISPLAY", x_->name().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The surface path: this is a machine without a GPU for the test's purposes.
    setenv("SDL_RENDER_DRIVER", "software", 1);
    display_ = XOpenDisplay(x_->name().c_str());
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override {
    host_.reset();
    if (display_) XCloseDisplay(display_);
    // All of SDL, D-Bus's connection for the X11 driver with it: each test has an X server
    // of its own.
    SDL_Quit();
  }

  void open(int w, int h, dos::SdlHost::Path path = dos::SdlHost::Path::automatic) {
    dos::SdlHost::Options options;
    options.path = path;
    options.window_w = w;
    options.window_h = h;
    options.audio = false;
    options.catch_sigint = false;
    host_ = std::make_unique<dos::SdlHost>(options);
    dos::boot(*host_);
  }

  // The game's X window: the top-level window SDL made, found by its title.
  ::Window game_window() {
    ::Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
    unsigned n = 0;
    ::Window found = 0;
    if (XQueryTree(display_, root, &root, &parent, &children, &n)) {
      for (unsigned i = 0; i < n; ++i) {
        char* name = nullptr;
        if (XFetchName(display_, children[i], &name) && name) {
          if (std::string(name) == "Vilppu vs. Sulo") found = children[i];
          XFree(name);
        }
      }
      if (children) XFree(children);
    }
    return found;
  }

  // Where the window is on the screen and its size, as the X server has them.
  Geometry geometry() {
    settle();
    const ::Window w = game_window();
    XWindowAttributes a{};
    if (!w || !XGetWindowAttributes(display_, w, &a)) return {};
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return {x, y, a.width, a.height};
  }

  // The screen's pixels in `g` as 0xRRGGBB, as the X server shows them.
  std::vector<std::uint32_t> on_screen(const Geometry& g) {
    std::vector<std::uint32_t> rgb;
    XImage* image =
        XGetImage(display_, DefaultRootWindow(display_), g.x, g.y, static_cast<unsigned>(g.w),
                  static_cast<unsigned>(g.h), AllPlanes, ZPixmap);
    if (!image) return rgb;
    rgb.reserve(static_cast<std::size_t>(g.w) * static_cast<std::size_t>(g.h));
    for (int y = 0; y < g.h; ++y)
      for (int x = 0; x < g.w; ++x)
        rgb.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu);
    XDestroyImage(image);
    return rgb;
  }

  // What the window must show: the host's own drawing of the whole screen.
  std::vector<std::uint32_t> drawn(int& w, int& h) {
    host_->redraw_whole();
    host_->present_now();
    settle();
    std::vector<std::uint32_t> rgb;
    EXPECT_TRUE(host_->read_window(rgb, w, h));
    return rgb;
  }

  // Lets the X server and SDL catch up: both event queues are taken in.
  void settle() {
    XSync(display_, False);
    host_->wait_until(host_->now_ns() + 50'000'000, false);
    XSync(display_, False);
  }

  // A text screen whose every row is told apart: a picture laid out for another size or
  // shifted shows it at once.
  static void draw_rows() {
    dos::textbackground(1);
    dos::clrscr();
    for (int row = 1; row <= 25; ++row) {
      dos::textcolor(row % 15 + 1);
      dos::gotoxy(1 + row, row);
      dos::cprintf("row %d ####################", row);
    }
  }

  std::unique_ptr<VirtualX> x_;
  Display* display_ = nullptr;
  std::unique_ptr<dos::SdlHost> host_;
};

// Full screen, switched on at the start (--fullscreen) and with Alt+Enter, covers the
// whole screen, and the picture on the screen is the host's layout for that size; Alt+Enter
// again gives back the window as it was, its place, size and picture.
TEST_F(X11Window, FullScreenWithoutAWindowManagerCoversTheScreenAndComesBack) {
  open(640, 480);
  draw_rows();
  host_->present_now();
  const Geometry windowed = geometry();
  ASSERT_EQ(windowed.w, 640);
  ASSERT_EQ(windowed.h, 480);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    host_->toggle_fullscreen();
    EXPECT_TRUE(host_->fullscreen());
    EXPECT_EQ(geometry(), (Geometry{0, 0, screen_w, screen_h}));
    int w = 0, h = 0;
    std::vector<std::uint32_t> want = drawn(w, h);
    EXPECT_EQ(w, screen_w);
    EXPECT_EQ(h, screen_h);
    EXPECT_TRUE(on_screen({0, 0, screen_w, screen_h}) == want) << "full screen as laid out";

    host_->toggle_fullscreen();
    EXPECT_FALSE(host_->fullscreen());
    EXPECT_EQ(geometry(), windowed);
    want = drawn(w, h);
    EXPECT_EQ(w, windowed.w);
    EXPECT_EQ(h, windowed.h);
    EXPECT_TRUE(on_screen(windowed) == want) << "the window as it was";
  }
}

// The menu puts the driver's pointer in the bottom-right cell, but a click acts where the
// desktop's pointer stands: the pointer block shows there from the first frame, and after
// Alt+Enter at the cell that pointer now covers, without a move of the mouse.
TEST_F(X11Window, ThePointerBlockShowsWhereAClickActs) {
  open(640, 480);
  const ::Window w = game_window();
  ASSERT_NE(w, 0u);
  // The program's start resets the driver, which centres its pointer, with the X pointer
  // elsewhere: the block goes where that pointer is.
  XWarpPointer(display_, 0, w, 0, 0, 0, 0, 400, 300);
  settle();
  dos::mouse_int33({0});
  settle();
  dos::MouseRegs at_start = dos::mouse_int33({3});
  EXPECT_EQ(at_start.cx / 8, 400 * 80 / 640);
  EXPECT_EQ(at_start.dx / 8, 300 * 25 / 480);
  XWarpPointer(display_, 0, w, 0, 0, 0, 0, 100, 100);
  settle();
  // The menu opens: the pointer shown and moved to the bottom-right cell.
  dos::textbackground(0);
  dos::clrscr();
  dos::mouse_int33({1});
  dos::mouse_int33({4, 0, 639, 199});
  settle();
  dos::MouseRegs r = dos::mouse_int33({3});
  EXPECT_EQ(r.cx / 8, 100 * 80 / 640);
  EXPECT_EQ(r.dx / 8, 100 * 25 / 480);
  // The block inverts the cell: light grey where the cleared screen is black.
  const Geometry g = geometry();
  const std::vector<std::uint32_t> shown = on_screen(g);
  ASSERT_EQ(shown.size(), static_cast<std::size_t>(g.w * g.h));
  const auto at = [&](int x, int y) { return shown[static_cast<std::size_t>(y * g.w + x)]; };
  EXPECT_EQ(at(97, 98), 0xAAAAAAu) << "the block under the pointer";
  EXPECT_EQ(at(636, 476), 0x000000u) << "no block in the bottom-right cell";

  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  ::Window root = 0, child = 0;
  XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rx, &ry, &wx, &wy, &mask);
  host_->toggle_fullscreen();
  ASSERT_EQ(geometry(), (Geometry{0, 0, screen_w, screen_h}));
  const dos::Point want = dos::window_to_driver(rx, ry, screen_w, screen_h, dos::VideoMode::text);
  ASSERT_NE(want.x / 8, 100 * 80 / 640) << "the test needs another cell in full screen";
  r = dos::mouse_int33({3});
  EXPECT_EQ(r.cx / 8, want.x / 8);
  EXPECT_EQ(r.dx / 8, want.y / 8);
  host_->toggle_fullscreen();
}

// The game draws a step every 1 to 4 ms and the window presents at the display's rate:
// several steps come between two presents. What the X server shows after a present is
// the whole screen as drawn, every row the steps changed included.
TEST_F(X11Window, APresentAfterSeveralStepsLeavesNoStalePixelsOnTheScreen) {
  for (const auto path : {dos::SdlHost::Path::surface, dos::SdlHost::Path::renderer}) {
    host_.reset();
    // The renderer as the machine has it (Mesa's on the processor here).
    if (path == dos::SdlHost::Path::renderer && machines_renderer) unsetenv("SDL_RENDER_DRIVER");
    open(1000, 750, path);
    SCOPED_TRACE(host_->drawing_name());
    int driver = 0, mode = 0;
    dos::initgraph(&driver, &mode, "");
    host_->present_now();
    const Geometry g = geometry();
    std::mt19937 rng(5);
    auto at = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    for (int frame = 0; frame < 40; ++frame) {
      const int steps = 2 + frame % 3;
      for (int step = 0; step < steps; ++step) {
        for (int worm = 0; worm < 2; ++worm) {
          const int x = 60 + frame * 12 + step * 3, y = 40 + worm * 300 + at(120);
          dos::setfillstyle(1, 2 + worm * 2);
          dos::bar(x, y, x + 2, y + 2);
          dos::putpixel(at(640), at(480), at(16));
        }
        host_->wait_until(host_->now_ns() + 1'000'000 + at(3'000'000), false);
      }
      host_->present_now();
      XSync(display_, False);
      const std::vector<std::uint32_t> shown = on_screen(g);
      int w = 0, h = 0;
      const std::vector<std::uint32_t> want = drawn(w, h);
      ASSERT_EQ(w, g.w);
      ASSERT_EQ(h, g.h);
      std::size_t differ = 0;
      for (std::size_t i = 0; i < want.size() && i < shown.size(); ++i)
        differ += shown[i] != want[i];
      ASSERT_EQ(differ, 0u) << "stale pixels after frame " << frame << " of " << steps << " steps";
    }
  }
}

#ifdef VILPPU_EXE
// The program itself started on the X server: with --fullscreen its window covers the
// screen from the start, without it the window does not.
TEST_F(X11Window, TheProgramStartsFullScreenWhenToldAndInAWindowOtherwise) {
  const dos::WorkFolder work;
  for (const bool full : {true, false}) {
    SCOPED_TRACE(full);
    const std::string dir = (work.path() / (full ? "full" : "window")).string();
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
      }
      const std::string home = "HOME=" + work.path().string();
      const std::string display = "DISPLAY=" + x_->name();
      std::vector<std::string> env{home, display, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                                   "SDL_RENDER_DRIVER=software"};
      std::vector<std::string> args{VILPPU_EXE, "--dir", dir};
      if (full) args.push_back("--fullscreen");
      std::vector<char*> argv, envp;
      for (auto& a : args) argv.push_back(a.data());
      for (auto& e : env) envp.push_back(e.data());
      argv.push_back(nullptr);
      envp.push_back(nullptr);
      ::execve(VILPPU_EXE, argv.data(), envp.data());
      ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    // The window as the server has it, once it has come and settled.
    Geometry g;
    for (int i = 0; i < 100; ++i) {
      ::usleep(50'000);
      XSync(display_, False);
      const ::Window w = game_window();
      XWindowAttributes a{};
      if (!w || !XGetWindowAttributes(display_, w, &a) || a.map_state != IsViewable) continue;
      int x = 0, y = 0;
      ::Window child = 0;
      XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
      g = {x, y, a.width, a.height};
      if (!full || g == Geometry{0, 0, screen_w, screen_h}) break;
    }
    // Its status is the dummy driver's tests' concern (a sanitized build's leak report of
    // the X11 driver's D-Bus would change it here).
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    if (full) {
      EXPECT_EQ(g, (Geometry{0, 0, screen_w, screen_h}));
    } else {
      EXPECT_GT(g.w, 0);
      EXPECT_NE(g, (Geometry{0, 0, screen_w, screen_h}));
    }
  }
}
#endif  // VILPPU_EXE

}  // namespace
#endif  // VILPPU_X11_TESTS
