// platform/sdl: the keyboard and the mouse of the window, delivered into the machine.
//
// The desktop's own key repeat is ignored: a held key repeats as the PC keyboard's
// typematic does, the first repeat 500 ms after the press and then about 10.9 a second,
// the last key pressed being the one that repeats, on the keyboard or on a pad.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/sdl/sdl_host_impl.h"
#include "platform/sdl/sdl_screenshot.h"

namespace dos {

void SdlHost::Impl::key_down(const SDL_KeyboardEvent& e, SdlHost& host) {
  if (e.repeat) return;  // the desktop's repeat: the typematic below makes the PC's own
  const SDL_Scancode sc = e.keysym.scancode;
  const int mod = e.keysym.mod;
  stop_repeats();  // a new key ends the old one's repeat, a pad's too
  if ((sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER) && (mod & KMOD_ALT)) {
    host.toggle_fullscreen();
    return;
  }
  if (sc == SDL_SCANCODE_F12) {
    take_screenshot(host, (mod & KMOD_SHIFT) != 0);
    return;
  }
  const Key key = key_from_scancode(sc);
  const Modifiers mods = modifiers_from_sdl(mod);
  if (key_filter && key_filter(key, mods, false)) return;
  // Keys that the BIOS function does not return never reach the game.
  if (key == Key::none || bios_code(key, mods) == 0) return;
  input_key(key, mods);
  held_key = key;
  next_repeat_ns = steady_ns() + typematic_delay_ns;
}

void SdlHost::Impl::take_screenshot(SdlHost& host, bool raw) {
  const std::string name = screenshot_name(host.wall_seconds());
  std::string shown = name;
  if (char* here = ::getcwd(nullptr, 0)) {
    shown = std::string(here) + "/" + name;
    std::free(here);
  }
  errno = 0;
  const bool saved = raw ? write_screenshot(name) : write_screenshot_as_shown(name);
  if (saved) {
    notice("screenshot saved as " + shown);
    return;
  }
  const char* why = errno != 0 ? std::strerror(errno) : "write error";
  std::fprintf(stderr, "vilppu: cannot write the screenshot %s: %s\n", shown.c_str(), why);
  notice(std::string("screenshot not saved: ") + why);
}

void SdlHost::Impl::notice(const std::string& text) {
  SDL_SetWindowTitle(window.get(), (std::string(window_title) + " - " + text).c_str());
  notice_until_ns = steady_ns() + notice_ns;
}

void SdlHost::Impl::expire_notice(std::int64_t now) {
  if (notice_until_ns == 0 || now < notice_until_ns) return;
  notice_until_ns = 0;
  SDL_SetWindowTitle(window.get(), window_title);
}

void SdlHost::Impl::key_up(const SDL_KeyboardEvent& e) {
  if (key_from_scancode(e.keysym.scancode) == held_key) held_key = Key::none;
}

bool SdlHost::Impl::pad_event(const SDL_Event& e) {
  if (!gamepads.handle(e, steady_ns())) return false;
  // A pad's press takes the repeat over from a held key.
  if (gamepads.repeating()) held_key = Key::none;
  return true;
}

void SdlHost::Impl::stop_repeats() {
  held_key = Key::none;
  gamepads.stop_repeat();
}

std::int64_t SdlHost::Impl::next_repeat(std::int64_t wake) const {
  if (held_key != Key::none) wake = std::min(wake, next_repeat_ns);
  if (notice_until_ns != 0) wake = std::min(wake, notice_until_ns);
  if (gamepads.repeating()) wake = std::min(wake, gamepads.next_repeat_ns());
  return wake;
}

void SdlHost::Impl::repeat_keys(std::int64_t now) {
  expire_notice(now);
  gamepads.repeat(now);
  while (held_key != Key::none && now >= next_repeat_ns) {
    const Modifiers mods = modifiers_from_sdl(SDL_GetModState());
    if (key_filter && key_filter(held_key, mods, true)) {
      // taken by the filter
    } else if (bios_code(held_key, mods) != 0) {
      input_key(held_key, mods);
    }
    next_repeat_ns += typematic_period_ns;
  }
}

void SdlHost::Impl::deliver_mouse_position(int wx, int wy) {
  int ww = 0, wh = 0;
  SDL_GetWindowSize(window.get(), &ww, &wh);
  const Point p = window_to_driver(wx, wy, ww, wh, screen().mode);
  input_mouse_move(p.x, p.y);
}

void SdlHost::Impl::follow_pointer() {
  const unsigned placements = mouse_placements();
  if (placements == followed_placements && !layout_changed) return;
  followed_placements = placements;
  layout_changed = false;
  if (SDL_GetMouseFocus() != window.get()) return;  // the program's place holds meanwhile
  // A window laid out anew under a resting pointer gets no motion event: the X server
  // tells where the pointer stands now, elsewhere SDL's last word holds.
  int x = 0, y = 0;
  if (!x11_pointer_in_window(window.get(), x, y)) SDL_GetMouseState(&x, &y);
  deliver_mouse_position(x, y);
}

void SdlHost::Impl::mouse_motion(const SDL_MouseMotionEvent& e) {
  deliver_mouse_position(e.x, e.y);
}

void SdlHost::Impl::mouse_button(const SDL_MouseButtonEvent& e) {
  int bit = 0;
  if (e.button == SDL_BUTTON_LEFT) bit = 1;
  if (e.button == SDL_BUTTON_RIGHT) bit = 2;
  if (e.button == SDL_BUTTON_MIDDLE) bit = 4;
  if (bit == 0) return;
  deliver_mouse_position(e.x, e.y);
  if (e.type == SDL_MOUSEBUTTONDOWN) {
    mouse_buttons |= bit;
  } else {
    mouse_buttons &= ~bit;
  }
  input_mouse_buttons(mouse_buttons);
}

}  // namespace dos
