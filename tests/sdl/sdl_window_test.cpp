// The window as a player meets it: partial presents that show exactly what one whole
// present shows, no OpenGL without a GPU, the game's icon, the desktop pointer hidden,
// the PC's own key repeat, the credits left on view after the end, and screenshots as
// the window shows the screen.
#ifndef VILPPU_NO_SDL
#include <SDL.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "game/globals.h"
#include "menu/menu.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/sdl/sdl_host.h"
#include "platform/sdl/sdl_scale.h"
#include "platform/sdl/sdl_screenshot.h"
#include "tests/sdl/sdl_fixture.h"

namespace {

using sdl_test::SdlHostTest;
using Clock = std::chrono::steady_clock;

TEST(SharpScale, WholeMultiplesStaySharpAndTheRestIsSmoothed) {
  dos::Taps t;
  t.make(640, 1280);  // exactly twice: every output pixel is one source pixel
  for (int d = 0; d < 1280; ++d) {
    ASSERT_EQ(t.a[static_cast<std::size_t>(d)], d / 2);
    ASSERT_EQ(t.w[static_cast<std::size_t>(d)], 0);
  }
  t.make(400, 480);  // text rows to 480: smoothed, every source row used, in order
  EXPECT_EQ(t.a.front(), 0);
  EXPECT_EQ(t.b.back(), 399);
  for (int d = 1; d < 480; ++d) {
    EXPECT_GE(t.a[static_cast<std::size_t>(d)], t.a[static_cast<std::size_t>(d - 1)]);
    EXPECT_LE(t.b[static_cast<std::size_t>(d)] - t.a[static_cast<std::size_t>(d)], 1);
  }
  int first = 0, last = 0;
  t.covering(100, 101, first, last);  // the outputs that read source row 100
  for (int d = 0; d < 480; ++d) {
    const bool reads =
        t.a[static_cast<std::size_t>(d)] == 100 ||
        (t.b[static_cast<std::size_t>(d)] == 100 && t.w[static_cast<std::size_t>(d)] > 0);
    EXPECT_EQ(reads, d >= first && d < last) << d;
  }
}

// Draws a run of small changes in every mode, presenting after each, then compares the
// window with one whole present of the same screen.
TEST_F(SdlHostTest, PartialPresentsShowExactlyWhatOneWholePresentShows) {
  for (const auto path : {dos::SdlHost::Path::surface, dos::SdlHost::Path::renderer}) {
    // 1000 x 700: a 4:3 picture of 933 x 700 that is not a whole multiple of any mode.
    open(path, 1000, 700);
    SCOPED_TRACE(host_->drawing_name());
    std::mt19937 rng(7);
    auto at = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto compare = [&](const char* what) {
      const std::vector<std::uint32_t> partial = window_pixels();
      host_->redraw_whole();
      ASSERT_TRUE(host_->present_now()) << what;
      const std::vector<std::uint32_t> whole = window_pixels();
      ASSERT_EQ(partial.size(), whole.size()) << what;
      std::size_t differ = 0;
      for (std::size_t i = 0; i < whole.size(); ++i) differ += partial[i] != whole[i];
      EXPECT_EQ(differ, 0u) << what << ": pixels that differ";
    };

    int driver = 0, mode = 0;
    dos::initgraph(&driver, &mode, "");
    host_->present_now();
    for (int i = 0; i < 300; ++i) {
      // Two worm heads far apart, now and then a line or a disc.
      dos::putpixel(at(640), at(480), at(16));
      dos::putpixel(at(640), at(480), at(16));
      if (i % 50 == 0) {
        dos::setcolor(at(16));
        dos::line(at(640), at(480), at(640), at(480));
        dos::setfillstyle(1, at(16));
        dos::fillellipse(at(640), at(480), 20, 20);
      }
      host_->present_now();
    }
    compare("graphics");

    dos::closegraph();
    dos::mouse_int33({0});
    dos::mouse_int33({1});  // the text screen's pointer over the cells
    host_->present_now();
    for (int i = 0; i < 200; ++i) {
      dos::textcolor(at(16));
      dos::textbackground(at(8));
      dos::gotoxy(1 + at(79), 1 + at(24));
      dos::cprintf("%c", 'A' + at(26));
      dos::mouse_int33({4, 0, at(640), at(200)});
      host_->present_now();
    }
    compare("text");

    dos::init256();
    std::vector<std::uint8_t> picture(64000);
    for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>(i * 7);
    dos::nayta(picture);
    host_->present_now();
    for (int i = 0; i < 200; ++i) {
      picture[static_cast<std::size_t>(at(64000))] = static_cast<std::uint8_t>(at(256));
      dos::nayta(picture);
      if (i == 100) {
        std::uint8_t pal[256][3];
        for (int k = 0; k < 256; ++k)
          for (int j = 0; j < 3; ++j) pal[k][j] = static_cast<std::uint8_t>((k * 3 + j) % 64);
        dos::loadpalette(pal, 0, 256);
      }
      host_->present_now();
    }
    compare("mode 13h");
  }
}

// The game draws a step every 1 to 4 ms and the window presents at the display's rate:
// several steps, each looked at by the waits between, are drawn before one present. The
// present shows all of them: the window equals one whole present of the same screen.
TEST_F(SdlHostTest, APresentAfterSeveralStepsShowsEveryStep) {
  for (const auto path : {dos::SdlHost::Path::surface, dos::SdlHost::Path::renderer}) {
    open(path, 1000, 700);
    SCOPED_TRACE(host_->drawing_name());
    std::mt19937 rng(11);
    auto at = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    int driver = 0, mode = 0;
    dos::initgraph(&driver, &mode, "");
    host_->present_now();
    int presents = 0;
    for (int frame = 0; frame < 60; ++frame) {
      const int steps = 2 + frame % 4;
      for (int step = 0; step < steps; ++step) {
        // Two worm heads, each a step on from where it was, and the game's delay.
        for (int worm = 0; worm < 2; ++worm) {
          const int x = 100 + worm * 400 + frame * 4 + step, y = 50 + worm * 200 + at(100);
          dos::putpixel(x, y, 2 + worm * 2);
          dos::putpixel(at(640), at(480), at(16));
        }
        host_->wait_until(host_->now_ns() + 1'000'000, false);
      }
      // The frame that was due: the pump of the next step shows it.
      if (host_->present_now()) ++presents;
      const std::vector<std::uint32_t> partial = window_pixels();
      host_->redraw_whole();
      ASSERT_TRUE(host_->present_now());
      const std::vector<std::uint32_t> whole = window_pixels();
      ASSERT_EQ(partial.size(), whole.size());
      std::size_t differ = 0;
      for (std::size_t i = 0; i < whole.size(); ++i) differ += partial[i] != whole[i];
      ASSERT_EQ(differ, 0u) << "after frame " << frame << " of " << steps << " steps";
    }
    EXPECT_GT(presents, 0);
  }
}

TEST_F(SdlHostTest, WithoutAGpuTheWindowIsDrawnOnItsOwnSurfaceAndNoOpenGlIsLoaded) {
  setenv("SDL_RENDER_DRIVER", "software", 1);
  open();
  unsetenv("SDL_RENDER_DRIVER");
  EXPECT_STREQ(host_->drawing_name(), "window surface");
  if (!std::filesystem::exists("/dev/dri")) {
    open();
    EXPECT_STREQ(host_->drawing_name(), "window surface") << "no render node here";
  }
  host_->present_now();
  std::ifstream maps("/proc/self/maps");
  const std::string text{std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>()};
  EXPECT_EQ(text.find("libGL"), std::string::npos);
  EXPECT_EQ(text.find("libLLVM"), std::string::npos);
}

TEST_F(SdlHostTest, TheDesktopPointerIsHiddenOverTheWindow) {
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
}

TEST_F(SdlHostTest, AHeldKeyRepeatsAsThePcsTypematicNotAsTheDesktop) {
  push_key(SDL_SCANCODE_W, KMOD_NONE);
  for (int i = 0; i < 10; ++i) push_key(SDL_SCANCODE_W, KMOD_NONE, true);  // the desktop's
  settle();
  EXPECT_EQ(dos::bioskey(0), 0x1177);
  EXPECT_EQ(dos::bioskey(1), 0) << "the desktop's repeats never reach the buffer";
  // Held on: the first repeat 500 ms after the press, then one every 92 ms.
  const auto pressed = Clock::now();
  dos::delay(400);
  EXPECT_EQ(dos::bioskey(1), 0) << "no repeat before 500 ms";
  int repeats = 0;
  while (Clock::now() - pressed < std::chrono::milliseconds(1000)) {
    dos::delay(10);
    while (dos::bioskey(1) != 0) {
      EXPECT_EQ(dos::bioskey(0), 0x1177);
      ++repeats;
    }
  }
  // At 500, 592, 683, 775, 867 and 959 ms: six; a loaded machine may see one less.
  EXPECT_GE(repeats, 5);
  EXPECT_LE(repeats, 6);
  push_key(SDL_SCANCODE_W, KMOD_NONE, false, true);  // released
  settle();
  while (dos::bioskey(1) != 0) dos::bioskey(0);
  dos::delay(200);
  EXPECT_EQ(dos::bioskey(1), 0) << "no repeat after the release";
}

std::atomic<std::int64_t> pushed_ns{0};

Uint32 push_return(Uint32, void*) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.scancode = SDL_SCANCODE_RETURN;
  pushed_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
  SDL_PushEvent(&e);
  return 0;
}

TEST_F(SdlHostTest, APollingLoopThatRestsSeesAKeyAsSoonAsItComes) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_TIMER), 0);
  for (const int after_ms : {150, 400}) {
    const SDL_TimerID key = SDL_AddTimer(static_cast<Uint32>(after_ms), push_return, nullptr);
    const SDL_TimerID later = SDL_AddTimer(3000, push_return, nullptr);  // or it would hang
    // As the menu does: the mouse is polled too, and the key may come while that rests.
    int polls = 0;
    const std::uint64_t before = dos::input_serial();
    while (dos::input_serial() == before) {
      dos::mouse_int33({3});
      ++polls;
    }
    EXPECT_NE(dos::bioskey(1), 0);
    const auto seen =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
            .count();
    SDL_RemoveTimer(key);
    SDL_RemoveTimer(later);
    EXPECT_EQ(dos::bioskey(0), 0x1C0D);
    EXPECT_LT(seen - pushed_ns.load(), 100'000'000) << "the key waited for the next input";
    EXPECT_LT(polls, 1000) << "the loop rested while nothing came";
  }
}

// A player's hand on the window: mouse and key events pushed into its queue from another
// thread, at the pace a person clicks, while the menu runs on this one.
class MenuHandTest : public SdlHostTest {
 protected:
  struct Step {
    int pause_ms;  // after the step before
    enum { move, press, release, key } what;
    int col = 0, row = 0;  // the text cell, 1-based
  };

  // Window coordinates inside a text cell: 800 x 480 shows the 4:3 picture at x 80.
  static SDL_Event mouse_event(Uint32 type, int col, int row) {
    SDL_Event e{};
    e.type = type;
    const int x = 80 + 8 * (col - 1) + 4;
    const int y = static_cast<int>((8 * (row - 1) + 4) * 2.4);
    if (type == SDL_MOUSEMOTION) {
      e.motion.x = x;
      e.motion.y = y;
    } else {
      e.button.button = SDL_BUTTON_LEFT;
      e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
      e.button.x = x;
      e.button.y = y;
    }
    return e;
  }

  // Runs the menu while the hand plays `steps`, then clicks "Start the game!" so that the
  // menu returns.
  void play(std::vector<Step> steps) {
    steps.push_back({300, Step::move, 30, 15});
    steps.push_back({100, Step::press, 30, 15});
    steps.push_back({40, Step::release, 30, 15});
    std::thread hand([steps] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the menu draws
      int col = 0, row = 0;
      for (const Step& s : steps) {
        std::this_thread::sleep_for(std::chrono::milliseconds(s.pause_ms));
        if (s.what != Step::key) col = s.col, row = s.row;
        SDL_Event e{};
        switch (s.what) {
          case Step::move:
            e = mouse_event(SDL_MOUSEMOTION, col, row);
            break;
          case Step::press:
            e = mouse_event(SDL_MOUSEBUTTONDOWN, col, row);
            break;
          case Step::release:
            e = mouse_event(SDL_MOUSEBUTTONUP, col, row);
            break;
          case Step::key:
            e.type = SDL_KEYDOWN;
            e.key.state = SDL_PRESSED;
            e.key.keysym.scancode = SDL_SCANCODE_DOWN;
            SDL_PushEvent(&e);
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            e.type = SDL_KEYUP;
            e.key.state = SDL_RELEASED;
            break;
        }
        SDL_PushEvent(&e);
      }
    });
    vilppu::onkohiiri = vilppu::hiirireset() == 0 ? 1 : 0;
    vilppu::ahommat();
    hand.join();
  }

  void SetUp() override {
    SdlHostTest::SetUp();
    vilppu::alkutila();
    vilppu::eilataus = 100;
  }
};

TEST_F(MenuHandTest, EveryClickOnAValueStepsItOnceWithKeysBetweenThem) {
  // The pointer stays on the wins value: click, Down, click, Down, click, Down, click.
  std::vector<Step> steps = {{0, Step::move, 50, 11}};
  for (int i = 0; i < 4; ++i) {
    steps.push_back({250, Step::press, 50, 11});
    steps.push_back({30, Step::release, 50, 11});
    if (i < 3) steps.push_back({250, Step::key});
  }
  vilppu::voitot = 10;
  play(steps);
  EXPECT_EQ(vilppu::voitot, 14);
}

TEST_F(MenuHandTest, EveryClickOnTheLanguageInPlaceSwitchesItOnce) {
  for (const int clicks : {3, 4}) {
    SCOPED_TRACE(clicks);
    SetUp();  // a fresh window and machine
    std::vector<Step> steps = {{0, Step::move, 33, 16}};
    for (int i = 0; i < clicks; ++i) {
      steps.push_back({250, Step::press, 33, 16});
      steps.push_back({30, Step::release, 33, 16});
    }
    vilppu::kieli = 20;
    play(steps);
    EXPECT_EQ(vilppu::kieli, clicks % 2 == 0 ? 20 : 10);
  }
}

// The credits screen of the end, drawn by the game itself.
class CreditsTest : public SdlHostTest {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("vilppu_credits_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    before_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    SdlHostTest::SetUp();
  }
  void TearDown() override {
    host_.reset();
    std::filesystem::current_path(before_);
    std::filesystem::remove_all(dir_);
  }
  // Runs the game's goodbye without pictures; its exit status.
  int goodbye() {
    vilppu::alkutila();
    vilppu::eilataus = 100;
    vilppu::kieli = 20;
    try {
      vilppu::poispelista();
    } catch (const dos::ProgramExit& e) {
      return e.status;
    }
    return -1;
  }
  std::filesystem::path dir_, before_;
};

Uint32 push_later(Uint32, void* type) {
  SDL_Event e{};
  e.type = static_cast<Uint32>(reinterpret_cast<std::uintptr_t>(type));
  if (e.type == SDL_KEYDOWN) {
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = SDL_SCANCODE_SPACE;
  }
  if (e.type == SDL_MOUSEBUTTONDOWN) e.button.button = SDL_BUTTON_LEFT;
  SDL_PushEvent(&e);
  return 0;
}

TEST_F(CreditsTest, TheCreditsStayOnViewAfterTheEndUntilAKeyAClickOrTheCloseButton) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_TIMER), 0);
  for (const Uint32 ends : {Uint32{SDL_KEYDOWN}, Uint32{SDL_MOUSEBUTTONDOWN}, Uint32{SDL_QUIT}}) {
    open();
    EXPECT_EQ(goodbye(), 0);
    EXPECT_TRUE(std::filesystem::exists("vilppu.cfg")) << "saved before the end";
    const auto t0 = Clock::now();
    const SDL_TimerID timer =
        SDL_AddTimer(300, push_later, reinterpret_cast<void*>(static_cast<std::uintptr_t>(ends)));
    host_->hold_last_screen();
    SDL_RemoveTimer(timer);
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(250)) << "held until the input";
    // The last presented frame is the credits screen, as the window shows it.
    std::string row(80, ' ');
    for (int c = 0; c < 80; ++c)
      row[static_cast<std::size_t>(c)] =
          static_cast<char>(dos::screen().cells[static_cast<std::size_t>(c)].ch);
    EXPECT_NE(row.find("Who have made this wormy game?"), std::string::npos) << row;
    const std::vector<std::uint32_t> shown = window_pixels();
    host_->redraw_whole();
    host_->present_now();
    EXPECT_EQ(shown, window_pixels());
    // The blue panel: cell (12, 12) is blank, at (92, 184) of the 640 x 400 frame, shown
    // from x 80 and 480 / 400 as tall.
    EXPECT_EQ(window_pixel(80 + 92, 184 * 480 / 400), rgb(1)) << "inside the credits' panel";
  }
}

TEST_F(CreditsTest, AQuitRequestEndsAtOnceWithoutHolding) {
  EXPECT_EQ(goodbye(), 0);
  SDL_Event e{};
  e.type = SDL_QUIT;
  SDL_PushEvent(&e);
  settle();  // the close button during the last wait
  const auto t0 = Clock::now();
  host_->hold_last_screen();
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(100));
}

// A PNG file as 0xRRGGBB pixels, read with libpng.
std::vector<std::uint32_t> read_png(const std::filesystem::path& path, int& w, int& h) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  std::vector<std::uint32_t> rgb;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    ADD_FAILURE() << path << ": " << image.message;
    return rgb;
  }
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> bytes(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) {
    ADD_FAILURE() << path << ": " << image.message;
    return rgb;
  }
  w = static_cast<int>(image.width);
  h = static_cast<int>(image.height);
  for (std::size_t i = 0; i + 2 < bytes.size(); i += 3)
    rgb.push_back(static_cast<std::uint32_t>(bytes[i]) << 16 |
                  static_cast<std::uint32_t>(bytes[i + 1]) << 8 | bytes[i + 2]);
  return rgb;
}

// F12 in a 640 x 480 window, which shows the screen without bars at the screenshot's size.
TEST_F(CreditsTest, F12SavesTheScreenAsTheWindowShowsIt640x480WithoutThePointer) {
  struct Case {
    const char* what;
    void (*draw)();
  };
  const Case cases[] = {
      {"the menu's text screen with its pointer",
       [] {
         dos::textbackground(1);
         dos::clrscr();
         dos::textcolor(14);
         dos::gotoxy(30, 10);
         dos::cprintf("Start the game!");
         dos::mouse_int33({0});
         dos::mouse_int33({1});
         dos::mouse_int33({4, 0, 31 * 8, 9 * 8});  // over the text
       }},
      {"a picture",
       [] {
         dos::init256();
         std::vector<std::uint8_t> picture(64000);
         for (std::size_t i = 0; i < picture.size(); ++i)
           picture[i] = static_cast<std::uint8_t>((i % 320) ^ (i / 320));
         dos::nayta(picture);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open(dos::SdlHost::Path::surface, 640, 480);
    c.draw();
    host_->present_now();
    push_key(SDL_SCANCODE_F12, KMOD_NONE);
    settle();
    std::vector<std::filesystem::path> shots;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      if (e.path().extension() == ".png") shots.push_back(e.path());
    ASSERT_EQ(shots.size(), 1u);
    int w = 0, h = 0;
    const std::vector<std::uint32_t> shot = read_png(shots[0], w, h);
    std::filesystem::remove(shots[0]);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    // The window shows the pointer; hidden, the window is the screenshot pixel for pixel.
    std::vector<std::uint32_t> window = window_pixels();
    const bool pointer = dos::screen().mouse_pointer_visible;
    if (pointer) {
      EXPECT_NE(shot, window) << "the window shows the pointer, the screenshot does not";
      dos::mouse_int33({2});
      host_->present_now();
      window = window_pixels();
    }
    EXPECT_EQ(shot, window);
  }
}

// F12 tells where the screenshot went, or why it did not: in the window's title for a few
// seconds, and on standard error when it failed.
TEST_F(CreditsTest, F12ToldInTheTitleWhereTheShotWentOrWhyNot) {
  const struct {
    const char* what;
    bool disk_full;
    std::string title;  // how the title starts
    std::string err;
  } cases[] = {
      {"saved", false, "Vilppu vs. Sulo - screenshot saved as " + dir_.string() + "/vilppu-", ""},
      {"a full disk", true, "Vilppu vs. Sulo - screenshot not saved: File too large",
       "vilppu: cannot write the screenshot " + dir_.string() + "/vilppu-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : std::filesystem::directory_iterator(dir_)) std::filesystem::remove(e);
    open(dos::SdlHost::Path::surface, 640, 480);
    EXPECT_STREQ(SDL_GetWindowTitle(host_->window()), "Vilppu vs. Sulo");
    ::testing::internal::CaptureStderr();
    push_key(SDL_SCANCODE_F12, KMOD_NONE);
    // A disk that fills after 100 bytes.
    rlimit was{};
    ::getrlimit(RLIMIT_FSIZE, &was);
    const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    if (c.disk_full) {
      rlimit limit{100, was.rlim_max};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    settle();
    ::setrlimit(RLIMIT_FSIZE, &was);
    ::signal(SIGXFSZ, old_handler);
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string title = SDL_GetWindowTitle(host_->window());
    EXPECT_EQ(title.rfind(c.title, 0), 0u) << title;
    EXPECT_EQ(err.rfind(c.err, 0), 0u) << err;
    if (!c.err.empty()) {
      EXPECT_NE(err.find(".png: File too large\n"), std::string::npos) << err;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
      for (const auto& e : std::filesystem::directory_iterator(dir_))
        EXPECT_NE(e.path().extension(), ".png") << "nothing half-written is left";
    }
    // The plain title comes back by itself, while the program rests.
    host_->wait_until(host_->now_ns() + 4'300'000'000, true);
    EXPECT_STREQ(SDL_GetWindowTitle(host_->window()), "Vilppu vs. Sulo");
  }
}

// The window's icon is the desktop's: the 64 x 64 icon that picgen --icons wrote for the
// installation, pixel for pixel with its transparency.
TEST_F(SdlHostTest, TheWindowHasTheGamesIconAsTheDesktopShowsIt) {
  const std::vector<std::uint32_t>& icon = host_->window_icon();
  ASSERT_EQ(icon.size(), std::size_t{dos::window_icon_size * dos::window_icon_size});

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, VILPPU_DESKTOP_ICON_64)) << image.message;
  image.format = PNG_FORMAT_ARGB;
  std::vector<std::uint8_t> bytes(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) << image.message;
  ASSERT_EQ(image.width, std::uint32_t{dos::window_icon_size});
  ASSERT_EQ(image.height, std::uint32_t{dos::window_icon_size});
  int differ = 0;
  for (std::size_t i = 0; i < icon.size(); ++i) {
    const std::uint32_t argb = std::uint32_t{bytes[4 * i]} << 24 |
                               std::uint32_t{bytes[4 * i + 1]} << 16 |
                               std::uint32_t{bytes[4 * i + 2]} << 8 | bytes[4 * i + 3];
    if (argb != icon[i]) ++differ;
  }
  EXPECT_EQ(differ, 0);
  // A picture, not a blank: transparent corners round an opaque field.
  EXPECT_EQ(icon.front() >> 24, 0u);
  EXPECT_EQ(icon[icon.size() / 2 + dos::window_icon_size / 2] >> 24, 0xFFu);
}

}  // namespace
#endif  // VILPPU_NO_SDL
