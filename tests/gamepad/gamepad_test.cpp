// Gamepads: the stick's dead zone and directions, and whole program runs on the SDL host
// under the dummy video driver with SDL's virtual pads: the first pad finds its way
// through the start screens and the menu and steers Vilppu with its stick and d-pad, a
// second pad plugged in mid-round steers Sulo at once, a pad pulled out and plugged back
// in steers again, and Back leaves the match. The game's clock is virtual so that a run
// takes no real time; the pads' events come through SDL as they would from a device.
#ifndef VILPPU_NO_SDL
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "game/game.h"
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

}  // namespace
#endif  // VILPPU_NO_SDL
