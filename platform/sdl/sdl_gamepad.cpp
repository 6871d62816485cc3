// platform/sdl: gamepads.
#include "platform/sdl/sdl_gamepad.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/machine.h"

namespace dos {

namespace {

constexpr int players_max = 2;
// About a quarter of the stick's travel: a resting stick never steers.
constexpr int dead_zone = 8000;

std::function<PadKeys(int)>& pad_keys() {
  static std::function<PadKeys(int)> keys;
  return keys;
}

bool horizontal(PadDirection d) {
  return d == PadDirection::left || d == PadDirection::right;
}

}  // namespace

void set_pad_keys(std::function<PadKeys(int player)> keys) {
  pad_keys() = std::move(keys);
}

PadDirection stick_direction(int x, int y, PadDirection held) {
  const int ax = std::abs(x), ay = std::abs(y);
  if (std::max(ax, ay) < dead_zone) return PadDirection::none;
  bool across = ax > ay;
  // Within about 10 degrees of the diagonal the axis held so far keeps its say.
  if (held != PadDirection::none) {
    if (horizontal(held) && ax * 5 >= ay * 4) across = true;
    if (!horizontal(held) && ay * 5 >= ax * 4) across = false;
  }
  if (across) return x < 0 ? PadDirection::left : PadDirection::right;
  return y < 0 ? PadDirection::up : PadDirection::down;
}

struct Gamepads::Impl {
  struct Pad {
    SDL_GameController* controller = nullptr;
    SDL_JoystickID id = -1;
    int player = -1;
    int x = 0, y = 0;
    PadDirection stick = PadDirection::none;
  };

  bool up = false;
  std::vector<Pad> pads;

  Pad* find(SDL_JoystickID id) {
    for (Pad& p : pads) {
      if (p.id == id) return &p;
    }
    return nullptr;
  }

  int free_player() const {
    for (int player = 0; player < players_max; ++player) {
      if (std::none_of(pads.begin(), pads.end(), [&](const Pad& p) { return p.player == player; }))
        return player;
    }
    return -1;
  }

  void added(int device_index) {
    if (!SDL_IsGameController(device_index)) return;
    SDL_GameController* controller = SDL_GameControllerOpen(device_index);
    if (!controller) return;
    const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
    if (find(id)) {
      SDL_GameControllerClose(controller);  // opened twice: SDL counts, so give one back
      return;
    }
    pads.push_back({controller, id, free_player()});
  }

  void removed(SDL_JoystickID id) {
    const auto it =
        std::find_if(pads.begin(), pads.end(), [&](const Pad& p) { return p.id == id; });
    if (it == pads.end()) return;
    const int player = it->player;
    SDL_GameControllerClose(it->controller);
    pads.erase(it);
    if (held.pad == id) stop();
    // A pad that was waiting takes the player that became free.
    if (player < 0) return;
    for (Pad& p : pads) {
      if (p.player < 0) {
        p.player = player;
        break;
      }
    }
  }

  // The controls that type keys: the pad's buttons by SDL's numbers, and its stick.
  static constexpr int stick_control = -2;

  // What a control of the pad types as things stand: 0 for nothing.
  static std::uint16_t code(const Pad& pad, int control) {
    if (control == SDL_CONTROLLER_BUTTON_START) return pad_start_code;
    if (control == SDL_CONTROLLER_BUTTON_BACK) return pad_back_code;
    if (pad.player < 0 || !pad_keys()) return 0;
    const PadKeys keys = pad_keys()(pad.player);
    switch (control) {
      case SDL_CONTROLLER_BUTTON_A:
        return keys.jump;
      case SDL_CONTROLLER_BUTTON_DPAD_UP:
        return keys.up;
      case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
        return keys.down;
      case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
        return keys.left;
      case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
        return keys.right;
      case stick_control:
        break;
      default:
        return 0;
    }
    switch (pad.stick) {
      case PadDirection::up:
        return keys.up;
      case PadDirection::down:
        return keys.down;
      case PadDirection::left:
        return keys.left;
      case PadDirection::right:
        return keys.right;
      case PadDirection::none:
        break;
    }
    return 0;
  }

  // The control that repeats, the last one that typed a key; none while `pad` is -1.
  struct Held {
    SDL_JoystickID pad = -1;
    int control = 0;
    std::int64_t next_ns = 0;
  };
  Held held;

  void stop() { held = Held{}; }

  // Types the control's key, and holds it for the repeat. A control that types nothing
  // leaves the repeat as it was.
  void press(const Pad& pad, int control, std::int64_t now) {
    const std::uint16_t c = code(pad, control);
    if (c == 0) return;
    input_code(c);
    held = {pad.id, control, now + typematic_delay_ns};
  }

  void release(SDL_JoystickID id, int control) {
    if (held.pad == id && held.control == control) stop();
  }

  void repeat(std::int64_t now) {
    while (held.pad >= 0 && now >= held.next_ns) {
      const Pad* pad = find(held.pad);
      if (!pad) {
        stop();
        return;
      }
      // Asked again at each repeat, as at each press.
      const std::uint16_t c = code(*pad, held.control);
      if (c != 0) input_code(c);
      held.next_ns += typematic_period_ns;
    }
  }

  void button(SDL_JoystickID id, int which, bool down, std::int64_t now) {
    const Pad* pad = find(id);
    if (!pad) return;
    if (down) {
      press(*pad, which, now);
    } else {
      release(id, which);
    }
  }

  void axis(SDL_JoystickID id, int which, int value, std::int64_t now) {
    Pad* pad = find(id);
    if (!pad) return;
    if (which == SDL_CONTROLLER_AXIS_LEFTX) {
      pad->x = value;
    } else if (which == SDL_CONTROLLER_AXIS_LEFTY) {
      pad->y = value;
    } else {
      return;
    }
    // A move presses a key when the stick comes to point a new way, and holds it until
    // the stick turns or comes back to rest.
    const PadDirection d = stick_direction(pad->x, pad->y, pad->stick);
    if (d == pad->stick) return;
    pad->stick = d;
    if (d == PadDirection::none) {
      release(id, stick_control);
    } else {
      press(*pad, stick_control, now);
    }
  }
};

Gamepads::Gamepads() : impl_(std::make_unique<Impl>()) {
  // Buttons by position, so that the jump is the south button on Nintendo's pads too.
  SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
  impl_->up = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
  // Pads already plugged in are announced as added events when SDL starts the subsystem.
}

Gamepads::~Gamepads() {
  for (Impl::Pad& p : impl_->pads) SDL_GameControllerClose(p.controller);
  if (impl_->up) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

bool Gamepads::handle(const SDL_Event& e, std::int64_t now_ns) {
  switch (e.type) {
    case SDL_CONTROLLERDEVICEADDED:
      impl_->added(e.cdevice.which);
      return true;
    case SDL_CONTROLLERDEVICEREMOVED:
      impl_->removed(e.cdevice.which);
      return true;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      impl_->button(e.cbutton.which, e.cbutton.button, e.type == SDL_CONTROLLERBUTTONDOWN, now_ns);
      return true;
    case SDL_CONTROLLERDEVICEREMAPPED:
      return true;
    case SDL_CONTROLLERAXISMOTION:
      impl_->axis(e.caxis.which, e.caxis.axis, e.caxis.value, now_ns);
      return true;
    default:
      return false;
  }
}

bool Gamepads::repeating() const {
  return impl_->held.pad >= 0;
}

std::int64_t Gamepads::next_repeat_ns() const {
  return impl_->held.next_ns;
}

void Gamepads::repeat(std::int64_t now_ns) {
  impl_->repeat(now_ns);
}

void Gamepads::stop_repeat() {
  impl_->stop();
}

std::vector<int> Gamepads::players() const {
  std::vector<int> players;
  for (const Impl::Pad& p : impl_->pads) players.push_back(p.player);
  return players;
}

}  // namespace dos
