// The SDL window under SDL's dummy video driver: opening, drawing, presenting, the
// letterboxed 4:3 picture, the keys that never reach the game, the mouse and the quit path.
#ifndef VILPPU_NO_SDL
#include "platform/sdl/sdl_host.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/machine.h"
#include "platform/pc.h"

namespace {

using dos::Key;

TEST(SdlGeometry, Fit43CentresTheLargest43Rectangle) {
  struct Case {
    int w, h;
    dos::Rect want;
  };
  const Case cases[] = {
      {1280, 960, {0, 0, 1280, 960}},  {1920, 1080, {240, 0, 1440, 1080}},
      {800, 1000, {0, 200, 800, 600}}, {641, 480, {0, 0, 640, 480}},
      {1000, 750, {0, 0, 1000, 750}},  {3840, 2160, {480, 0, 2880, 2160}},
      {0, 480, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos::fit_4_3(c.w, c.h), c.want) << c.w << "x" << c.h;
  }
}

TEST(SdlGeometry, SharpSizeIsTheLargestWholeMultiplePerAxis) {
  struct Case {
    dos::Size source;
    int shown_w, shown_h;
    dos::Size want;
  };
  const Case cases[] = {
      {{640, 400}, 1280, 960, {1280, 800}},  // text mode: 2 x 2, then smoothed to 4:3
      {{640, 480}, 1280, 960, {1280, 960}},  // graphics: exact
      {{320, 200}, 1280, 960, {1280, 800}},  // mode 13h: 4 x 4
      {{320, 200}, 1440, 1080, {1280, 1000}},  // 4 across (4.5 fits), 5 down
      {{640, 480}, 400, 300, {640, 480}},  // smaller window: never below the source
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos::sharp_size(c.source, {0, 0, c.shown_w, c.shown_h}), c.want);
  }
}

TEST(SdlGeometry, WindowPositionsMapToDriverCoordinatesAtAnySize) {
  struct Case {
    int wx, wy, ww, wh;
    dos::VideoMode mode;
    dos::Point want;
  };
  const Case cases[] = {
      {0, 0, 640, 480, dos::VideoMode::text, {0, 0}},
      {639, 479, 640, 480, dos::VideoMode::text, {639, 199}},
      {320, 240, 640, 480, dos::VideoMode::text, {320, 100}},
      // 1920 x 1080: the picture is 1440 wide from x 240; the bars clamp to the edges.
      {240, 0, 1920, 1080, dos::VideoMode::text, {0, 0}},
      {100, 500, 1920, 1080, dos::VideoMode::text, {0, 92}},
      {1900, 1079, 1920, 1080, dos::VideoMode::text, {639, 199}},
      {240 + 720, 540, 1920, 1080, dos::VideoMode::text, {320, 100}},
      // A cell is 8 units: the second cell of the top row begins at x 16 in a 1280 window.
      {16, 0, 1280, 960, dos::VideoMode::text, {8, 0}},
      {15, 0, 1280, 960, dos::VideoMode::text, {7, 0}},
      {640, 480, 1280, 960, dos::VideoMode::graphics, {320, 240}},
      {640, 480, 1280, 960, dos::VideoMode::mode13h, {320, 100}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos::window_to_driver(c.wx, c.wy, c.ww, c.wh, c.mode), c.want)
        << c.wx << "," << c.wy << " in " << c.ww << "x" << c.wh;
  }
}

TEST(SdlKeys, ScancodesMapByPhysicalPosition) {
  struct Case {
    SDL_Scancode sc;
    Key want;
  };
  const Case cases[] = {
      {SDL_SCANCODE_ESCAPE, Key::escape},
      {SDL_SCANCODE_RETURN, Key::enter},
      {SDL_SCANCODE_TAB, Key::tab},
      {SDL_SCANCODE_W, Key::w},
      {SDL_SCANCODE_X, Key::x},
      {SDL_SCANCODE_A, Key::a},
      {SDL_SCANCODE_D, Key::d},
      {SDL_SCANCODE_UP, Key::up},
      {SDL_SCANCODE_DOWN, Key::down},
      {SDL_SCANCODE_LEFT, Key::left},
      {SDL_SCANCODE_RIGHT, Key::right},
      {SDL_SCANCODE_SEMICOLON, Key::semicolon},
      {SDL_SCANCODE_F10, Key::f10},
      {SDL_SCANCODE_F12, Key::f12},
      {SDL_SCANCODE_KP_ENTER, Key::kp_enter},
      {SDL_SCANCODE_KP_7, Key::kp7},
      {SDL_SCANCODE_LSHIFT, Key::none},
      {SDL_SCANCODE_PRINTSCREEN, Key::none},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos::key_from_scancode(c.sc), c.want) << SDL_GetScancodeName(c.sc);
  }
}

TEST(SdlKeys, ModifiersFollowEitherSideOfTheKeyboard) {
  const dos::Modifiers m = dos::modifiers_from_sdl(KMOD_RSHIFT | KMOD_LCTRL | KMOD_RALT | KMOD_NUM);
  EXPECT_TRUE(m.shift);
  EXPECT_TRUE(m.ctrl);
  EXPECT_TRUE(m.alt);
  EXPECT_TRUE(m.num_lock);
  EXPECT_FALSE(m.caps_lock);
  const dos::Modifiers none = dos::modifiers_from_sdl(KMOD_NONE);
  EXPECT_FALSE(none.shift || none.ctrl || none.alt || none.caps_lock || none.num_lock);
}

class SdlHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    dos::SdlHost::Options options;
    options.window_w = 800;  // wider than 4:3: bars left and right
    options.window_h = 480;
    host_ = std::make_unique<dos::SdlHost>(options);
    dos::boot(*host_);
  }

  // The pixel the window shows at (x, y), as 0xRRGGBB.
  std::uint32_t window_pixel(int x, int y) {
    SDL_Renderer* r = SDL_GetRenderer(host_->window());
    std::uint32_t argb = 0;
    const SDL_Rect rect{x, y, 1, 1};
    EXPECT_EQ(SDL_RenderReadPixels(r, &rect, SDL_PIXELFORMAT_ARGB8888, &argb, 4), 0)
        << SDL_GetError();
    return argb & 0xFFFFFFu;
  }

  static std::uint32_t rgb(int colour) {
    const auto& c = dos::standard_colours.at(colour);
    return (std::uint32_t{c[0]} << 16) | (std::uint32_t{c[1]} << 8) | c[2];
  }

  void push_key(SDL_Scancode sc, Uint16 mod) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    e.key.keysym.mod = mod;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }

  // A short wait, which takes in what the event queue holds.
  void settle() { host_->wait_until(host_->now_ns() + 3'000'000, false); }

  std::unique_ptr<dos::SdlHost> host_;
};

TEST_F(SdlHostTest, DrawsAndPresentsLetterboxedOnlyWhatChanged) {
  int driver = 0, mode = 0;
  dos::initgraph(&driver, &mode, "");
  dos::setfillstyle(1, 4);
  dos::bar(0, 0, 639, 479);
  ASSERT_TRUE(host_->present_now());
  // 800 x 480: the 4:3 picture is 640 x 480 from x 80, black bars either side.
  EXPECT_EQ(window_pixel(400, 240), rgb(4));
  EXPECT_EQ(window_pixel(81, 0), rgb(4));
  EXPECT_EQ(window_pixel(10, 240), 0u);
  EXPECT_EQ(window_pixel(790, 240), 0u);
  const int shown = host_->presents();
  EXPECT_FALSE(host_->present_now()) << "nothing changed, nothing to show";
  EXPECT_EQ(host_->presents(), shown);

  dos::putpixel(320, 240, 14);
  ASSERT_TRUE(host_->present_now());
  EXPECT_EQ(window_pixel(80 + 320, 240), rgb(14));
  EXPECT_EQ(window_pixel(80 + 322, 240), rgb(4));

  dos::closegraph();
  dos::textbackground(1);
  dos::clrscr();
  ASSERT_TRUE(host_->present_now());
  EXPECT_EQ(window_pixel(400, 240), rgb(1));
}

TEST_F(SdlHostTest, AWaitPresentsTheDrawingAtMostOncePerFrame) {
  int driver = 0, mode = 0;
  dos::initgraph(&driver, &mode, "");
  const int before = host_->presents();
  for (int i = 0; i < 20; ++i) {
    dos::putpixel(i, 100, 15);
    host_->pump();
  }
  dos::delay(40);
  const int presented = host_->presents() - before;
  EXPECT_GE(presented, 1) << "the drawing is visible by the next wait";
  // 20 quick polls and a 40 ms wait: a 60 Hz display shows at most about four frames.
  EXPECT_LE(presented, 1 + 40'000'000 / host_->frame_period_ns() + 1);
}

TEST_F(SdlHostTest, AltEnterAndF11NeverReachTheGame) {
  push_key(SDL_SCANCODE_RETURN, KMOD_LALT);
  push_key(SDL_SCANCODE_F11, KMOD_NONE);
  settle();
  EXPECT_EQ(dos::bioskey(1), 0);
  push_key(SDL_SCANCODE_RETURN, KMOD_NONE);
  push_key(SDL_SCANCODE_W, KMOD_NONE);
  settle();
  EXPECT_EQ(dos::bioskey(0), 0x1C0D);
  EXPECT_EQ(dos::bioskey(0), 0x1177);
  EXPECT_EQ(dos::bioskey(1), 0);
}

TEST_F(SdlHostTest, MouseReachesTheDriverInTextModeCoordinates) {
  dos::mouse_int33({0});
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = 80 + 320;  // the picture's centre in the 800 x 480 window
  e.motion.y = 240;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  SDL_Event b{};
  b.type = SDL_MOUSEBUTTONDOWN;
  b.button.button = SDL_BUTTON_RIGHT;
  b.button.state = SDL_PRESSED;
  b.button.x = 80 + 639;
  b.button.y = 479;
  ASSERT_EQ(SDL_PushEvent(&b), 1);
  settle();
  const dos::MouseRegs r = dos::mouse_int33({3});
  EXPECT_EQ(r.bx, 2);
  // The bottom-right pixel of the picture is in the bottom-right cell.
  EXPECT_EQ(r.cx / 8, 79);
  EXPECT_EQ(r.dx / 8, 24);
}

TEST_F(SdlHostTest, ClosingTheWindowRunsTheQuitHookAndEndsWithStatusZero) {
  bool saved = false;
  dos::set_quit_hook([&] { saved = true; });
  SDL_Event e{};
  e.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  int status = -1;
  try {
    for (int i = 0; i < 100; ++i) dos::delay(5);
  } catch (const dos::ProgramExit& exit) {
    status = exit.status;
  }
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(saved);
}

}  // namespace
#endif  // VILPPU_NO_SDL
