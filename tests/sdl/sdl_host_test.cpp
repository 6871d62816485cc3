// The SDL window under SDL's dummy video driver: opening, drawing, presenting, the
// letterboxed 4:3 picture, the keys that never reach the game, the mouse, the screenshot,
// the quit paths, the speaker and the executable without a display.
#ifndef VILPPU_NO_SDL
#include "platform/sdl/sdl_host.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/sdl/sdl_screenshot.h"
#include "platform/sdl/sdl_speaker.h"
#include "tests/sdl/sdl_fixture.h"

namespace {

using dos::Key;
using sdl_test::SdlHostTest;

// The side that runs out first sets the scale and the spare space is halved. In 1920 x 1080 the
// height allows 1080 * 4 / 3 = 1440 across, so 480 are left over and x is 240; in 800 x 1000 the
// width allows 600 down and y is 200. The odd pixel of 641 halves to 0, and a window without width
// gives an empty rectangle at the origin.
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

// Each axis takes its own whole factor, rounded down and at least 1, so the result need not be
// 4:3. For 320 x 200 shown at 1440 x 1080 the factors are 1440 / 320 = 4 and 1080 / 200 = 5, hence
// 1280 x 1000. At 400 x 300 both factors of a 640 x 480 source would be 0 and are raised to 1.
TEST(SdlGeometry, SharpSizeIsTheLargestWholeMultiplePerAxis) {
  struct Case {
    dos::Size source;
    int shown_w, shown_h;
    dos::Size want;
  };
  const Case cases[] = {
      {{640, 400}, 1280, 960, {1280, 800}},    // text mode: 2 x 2, then smoothed to 4:3
      {{640, 480}, 1280, 960, {1280, 960}},    // graphics: exact
      {{320, 200}, 1280, 960, {1280, 800}},    // mode 13h: 4 x 4
      {{320, 200}, 1440, 1080, {1280, 1000}},  // 4 across (4.5 fits), 5 down
      {{640, 480}, 400, 300, {640, 480}},      // smaller window: never below the source
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos::sharp_size(c.source, {0, 0, c.shown_w, c.shown_h}), c.want);
  }
}

// The driver's range is 640 x 200 in text mode and mode 13h, and 640 x 480 in graphics. The
// position is taken relative to the 4:3 picture, scaled and rounded down: in 1920 x 1080, y 500
// becomes 500 * 200 / 1080 = 92, while x 100 lies in the left bar and clamps to 0.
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

// The keypad's Enter and 7 have keys of their own, apart from the main block's. A scancode without
// a game key, such as Shift by itself, must give Key::none; Shift's state comes through the
// modifiers instead.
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

// SDL has one bit for the left and one for the right key of a pair, and either must set the single
// flag. The mask mixes sides on purpose, and Caps Lock is left out to show that an absent bit
// stays false.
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

TEST_F(SdlHostTest, DrawsAndPresentsLetterboxedOnlyWhatChangedOnEitherPath) {
  for (const auto path : {dos::SdlHost::Path::surface, dos::SdlHost::Path::renderer}) {
    // Replaces the window SetUp opened, so that both paths are tried whichever one automatic would
    // pick.
    open(path);
    SCOPED_TRACE(host_->drawing_name());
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
    // The count is checked along with the return value: a present that finds nothing to show must
    // not be counted either.
    const int shown = host_->presents();
    EXPECT_FALSE(host_->present_now()) << "nothing changed, nothing to show";
    EXPECT_EQ(host_->presents(), shown);
    dos::putpixel(5, 5, 4);  // written, but the same colour: nothing to show
    // Just the surface path is held to comparing the pixels themselves; the renderer path may
    // present again after a write that changes nothing.
    if (path == dos::SdlHost::Path::surface) {
      EXPECT_FALSE(host_->present_now());
    }

    // The picture is shown 1:1 here, so driver x 320 is window x 80 + 320. The pixel two to the
    // right must keep the old colour, which shows that a small update leaves its surroundings
    // alone.
    dos::putpixel(320, 240, 14);
    ASSERT_TRUE(host_->present_now());
    EXPECT_EQ(window_pixel(80 + 320, 240), rgb(14));
    EXPECT_EQ(window_pixel(80 + 322, 240), rgb(4));

    dos::closegraph();
    // The background has to be set before clrscr, which fills the screen with the current one.
    dos::textbackground(1);
    dos::clrscr();
    ASSERT_TRUE(host_->present_now());
    EXPECT_EQ(window_pixel(400, 240), rgb(1));
  }
}

TEST_F(SdlHostTest, AWaitPresentsTheDrawingAtMostOncePerFrame) {
  int driver = 0, mode = 0;
  dos::initgraph(&driver, &mode, "");
  // Counted from here because opening the window and entering graphics may already have presented.
  const int before = host_->presents();
  for (int i = 0; i < 20; ++i) {
    dos::putpixel(i, 100, 15);
    host_->pump();
  }
  dos::delay(40);
  // The upper limit below, worked at 60 Hz: a period is about 16.7 ms, so 40 ms hold 2 whole ones,
  // and with one frame more at either end the limit is 4. Presenting at each of the 20 polls would
  // go far past it.
  const int presented = host_->presents() - before;
  EXPECT_GE(presented, 1) << "the drawing is visible by the next wait";
  // 20 quick polls and a 40 ms wait: a 60 Hz display shows at most about four frames.
  EXPECT_LE(presented, 1 + 40'000'000 / host_->frame_period_ns() + 1);
}

TEST_F(SdlHostTest, AltEnterAndF11NeverReachTheGame) {
  push_key(SDL_SCANCODE_RETURN, KMOD_LALT);
  push_key(SDL_SCANCODE_F11, KMOD_NONE);
  // Pushed events sit in SDL's queue until the host takes them in, so the keyboard buffer says
  // nothing about them before this wait.
  settle();
  // bioskey(1) looks without taking, and 0 means that the buffer is empty.
  EXPECT_EQ(dos::bioskey(1), 0);
  // The same Enter without Alt must get through: the combination is held back, not the key.
  push_key(SDL_SCANCODE_RETURN, KMOD_NONE);
  push_key(SDL_SCANCODE_W, KMOD_NONE);
  settle();
  // bioskey(0) takes a key out, with the scan code in the high byte and the character in the low
  // one: 0x1C and 0x0D for Enter, then 0x11 and 0x77 for a lower-case w, as no Shift is held. The
  // order of the presses is kept.
  EXPECT_EQ(dos::bioskey(0), 0x1C0D);
  EXPECT_EQ(dos::bioskey(0), 0x1177);
  EXPECT_EQ(dos::bioskey(1), 0);
}

TEST_F(SdlHostTest, MouseReachesTheDriverInTextModeCoordinates) {
  // Function 0 resets the mouse driver; function 3, further down, reads the buttons and the
  // position.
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
  // Bit 1 of bx is the right button and bit 0 the left, so 2 means right alone.
  EXPECT_EQ(r.bx, 2);
  // The bottom-right pixel of the picture is in the bottom-right cell.
  EXPECT_EQ(r.cx / 8, 79);
  // The window's y 479 becomes 479 * 200 / 480 = 199 in the driver's units, and 199 / 8 = 24 is
  // the last of the 25 rows.
  EXPECT_EQ(r.dx / 8, 24);
}

// Both requests are made while nothing waits, and must take effect in the next wait as a
// ProgramExit thrown through the game's code. The SIGINT case depends on the handler the host
// installs by default: without it the signal would end the test process itself.
TEST_F(SdlHostTest, CloseButtonAndCtrlCRunTheQuitHookAndEndWithStatusZeroAtOnce) {
  const struct {
    const char* what;
    void (*request)();
  } cases[] = {
      {"close button",
       [] {
         SDL_Event e{};
         e.type = SDL_QUIT;
         ASSERT_EQ(SDL_PushEvent(&e), 1);
       }},
      {"Ctrl+C", [] { std::raise(SIGINT); }},
  };
  for (const auto& c : cases) {
    host_.reset();  // one window at a time: each puts back the Ctrl+C handler it found
    SetUp();
    bool saved = false;
    // Set after SetUp, which boots a fresh machine.
    dos::set_quit_hook([&] { saved = true; });
    dos::delay(1);
    c.request();
    // No exit has this status, so a run that gets past both calls without a ProgramExit fails the
    // check for 0.
    int status = -1;
    const auto t0 = std::chrono::steady_clock::now();
    try {
      // Twice the time allowed below, so sleeping to the end before noticing the request fails the
      // test.
      dos::sleep(2);  // a long wait ends at once
      dos::getch();
    } catch (const dos::ProgramExit& exit) {
      status = exit.status;
    }
    EXPECT_EQ(status, 0) << c.what;
    EXPECT_TRUE(saved) << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000)) << c.what;
    host_.reset();
  }
}

TEST_F(SdlHostTest, WindowIsTitledAndKeepsItsSizeAcrossModeSwitches) {
  EXPECT_STREQ(SDL_GetWindowTitle(host_->window()), "Vilppu vs. Sulo");
  int w0 = 0, h0 = 0;
  SDL_GetWindowSize(host_->window(), &w0, &h0);
  // The order matters: closegraph needs the graphics mode entered just before it, and tekstimoodi
  // has to leave mode 13h.
  const struct {
    const char* what;
    void (*enter)();
  } modes[] = {
      {"graphics",
       [] {
         int d = 0, m = 0;
         dos::initgraph(&d, &m, "");
       }},
      {"text", [] { dos::closegraph(); }},
      {"mode 13h", [] { dos::init256(); }},
      {"text again", [] { dos::tekstimoodi(); }},
  };
  for (const auto& m : modes) {
    m.enter();
    // A mode switch by itself must count as a change to show, since nothing is drawn after it.
    ASSERT_TRUE(host_->present_now()) << m.what;
    int w = 0, h = 0;
    SDL_GetWindowSize(host_->window(), &w, &h);
    EXPECT_EQ(w, w0) << m.what;
    EXPECT_EQ(h, h0) << m.what;
    // Bars either side in every mode: the picture is 4:3 whatever the mode's own size.
    EXPECT_EQ(window_pixel(10, 240), 0u) << m.what;
    EXPECT_EQ(window_pixel(790, 240), 0u) << m.what;
  }
}

// Not on the fixture, which asks for a size of its own: here the window's size is left to the
// host's defaults.
TEST(SdlWindow, OpensAt1280x960WhereTheDesktopAllowsElseTheLargest43Fit) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  dos::SdlHost::Options options;
  options.audio = false;
  dos::SdlHost host(options);
  SDL_Rect usable{};
  ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &usable), 0) << SDL_GetError();
  int w = 0, h = 0;
  SDL_GetWindowSize(host.window(), &w, &h);
  EXPECT_LE(w, usable.w);
  EXPECT_LE(h, usable.h);
  // Whole pixels seldom give exactly 4:3. Rounding one side down leaves w * 3 and h * 4 at most 3
  // apart: a width of 1001 with a height of 750 gives 3003 against 3000.
  EXPECT_LE(std::abs(w * 3 - h * 4), 4) << w << "x" << h << " is not 4:3";
  if (usable.w >= 1280 && usable.h >= 1000) {
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 960);
  } else {
    // As large as fits (the dummy display is 1024 x 768), with room for a title bar.
    EXPECT_TRUE(w >= usable.w - 4 || h >= usable.h - 60) << w << "x" << h;
  }
}

TEST_F(SdlHostTest, F12SavesAPngOfTheScreenInTheWorkingFolderAndNeverReachesTheGame) {
  namespace fs = std::filesystem;
  const fs::path before = fs::current_path();
  // Of this process alone: other test runs on the machine use the temporary folder too.
  const fs::path dir =
      fs::path(::testing::TempDir()) / ("vilppu_screenshot_" + std::to_string(::getpid()));
  // Process numbers come round again, and a file left by an earlier run would upset the count of
  // three.
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::current_path(dir);
  dos::cprintf("Hello");
  push_key(SDL_SCANCODE_F12, KMOD_NONE);
  push_key(SDL_SCANCODE_F12, KMOD_NONE);    // a second one in the same second: another file
  push_key(SDL_SCANCODE_F12, KMOD_LSHIFT);  // the raw frame
  settle();
  EXPECT_EQ(dos::bioskey(1), 0);
  std::vector<fs::path> shots;
  for (const auto& entry : fs::directory_iterator(dir)) shots.push_back(entry.path());
  // Goes back before the first ASSERT, which returns from the test on failure and would leave
  // later tests in this folder.
  fs::current_path(before);
  ASSERT_EQ(shots.size(), 3u);
  int raw = 0;
  for (const fs::path& shot : shots) {
    EXPECT_EQ(shot.extension(), ".png");
    EXPECT_EQ(shot.filename().string().rfind("vilppu-", 0), 0u) << shot;
    std::ifstream in(shot, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The 8-byte signature and the 25 bytes of the IHDR chunk make 33, so the reads up to offset
    // 23 stay inside the string.
    ASSERT_GT(bytes.size(), 33u);
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // The header's size: 640 x 480 as shown, or the text screen's own 640 x 400.
    auto be32 = [&](std::size_t at) {
      return (static_cast<unsigned char>(bytes[at]) << 24) |
             (static_cast<unsigned char>(bytes[at + 1]) << 16) |
             (static_cast<unsigned char>(bytes[at + 2]) << 8) |
             static_cast<unsigned char>(bytes[at + 3]);
    };
    // IHDR data begins at 16, after the signature, the chunk's length and its type: the width
    // comes first and the height follows at 20.
    EXPECT_EQ(be32(16), 640);
    if (be32(20) == 400) {
      ++raw;
    } else {
      EXPECT_EQ(be32(20), 480);
    }
  }
  // Exactly one of the three, the one taken with Shift, has the unstretched height.
  EXPECT_EQ(raw, 1);
  fs::remove_all(dir);
}

TEST_F(SdlHostTest, WaitsNeverEndBeforeTheirDeadlineInTheGamesTime) {
  int driver = 0, mode = 0;
  dos::initgraph(&driver, &mode, "");
  std::int64_t last = host_->now_ns();
  for (int i = 0; i < 300; ++i) {
    dos::putpixel(i, 50, 1 + i % 15);
    dos::mark_all_dirty();  // every frame a whole one: presents take their longest
    // The deadlines cycle through 0, 1 and 2 ms ahead, so some have already come when the wait
    // begins and others fall while a frame is being presented.
    const std::int64_t deadline = host_->now_ns() + (i % 3) * 1'000'000;
    host_->wait_until(deadline, false);
    const std::int64_t now = host_->now_ns();
    EXPECT_GE(now, deadline) << "step " << i;
    EXPECT_GE(now, last) << "the game's clock went back at step " << i;
    last = now;
    // Read after the game's clock, so the steady clock can only be equal or later. The comparison
    // needs both to count from the same epoch.
    const auto steady = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    EXPECT_LE(now, steady) << "the game's clock ran ahead of the steady clock";
  }
  // A deadline long past ends the wait at once and leaves the clock where it was.
  const std::int64_t now = host_->now_ns();
  host_->wait_until(now - 1'000'000'000, false);
  EXPECT_GE(host_->now_ns(), now);
}

// The speaker without a sound card, so that no audio thread runs while the test reads
// the generator's samples.
class SdlSpeakerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* was = std::getenv("SDL_AUDIODRIVER");
    saved_ = was ? was : "";
    // Kept apart from the text, so that TearDown can tell a variable that was unset from one that
    // was empty.
    had_ = was != nullptr;
    // Overwrites, unlike the fixture's setenv, which keeps a driver chosen from outside.
    setenv("SDL_AUDIODRIVER", "no-such-sound-card", 1);
  }
  void TearDown() override {
    if (had_) {
      setenv("SDL_AUDIODRIVER", saved_.c_str(), 1);
    } else {
      unsetenv("SDL_AUDIODRIVER");
    }
  }
  std::string saved_;
  bool had_ = false;
};

TEST_F(SdlSpeakerTest, WithoutASoundCardTheGamePlaysSilentlyWithoutAMessage) {
  ::testing::internal::CaptureStderr();
  {
    dos::SdlSpeaker speaker;
    EXPECT_FALSE(speaker.open());
    // tone must be harmless after a failed open, since the game goes on calling it.
    speaker.tone(1000);
    speaker.tone(0);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(SdlSpeakerTest, TonesStartStopAndChangeWithoutClicksAtAModerateVolume) {
  dos::SdlSpeaker speaker;
  ASSERT_FALSE(speaker.open());
  constexpr int rate = 48000;
  // With no device opened, the test sets the rate, and its arithmetic from milliseconds to samples
  // depends on the same number.
  speaker.set_rate(rate);
  // The generator carries its state from one call to the next, so the runs below form one
  // continuous sound and their order matters. 20 ms are 960 samples.
  auto run = [&](int hz, double ms) {
    speaker.tone(hz);
    std::vector<float> out(static_cast<std::size_t>(rate * ms / 1000));
    speaker.generate(out.data(), static_cast<int>(out.size()));
    return out;
  };
  auto peak = [](const std::vector<float>& v, double from_ms, double to_ms) {
    float p = 0.0f;
    for (auto i = static_cast<std::size_t>(rate * from_ms / 1000);
         i < std::min(v.size(), static_cast<std::size_t>(rate * to_ms / 1000)); ++i) {
      p = std::max(p, std::abs(v[i]));
    }
    return p;
  };
  EXPECT_EQ(peak(run(0, 5), 0, 5), 0.0f) << "silence is silent";

  const std::vector<float> start = run(1000, 20);
  // Measured from 10 ms on, when the rise is over; the other limits are fractions of this level,
  // not fixed numbers.
  const float full = peak(start, 10, 20);
  EXPECT_GT(full, 0.1f) << "audible";
  EXPECT_LT(full, 0.35f) << "moderate, far from full scale";
  EXPECT_LT(peak(start, 0, 0.25), full * 0.3f) << "a tone starts from silence";

  const std::vector<float> stop = run(0, 10);
  EXPECT_GT(peak(stop, 0.5, 1.0), full * 0.2f) << "a tone fades out rather than stops dead";
  EXPECT_LT(peak(stop, 4, 10), 1e-3f) << "then the speaker is silent";

  // Brings the tone back after the silence above, so that the next run starts from a sounding
  // speaker.
  run(1000, 10);
  const std::vector<float> change = run(8000, 10);
  // The pitch change goes through silence: the old tone fades before the new one rises.
  float quietest = 1.0f;
  // Slides a window of 24 samples, 0.5 ms, over the first 4 ms. That is half a period at 1000 Hz
  // and four periods at 8000 Hz, so a wave merely crossing zero does not pass for silence.
  for (std::size_t i = 0; i + 24 < static_cast<std::size_t>(rate * 0.004); ++i) {
    quietest = std::min(quietest, peak(change, i * 1000.0 / rate, (i + 24) * 1000.0 / rate));
  }
  EXPECT_LT(quietest, full * 0.2f);
  EXPECT_GT(peak(change, 6, 10), 0.05f) << "the new tone plays";
}

#ifdef VILPPU_EXE
TEST(SdlExecutable, WithoutADisplayWritesOneLineToStandardErrorAndEndsWithStatusTwo) {
  namespace fs = std::filesystem;
  const fs::path dir =
      fs::path(::testing::TempDir()) / ("vilppu_no_display_" + std::to_string(::getpid()));
  const struct {
    const char* what;
    const char* env;
  } cases[] = {
      {"the window system asked for", "SDL_VIDEODRIVER=x11"},
      {"whatever SDL finds", "-u SDL_VIDEODRIVER"},
  };
  for (const auto& c : cases) {
    if (std::string(c.env).find("-u") == 0 && fs::exists("/dev/dri")) {
      continue;  // the console's KMS may well be a display here
    }
    // A new folder for each case: a vilppu.cfg or message left by the one before would be taken
    // for this one's.
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path err = dir / "stderr.txt";
    // The case's text goes in among env's arguments, either as an assignment or as one more -u.
    // timeout turns a program that hangs into status 124, which fails the check for 2.
    const std::string command =
        "cd '" + dir.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY " + c.env +
        " SDL_AUDIODRIVER=dummy timeout 20 '" VILPPU_EXE "' </dev/null >/dev/null 2>'" +
        err.string() + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << c.what;
    EXPECT_EQ(WEXITSTATUS(status), 2) << c.what;
    std::ifstream in(err);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << c.what << ": " << text;
    EXPECT_EQ(text.rfind("vilppu: cannot open a window: no display", 0), 0u)
        << c.what << ": " << text;
    // The game never started: it wrote nothing into its folder.
    EXPECT_FALSE(fs::exists(dir / "vilppu.cfg")) << c.what;
  }
  fs::remove_all(dir);
}
#endif

}  // namespace
#endif  // VILPPU_NO_SDL
