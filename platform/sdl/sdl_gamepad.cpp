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
    // A pad that was waiting takes the player that became free.
    if (player < 0) return;
    for (Pad& p : pads) {
      if (p.player < 0) {
        p.player = player;
        break;
      }
    }
  }

  static void press(std::uint16_t code) {
    if (code != 0) input_code(code);
  }

  static void press(const Pad& pad, PadDirection d) {
    if (pad.player < 0 || !pad_keys()) return;
    const PadKeys keys = pad_keys()(pad.player);
    switch (d) {
      case PadDirection::up:
        press(keys.up);
        break;
      case PadDirection::down:
        press(keys.down);
        break;
      case PadDirection::left:
        press(keys.left);
        break;
      case PadDirection::right:
        press(keys.right);
        break;
      case PadDirection::none:
        break;
    }
  }

  void button(SDL_JoystickID id, int which) {
    Pad* pad = find(id);
    if (!pad) return;
    switch (which) {
      case SDL_CONTROLLER_BUTTON_START:
        press(pad_start_code);
        break;
      case SDL_CONTROLLER_BUTTON_BACK:
        press(pad_back_code);
        break;
      case SDL_CONTROLLER_BUTTON_A:
        if (pad->player >= 0 && pad_keys()) press(pad_keys()(pad->player).jump);
        break;
      case SDL_CONTROLLER_BUTTON_DPAD_UP:
        press(*pad, PadDirection::up);
        break;
      case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
        press(*pad, PadDirection::down);
        break;
      case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
        press(*pad, PadDirection::left);
        break;
      case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
        press(*pad, PadDirection::right);
        break;
      default:
        break;
    }
  }

  void axis(SDL_JoystickID id, int which, int value) {
    Pad* pad = find(id);
    if (!pad) return;
    if (which == SDL_CONTROLLER_AXIS_LEFTX) {
      pad->x = value;
    } else if (which == SDL_CONTROLLER_AXIS_LEFTY) {
      pad->y = value;
    } else {
      return;
    }
    // A key a move: pressed when the stick comes to point a new way.
    const PadDirection d = stick_direction(pad->x, pad->y, pad->stick);
    if (d == pad->stick) return;
    pad->stick = d;
    press(*pad, d);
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

bool Gamepads::handle(const SDL_Event& e) {
  switch (e.type) {
    case SDL_CONTROLLERDEVICEADDED:
      impl_->added(e.cdevice.which);
      return true;
    case SDL_CONTROLLERDEVICEREMOVED:
      impl_->removed(e.cdevice.which);
      return true;
    case SDL_CONTROLLERBUTTONDOWN:
      impl_->button(e.cbutton.which, e.cbutton.button);
      return true;
    case SDL_CONTROLLERBUTTONUP:
    case SDL_CONTROLLERDEVICEREMAPPED:
      return true;
    case SDL_CONTROLLERAXISMOTION:
      impl_->axis(e.caxis.which, e.caxis.axis, e.caxis.value);
      return true;
    default:
      return false;
  }
}

std::vector<int> Gamepads::players() const {
  std::vector<int> players;
  for (const Impl::Pad& p : impl_->pads) players.push_back(p.player);
  return players;
}

}  // namespace dos
