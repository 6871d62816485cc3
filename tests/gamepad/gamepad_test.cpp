// Gamepads: the stick's dead zone and directions, and whole program runs on the SDL host
// under the dummy video driver with SDL's virtual pads: the first pad finds its way
// through the start screens and the menu and steers Vilppu with its stick and d-pad, a
// second pad plugged in mid-round steers Sulo at once, a pad pulled out and plugged back
// in steers again, and Back leaves the match. The game's clock is virtual so that a run
// takes no real time; the pads' events come through SDL as they would from a device.
// A held pad repeats as a held key does: in the menu on a virtual clock, and in the
// window, whose waits wake for the repeat, on the real one.
#ifndef VILPPU_NO_SDL
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "game/game.h"
#include "menu/menu.h"
#include "platform/headless/work_folder.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/sdl/sdl_gamepad.h"
#include "platform/sdl/sdl_host.h"

namespace {

using dos::PadDirection;

TEST(GamepadStick, DeadZoneStrongerAxisAndTheDirectionHeldNearTheDiagonal) {
  const struct {
    int x, y;
    PadDirection held, want;
  } cases[] = {
      {0, 0, PadDirection::none, PadDirection::none},
      {7000, -7000, PadDirection::none, PadDirection::none},  // resting, a little off
      {-7999, 0, PadDirection::left, PadDirection::none},     // back inside: released
      {30000, 0, PadDirection::none, PadDirection::right},
      {-30000, 1000, PadDirection::none, PadDirection::left},
      {0, -32768, PadDirection::none, PadDirection::up},
      {2000, 32767, PadDirection::none, PadDirection::down},
      {20000, 21000, PadDirection::none, PadDirection::down},    // nothing held: stronger axis
      {20000, 21000, PadDirection::right, PadDirection::right},  // near the diagonal: kept
      {20000, 26000, PadDirection::right, PadDirection::down},   // well past it: turns
      {-21000, -20000, PadDirection::up, PadDirection::up},
      {-26000, -20000, PadDirection::up, PadDirection::left},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dos::stick_direction(c.x, c.y, c.held), c.want) << c.x << "," << c.y;
  }
}

// A virtual pad with the standard controller's buttons and axes.
class VirtualPad {
 public:
  VirtualPad() {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "virtual pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) return;
    joystick_ = SDL_JoystickOpen(index);
    if (joystick_) id_ = SDL_JoystickInstanceID(joystick_);
  }
  ~VirtualPad() { unplug(); }
  VirtualPad(const VirtualPad&) = delete;
  VirtualPad& operator=(const VirtualPad&) = delete;

  bool plugged() const { return joystick_ != nullptr; }
  void button(SDL_GameControllerButton b, bool down) {
    SDL_JoystickSetVirtualButton(joystick_, b, down ? 1 : 0);
  }
  void axis(SDL_GameControllerAxis a, int value) {
    SDL_JoystickSetVirtualAxis(joystick_, a, static_cast<Sint16>(value));
  }
  void unplug() {
    if (!joystick_) return;
    SDL_JoystickClose(joystick_);
    joystick_ = nullptr;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) == id_) SDL_JoystickDetachVirtual(i);
    }
  }

 private:
  SDL_Joystick* joystick_ = nullptr;
  SDL_JoystickID id_ = -1;
};

// The SDL host with the game's clock made virtual: every wait runs the script and then
// hands SDL's events (the pads' among them) to the SDL host, as a real run does.
class ScriptedClock final : public dos::Host {
 public:
  ScriptedClock(dos::SdlHost& sdl, std::function<void()> script)
      : sdl_(sdl), script_(std::move(script)) {}
  std::int64_t now_ns() override { return t_ns_; }
  std::int64_t wall_seconds() override { return sdl_.wall_seconds(); }
  void wait_until(std::int64_t deadline_ns, bool wake_on_input) override {
    // A wait for input moves on in small steps, so that the script and the pads are
    // looked at while it lasts.
    constexpr std::int64_t look_ns = 10'000'000;
    t_ns_ = wake_on_input ? std::min(deadline_ns, t_ns_ + look_ns) : std::max(t_ns_, deadline_ns);
    step();
  }
  void pump() override { step(); }
  void tone(int hz) override { sdl_.tone(hz); }
  std::int64_t now_ms() const { return t_ns_ / 1'000'000; }

 private:
  void step() {
    script_();
    // The host's own pump looks at the event queue only every few real milliseconds;
    // here every wait looks, through the host's dispatch, as its pump would.
    SDL_Event e;
    while (SDL_PollEvent(&e)) sdl_.handle_event(&e);
    sdl_.pump();
  }
  dos::SdlHost& sdl_;
  std::function<void()> script_;
  std::int64_t t_ns_ = 0;
};

// Direction codes of the game: 1 down, 2 right, 3 left, 4 up.
bool vertical(int s) {
  return s == 1 || s == 4;
}

struct Press {
  VirtualPad* pad;
  SDL_GameControllerButton button;
};

TEST(Gamepad, PadsFindTheirWayIntoAGameAndSteerBothWormsPluggedInAtAnyTime) {
  const dos::WorkFolder folder;  // no picture or story file: a warning and the story wait
  // The dummy driver's window never has the keyboard focus, and SDL drops the pads' events
  // while no window of the program has it (a real window has it while it is played in).
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  vilppu::alkutila();
  dos::SdlHost::Options options;
  options.audio = false;
  options.catch_sigint = false;
  dos::SdlHost sdl(options);
  dos::set_pad_keys([](int player) {
    using namespace vilppu;
    const auto c = [](int k) { return static_cast<std::uint16_t>(k); };
    return player == 0 ? dos::PadKeys{c(yla1), c(ala1), c(vasen1), c(oikea1), c(hyppy1)}
                       : dos::PadKeys{c(yla2), c(ala2), c(vasen2), c(oikea2), c(hyppy2)};
  });

  auto vilppu_pad = std::make_unique<VirtualPad>();
  ASSERT_TRUE(vilppu_pad->plugged()) << SDL_GetError();
  std::unique_ptr<VirtualPad> sulo_pad;

  // The buttons to press, one a wait, with a release between.
  std::vector<Press> presses;
  bool released = true;
  const auto press_next = [&] {
    if (presses.empty()) return false;
    Press& p = presses.front();
    if (released) {
      p.pad->button(p.button, true);
      released = false;
    } else {
      p.pad->button(p.button, false);
      released = true;
      presses.erase(presses.begin());
    }
    return true;
  };

  enum class Stage { menu, vilppu_stick, vilppu_dpad, sulo_plugged, vilppu_again, back, done };
  Stage stage = Stage::menu;
  int from_step = 0, want = 0;
  std::vector<std::string> seen;
  ScriptedClock* clock = nullptr;

  // Turns towards the middle of the field: never into the border nearby.
  const auto turn_for = [](int s, int hx, int hy) {
    if (vertical(s)) return hx < 320 ? 2 : 3;
    return hy < 245 ? 1 : 4;
  };
  const auto steer = [&](VirtualPad& pad, int s, bool stick) {
    if (stick) {
      pad.axis(SDL_CONTROLLER_AXIS_LEFTX, s == 2 ? 30000 : s == 3 ? -30000 : 0);
      pad.axis(SDL_CONTROLLER_AXIS_LEFTY, s == 1 ? 30000 : s == 4 ? -30000 : 0);
    } else {
      presses.push_back({&pad, s == 1   ? SDL_CONTROLLER_BUTTON_DPAD_DOWN
                               : s == 2 ? SDL_CONTROLLER_BUTTON_DPAD_RIGHT
                               : s == 3 ? SDL_CONTROLLER_BUTTON_DPAD_LEFT
                                        : SDL_CONTROLLER_BUTTON_DPAD_UP});
    }
  };
  // The worm has turned within two steps of the move.
  const auto turned = [&](int s, const char* what) {
    if (s == want) {
      seen.push_back(what);
      return true;
    }
    if (vilppu::pelikert > from_step + 2) {
      ADD_FAILURE() << what << ": direction " << s << ", not " << want << ", "
                    << vilppu::pelikert - from_step << " steps after the move";
      stage = Stage::done;
    }
    return false;
  };

  // What the script does at its next call, once SDL has announced a pad plugged in now.
  std::function<void()> next;
  const auto script = [&] {
    if (next) {
      std::exchange(next, nullptr)();
      return;
    }
    if (press_next()) return;
    if (clock->now_ms() > 600'000 && stage != Stage::done) {
      ADD_FAILURE() << "the run got stuck";
      stage = Stage::done;
    }
    const dos::VideoMode mode = dos::screen().mode;
    using namespace vilppu;
    switch (stage) {
      case Stage::menu:
        if (mode == dos::VideoMode::text && presses.empty() && clock->now_ms() < 1000) {
          blop = 0;  // an open field: no obstacle in a worm's way during the test
          // Start for the warning and for the story; the d-pad up four rows to "start the
          // game" (Vilppu's up key is the menu's); Start.
          for (int i = 0; i < 2; ++i)
            presses.push_back({vilppu_pad.get(), SDL_CONTROLLER_BUTTON_START});
          for (int i = 0; i < 4; ++i)
            presses.push_back({vilppu_pad.get(), SDL_CONTROLLER_BUTTON_DPAD_UP});
          presses.push_back({vilppu_pad.get(), SDL_CONTROLLER_BUTTON_START});
        }
        if (mode == dos::VideoMode::graphics && pelikert >= 20) {
          seen.push_back("game started");
          want = turn_for(s1, x[static_cast<std::size_t>(n)], y[static_cast<std::size_t>(n)]);
          steer(*vilppu_pad, want, true);
          from_step = pelikert;
          stage = Stage::vilppu_stick;
        }
        break;
      case Stage::vilppu_stick:
        if (turned(s1, "Vilppu turned by the stick")) {
          vilppu_pad->axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
          vilppu_pad->axis(SDL_CONTROLLER_AXIS_LEFTY, 0);
          want = turn_for(s1, x[static_cast<std::size_t>(n)], y[static_cast<std::size_t>(n)]);
          steer(*vilppu_pad, want, false);
          from_step = pelikert;
          stage = Stage::vilppu_dpad;
        }
        break;
      case Stage::vilppu_dpad:
        if (turned(s1, "Vilppu turned by the d-pad")) {
          sulo_pad = std::make_unique<VirtualPad>();
          from_step = pelikert;
          next = [&] {
            want = turn_for(s2, x2[static_cast<std::size_t>(n2)], y2[static_cast<std::size_t>(n2)]);
            steer(*sulo_pad, want, true);
          };
          stage = Stage::sulo_plugged;
        }
        break;
      case Stage::sulo_plugged:
        if (turned(s2, "Sulo turned by a pad plugged in mid-round")) {
          sulo_pad->axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
          sulo_pad->axis(SDL_CONTROLLER_AXIS_LEFTY, 0);
          // Vilppu's pad goes and comes back: Sulo's stays Sulo's, the returning one is
          // Vilppu's again.
          vilppu_pad.reset();
          vilppu_pad = std::make_unique<VirtualPad>();
          from_step = pelikert;
          next = [&] {
            want = turn_for(s1, x[static_cast<std::size_t>(n)], y[static_cast<std::size_t>(n)]);
            steer(*vilppu_pad, want, false);
          };
          stage = Stage::vilppu_again;
        }
        break;
      case Stage::vilppu_again:
        if (turned(s1, "Vilppu turned by a pad plugged in again")) {
          presses.push_back({sulo_pad.get(), SDL_CONTROLLER_BUTTON_BACK});
          stage = Stage::back;
        }
        break;
      case Stage::back:
        if (mode == dos::VideoMode::text) {
          seen.push_back("Back left the match");
          stage = Stage::done;
        }
        break;
      case Stage::done:
        dos::input_quit();
        break;
    }
  };

  ScriptedClock host(sdl, script);
  clock = &host;
  int status = -1;
  dos::boot(host);
  try {
    vilppu::peli();
  } catch (const dos::ProgramExit& e) {
    status = e.status;
  }
  EXPECT_EQ(status, 0);
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "game started", "Vilppu turned by the stick", "Vilppu turned by the d-pad",
                      "Sulo turned by a pad plugged in mid-round",
                      "Vilppu turned by a pad plugged in again", "Back left the match"}));
  dos::set_pad_keys(nullptr);
}

// The pads' keys for the repeat tests: both players' d-pads are the menu's arrows, so that
// either pad moves the marker; Sulo's jump is his usual Tab.
dos::PadKeys arrows(int player) {
  return dos::PadKeys{0x4800, 0x5000, 0x4B00, 0x4D00,
                      static_cast<std::uint16_t>(player == 0 ? 0x1C0D : 0x0F09)};
}

// The pads alone on a virtual clock that moves a millisecond a step: every step runs the
// script, hands SDL's pad events to the pads and types the repeats that are due.
class PadClock final : public dos::Host {
 public:
  PadClock(dos::Gamepads& pads, std::function<void()> script)
      : pads_(pads), script_(std::move(script)) {}
  std::int64_t now_ns() override { return t_ns_; }
  std::int64_t wall_seconds() override { return 0; }
  void wait_until(std::int64_t deadline_ns, bool wake_on_input) override {
    do {
      t_ns_ += 1'000'000;
      step();
    } while (!wake_on_input && t_ns_ < deadline_ns);
  }
  void pump() override { step(); }
  void tone(int) override {}
  std::int64_t now_ms() const { return t_ns_ / 1'000'000; }

 private:
  void step() {
    script_();
    SDL_Event e;
    while (SDL_PollEvent(&e)) pads_.handle(e, t_ns_);
    pads_.repeat(t_ns_);
  }
  dos::Gamepads& pads_;
  std::function<void()> script_;
  std::int64_t t_ns_ = 0;
};

struct Move {
  std::int64_t ms;
  int rows;  // +1 down, -1 up
};

// Vilppu's d-pad held down for three seconds, released; held again and Sulo's pad pressed
// over it; then Vilppu's stick held down, turned up and let go.
TEST(GamepadRepeat, AHeldPadMovesTheMenuMarkerWithThePcsTypematicUntilReleasedOrTakenOver) {
  const dos::WorkFolder folder;
  vilppu::alkutila();
  dos::Gamepads pads;
  dos::set_pad_keys(arrows);
  VirtualPad vilppu_pad;
  ASSERT_TRUE(vilppu_pad.plugged()) << SDL_GetError();
  VirtualPad sulo_pad;
  ASSERT_TRUE(sulo_pad.plugged()) << SDL_GetError();

  std::vector<Move> moves;
  int row = 1;
  PadClock* clock = nullptr;
  const auto script = [&] {
    const std::int64_t t = clock->now_ms();
    if (vilppu::kursori != row) {
      // The menu's rows 1-12 wrap around.
      const int rows = (vilppu::kursori - row + 12) % 12 == 1 ? 1 : -1;
      moves.push_back({t, rows});
      row = vilppu::kursori;
    }
    switch (t) {
      case 100:
        vilppu_pad.button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
        break;
      case 3100:
        vilppu_pad.button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, false);
        break;
      case 4100:
        vilppu_pad.button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
        break;
      case 4300:
        sulo_pad.button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);  // Vilppu's stays held
        break;
      case 5100:
        vilppu_pad.button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, false);
        sulo_pad.button(SDL_CONTROLLER_BUTTON_DPAD_UP, false);
        break;
      case 5300:
        vilppu_pad.axis(SDL_CONTROLLER_AXIS_LEFTY, 30000);
        break;
      case 5950:
        vilppu_pad.axis(SDL_CONTROLLER_AXIS_LEFTY, -30000);
        break;
      case 6200:
        vilppu_pad.axis(SDL_CONTROLLER_AXIS_LEFTY, 0);
        break;
      case 6800:
        dos::input_quit();
        break;
      default:
        break;
    }
  };
  PadClock host(pads, script);
  clock = &host;
  dos::boot(host);
  int status = -1;
  try {
    vilppu::ahommat();
  } catch (const dos::ProgramExit& e) {
    status = e.status;
  }
  EXPECT_EQ(status, 0);
  dos::set_pad_keys(nullptr);

  // The moves in [from, to) ms, and whether all of them went `rows` rows.
  const auto between = [&](std::int64_t from, std::int64_t to) {
    std::vector<Move> in;
    for (const Move& m : moves) {
      if (m.ms >= from && m.ms < to) in.push_back(m);
    }
    return in;
  };
  const auto all = [](const std::vector<Move>& in, int rows) {
    return std::all_of(in.begin(), in.end(), [&](const Move& m) { return m.rows == rows; });
  };

  // The press moves at once; nothing more until the first repeat 500 ms later.
  ASSERT_EQ(between(100, 600).size(), 1u);
  EXPECT_LE(between(100, 600)[0].ms, 102);
  // Then 10.9 a second: from 600 ms on, one every 91.7 ms while held, 28 up to 3100 ms.
  const std::vector<Move> held = between(600, 3110);
  ASSERT_EQ(held.size(), 28u);
  EXPECT_TRUE(all(held, 1));
  EXPECT_LE(held.front().ms, 602);
  const double period = static_cast<double>(held.back().ms - held.front().ms) / 27;
  EXPECT_NEAR(period, 1000.0 / 10.9, 1.0);
  EXPECT_TRUE(between(3110, 4100).empty()) << "a release ends the repeat";

  // Held again, then Sulo's pad presses up: his press and his repeats from 500 ms after
  // it, none of Vilppu's (due at 4600 ms) although his d-pad is still held.
  const std::vector<Move> again = between(4100, 4300);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].rows, 1);
  const std::vector<Move> taken = between(4300, 5100);
  ASSERT_EQ(taken.size(), 5u);  // at 4300, 4800, 4892, 4983 and 5075 ms
  EXPECT_TRUE(all(taken, -1));
  EXPECT_LE(taken[0].ms, 4302);
  EXPECT_GE(taken[1].ms, 4800);

  // The stick the same way: held down it repeats, turned up it presses up at once and
  // repeats that, back at rest it repeats nothing.
  const std::vector<Move> stick = between(5100, 6800);
  ASSERT_EQ(stick.size(), 4u);  // at 5300, 5800, 5892 and 5950 ms
  EXPECT_LE(stick[0].ms, 5302);
  EXPECT_GE(stick[1].ms, 5800);
  EXPECT_EQ(stick[2].rows, 1);
  EXPECT_EQ(stick[3].rows, -1);
  EXPECT_LE(stick[3].ms, 5952);
}

TEST(GamepadRepeat, TheWindowWakesForThePadsRepeatAndAKeyTakesTheRepeatOver) {
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  dos::SdlHost::Options options;
  options.audio = false;
  options.catch_sigint = false;
  dos::SdlHost sdl(options);
  dos::boot(sdl);
  dos::set_pad_keys(arrows);
  VirtualPad pad;
  ASSERT_TRUE(pad.plugged()) << SDL_GetError();
  dos::delay(20);  // the window opens the pad

  using Clock = std::chrono::steady_clock;
  const auto ms_since = [](Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
  };
  pad.button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
  const auto pressed = Clock::now();
  EXPECT_EQ(dos::bioskey(0), 0x5000);
  // A program waiting for a key sleeps until the repeat and has it on time: the window's
  // wait wakes for it (a wait that only woke now and then would see it late).
  EXPECT_EQ(dos::bioskey(0), 0x5000);
  EXPECT_GE(ms_since(pressed), 495);
  EXPECT_LT(ms_since(pressed), 580);

  // A key pressed on the keyboard repeats instead of the pad, still held.
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.scancode = SDL_SCANCODE_A;
  e.key.keysym.sym = SDLK_a;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  dos::delay(10);
  while (dos::bioskey(1) != 0 && dos::bioskey(1) != 0x1E61) dos::bioskey(0);
  EXPECT_EQ(dos::bioskey(0), 0x1E61);
  const auto typed = Clock::now();
  int repeats = 0;
  while (ms_since(typed) < 800) {
    dos::delay(10);
    while (dos::bioskey(1) != 0) {
      EXPECT_EQ(dos::bioskey(0), 0x1E61) << "the pad's repeat has ended";
      ++repeats;
    }
  }
  EXPECT_GE(repeats, 2);  // at 500, 592, 683 and 775 ms; a loaded machine may see fewer

  // The pad's press takes it back, and its release ends it; the key is still held.
  pad.button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
  dos::delay(10);
  EXPECT_EQ(dos::bioskey(0), 0x4800);
  EXPECT_EQ(dos::bioskey(1), 0) << "the key's repeat has ended";
  pad.button(SDL_CONTROLLER_BUTTON_DPAD_UP, false);
  pad.button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, false);
  dos::delay(700);
  EXPECT_EQ(dos::bioskey(1), 0) << "no repeat after the release";
  dos::set_pad_keys(nullptr);
}

// Two players, and a third pad: it waits and steers nobody. When a player's pad goes, the
// waiting pad takes that player over, Vilppu as well as Sulo. Alike whether the pads are
// plugged in one by one while the window is open or are all there when it opens.
TEST(Gamepad, AThirdPadWaitsAndTakesOverThePlayerWhosePadGoes) {
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  constexpr std::uint16_t vilppu_down = 0x5000, sulo_down = 0x2D78;
  dos::set_pad_keys([](int player) {
    return player == 0 ? dos::PadKeys{0x4800, vilppu_down, 0x4B00, 0x4D00, 0x1C0D}
                       : dos::PadKeys{0x1177, sulo_down, 0x1E61, 0x2064, 0x0F09};
  });
  // What a press of the pad's d-pad down types, 0 for nothing. SDL opens a pad a while after
  // it is plugged in (longer on a loaded machine), and a press made before that is not seen:
  // a pad that typed nothing is pressed again a few times before it counts as waiting.
  const auto types = [](VirtualPad& pad) {
    while (dos::bioskey(1) != 0) dos::bioskey(0);
    int typed = 0;
    for (int attempt = 0; attempt < 8 && typed == 0; ++attempt) {
      pad.button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
      dos::delay(20);
      pad.button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, false);
      dos::delay(20);
      typed = dos::bioskey(1) != 0 ? dos::bioskey(0) : 0;
      if (typed == 0) dos::delay(40);
    }
    EXPECT_EQ(dos::bioskey(1), 0) << "one key a press";
    return typed;
  };
  const auto plug = [](std::unique_ptr<VirtualPad>& pad) {
    pad = std::make_unique<VirtualPad>();
    ASSERT_TRUE(pad->plugged()) << SDL_GetError();
  };
  for (const bool before : {false, true}) {
    SCOPED_TRACE(before ? "all there when the window opens" : "plugged in one by one");
    std::unique_ptr<VirtualPad> first, second, third;
    if (before) {
      ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
      plug(first);
      plug(second);
      plug(third);
    }
    dos::SdlHost::Options options;
    options.audio = false;
    options.catch_sigint = false;
    dos::SdlHost sdl(options);
    dos::boot(sdl);
    if (before) {
      dos::delay(20);  // the window opens the pads
    } else {
      for (auto* pad : {&first, &second, &third}) {
        plug(*pad);
        dos::delay(20);
      }
    }
    EXPECT_EQ(types(*first), vilppu_down);
    EXPECT_EQ(types(*second), sulo_down);
    EXPECT_EQ(types(*third), 0) << "the third pad waits";

    first->unplug();
    dos::delay(20);
    EXPECT_EQ(types(*third), vilppu_down) << "the waiting pad takes Vilppu over";
    EXPECT_EQ(types(*second), sulo_down);

    plug(first);
    dos::delay(20);
    EXPECT_EQ(types(*first), 0) << "back in, it waits in its turn";
    second->unplug();
    dos::delay(20);
    EXPECT_EQ(types(*first), sulo_down) << "and takes Sulo over";
    EXPECT_EQ(types(*third), vilppu_down);
    first.reset();
    third.reset();
    if (before) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  }
  dos::set_pad_keys(nullptr);
}

}  // namespace
#endif  // VILPPU_NO_SDL
