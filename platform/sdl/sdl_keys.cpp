// platform/sdl: the host keyboard as PC keys, by physical position, and the mouse
// position as driver coordinates.
#include <SDL.h>

#include <algorithm>

#include "platform/sdl/sdl_host.h"

namespace dos {

// Puts SDL's keyboard and mouse data into the machine's terms and works out where the 4:3 picture
// sits in a window. The functions keep no state, so each result depends on the arguments alone.
// For a key, key_down combines key_from_scancode with modifiers_from_sdl; scancodes name
// positions, so the desktop's layout does not change the result. For the mouse, window_to_driver
// finds the picture with fit_4_3 and scales the offset inside it to the units of mouse_range.
Key key_from_scancode(int sdl_scancode) {
  switch (static_cast<SDL_Scancode>(sdl_scancode)) {
    case SDL_SCANCODE_ESCAPE:
      return Key::escape;
    case SDL_SCANCODE_F1:
      return Key::f1;
    case SDL_SCANCODE_F2:
      return Key::f2;
    case SDL_SCANCODE_F3:
      return Key::f3;
    case SDL_SCANCODE_F4:
      return Key::f4;
    case SDL_SCANCODE_F5:
      return Key::f5;
    case SDL_SCANCODE_F6:
      return Key::f6;
    case SDL_SCANCODE_F7:
      return Key::f7;
    case SDL_SCANCODE_F8:
      return Key::f8;
    case SDL_SCANCODE_F9:
      return Key::f9;
    case SDL_SCANCODE_F10:
      return Key::f10;
    case SDL_SCANCODE_F11:
      return Key::f11;
    case SDL_SCANCODE_F12:
      return Key::f12;
    case SDL_SCANCODE_GRAVE:
      return Key::grave;
    case SDL_SCANCODE_1:
      return Key::d1;
    case SDL_SCANCODE_2:
      return Key::d2;
    case SDL_SCANCODE_3:
      return Key::d3;
    case SDL_SCANCODE_4:
      return Key::d4;
    case SDL_SCANCODE_5:
      return Key::d5;
    case SDL_SCANCODE_6:
      return Key::d6;
    case SDL_SCANCODE_7:
      return Key::d7;
    case SDL_SCANCODE_8:
      return Key::d8;
    case SDL_SCANCODE_9:
      return Key::d9;
    case SDL_SCANCODE_0:
      return Key::d0;
    case SDL_SCANCODE_MINUS:
      return Key::minus;
    case SDL_SCANCODE_EQUALS:
      return Key::equals;
    case SDL_SCANCODE_BACKSPACE:
      return Key::backspace;
    case SDL_SCANCODE_TAB:
      return Key::tab;
    case SDL_SCANCODE_Q:
      return Key::q;
    case SDL_SCANCODE_W:
      return Key::w;
    case SDL_SCANCODE_E:
      return Key::e;
    case SDL_SCANCODE_R:
      return Key::r;
    case SDL_SCANCODE_T:
      return Key::t;
    case SDL_SCANCODE_Y:
      return Key::y;
    case SDL_SCANCODE_U:
      return Key::u;
    case SDL_SCANCODE_I:
      return Key::i;
    case SDL_SCANCODE_O:
      return Key::o;
    case SDL_SCANCODE_P:
      return Key::p;
    case SDL_SCANCODE_LEFTBRACKET:
      return Key::lbracket;
    case SDL_SCANCODE_RIGHTBRACKET:
      return Key::rbracket;
    case SDL_SCANCODE_BACKSLASH:
      return Key::backslash;
    // The key beside Enter on ISO boards sits where the US board has its backslash.
    case SDL_SCANCODE_NONUSHASH:
      return Key::backslash;
    case SDL_SCANCODE_A:
      return Key::a;
    case SDL_SCANCODE_S:
      return Key::s;
    case SDL_SCANCODE_D:
      return Key::d;
    case SDL_SCANCODE_F:
      return Key::f;
    case SDL_SCANCODE_G:
      return Key::g;
    case SDL_SCANCODE_H:
      return Key::h;
    case SDL_SCANCODE_J:
      return Key::j;
    case SDL_SCANCODE_K:
      return Key::k;
    case SDL_SCANCODE_L:
      return Key::l;
    case SDL_SCANCODE_SEMICOLON:
      return Key::semicolon;
    case SDL_SCANCODE_APOSTROPHE:
      return Key::apostrophe;
    case SDL_SCANCODE_RETURN:
      return Key::enter;
    case SDL_SCANCODE_Z:
      return Key::z;
    case SDL_SCANCODE_X:
      return Key::x;
    case SDL_SCANCODE_C:
      return Key::c;
    case SDL_SCANCODE_V:
      return Key::v;
    case SDL_SCANCODE_B:
      return Key::b;
    case SDL_SCANCODE_N:
      return Key::n;
    case SDL_SCANCODE_M:
      return Key::m;
    case SDL_SCANCODE_COMMA:
      return Key::comma;
    case SDL_SCANCODE_PERIOD:
      return Key::period;
    case SDL_SCANCODE_SLASH:
      return Key::slash;
    case SDL_SCANCODE_SPACE:
      return Key::space;
    case SDL_SCANCODE_INSERT:
      return Key::insert;
    case SDL_SCANCODE_DELETE:
      return Key::del;
    case SDL_SCANCODE_HOME:
      return Key::home;
    case SDL_SCANCODE_END:
      return Key::end;
    case SDL_SCANCODE_PAGEUP:
      return Key::pageup;
    case SDL_SCANCODE_PAGEDOWN:
      return Key::pagedown;
    case SDL_SCANCODE_UP:
      return Key::up;
    case SDL_SCANCODE_DOWN:
      return Key::down;
    case SDL_SCANCODE_LEFT:
      return Key::left;
    case SDL_SCANCODE_RIGHT:
      return Key::right;
    // Keypad keys keep their own values whatever Num Lock says; its state travels separately in
    // Modifiers::num_lock.
    case SDL_SCANCODE_KP_0:
      return Key::kp0;
    case SDL_SCANCODE_KP_1:
      return Key::kp1;
    case SDL_SCANCODE_KP_2:
      return Key::kp2;
    case SDL_SCANCODE_KP_3:
      return Key::kp3;
    case SDL_SCANCODE_KP_4:
      return Key::kp4;
    case SDL_SCANCODE_KP_5:
      return Key::kp5;
    case SDL_SCANCODE_KP_6:
      return Key::kp6;
    case SDL_SCANCODE_KP_7:
      return Key::kp7;
    case SDL_SCANCODE_KP_8:
      return Key::kp8;
    case SDL_SCANCODE_KP_9:
      return Key::kp9;
    case SDL_SCANCODE_KP_PERIOD:
      return Key::kp_period;
    case SDL_SCANCODE_KP_DIVIDE:
      return Key::kp_divide;
    case SDL_SCANCODE_KP_MULTIPLY:
      return Key::kp_multiply;
    case SDL_SCANCODE_KP_MINUS:
      return Key::kp_minus;
    case SDL_SCANCODE_KP_PLUS:
      return Key::kp_plus;
    case SDL_SCANCODE_KP_ENTER:
      return Key::kp_enter;
    // Shift, Ctrl and Alt pressed by themselves end here too. key_down drops Key::none, but only
    // after stop_repeats, so an unmapped key still ends the repeat of a held one.
    default:
      return Key::none;
  }
}

// The shift, ctrl and alt masks each hold a left and a right bit, hence the test for nonzero:
// either side is enough. Caps Lock and Num Lock report the lock's state, not whether the key is
// down.
Modifiers modifiers_from_sdl(int sdl_keymod) {
  Modifiers mods;
  mods.shift = (sdl_keymod & KMOD_SHIFT) != 0;
  mods.ctrl = (sdl_keymod & KMOD_CTRL) != 0;
  mods.alt = (sdl_keymod & KMOD_ALT) != 0;
  mods.caps_lock = (sdl_keymod & KMOD_CAPS) != 0;
  mods.num_lock = (sdl_keymod & KMOD_NUM) != 0;
  return mods;
}

// The largest centred 4:3 rectangle. A 1920 x 1080 window is too wide (5760 > 4320), so the height
// decides: 1440 x 1080 at x = 240. An 800 x 1000 window takes its full width: 800 x 600 at y =
// 200. Without a positive width and height the default Rect comes back.
Rect fit_4_3(int width, int height) {
  Rect r;
  if (width <= 0 || height <= 0) return r;
  // Widest 4:3 that fits: either the full width or the full height sets the size.
  if (static_cast<std::int64_t>(width) * 3 <= static_cast<std::int64_t>(height) * 4) {
    r.w = width;
    r.h = width * 3 / 4;
  } else {
    r.h = height;
    r.w = height * 4 / 3;
  }
  // A 1 x 1 window gives a height of 3 / 4 = 0; at least one pixel keeps later divisions by the
  // size valid.
  r.w = std::max(r.w, 1);
  r.h = std::max(r.h, 1);
  // An odd leftover pixel goes to the right or bottom bar.
  r.x = (width - r.w) / 2;
  r.y = (height - r.h) / 2;
  return r;
}

// Whole multiples are chosen per axis, as in Taps::make: 320 x 200 shown at 1440 x 1080 gives 4
// and 5, so 1280 x 1000. The multiple stays at 1 when the shown size is smaller than the source,
// and the result is then larger than `shown`.
Size sharp_size(Size source, Rect shown) {
  if (source.w <= 0 || source.h <= 0) return source;
  const int kx = std::max(1, shown.w / source.w);
  const int ky = std::max(1, shown.h / source.h);
  return {source.w * kx, source.h * ky};
}

Size mouse_range(VideoMode mode) {
  return mode == VideoMode::graphics ? Size{640, 480} : Size{640, 200};
}

// In a 1920 x 1080 window the picture starts at x = 240, so the window's centre (960, 540) becomes
// 720 * 640 / 1440 = 320 and 540 * 480 / 1080 = 240 in graphics mode, or 100 down in the other
// modes. Points in the bars land on the nearest edge.
Point window_to_driver(int wx, int wy, int window_w, int window_h, VideoMode mode) {
  const Rect shown = fit_4_3(window_w, window_h);
  const Size range = mouse_range(mode);
  if (shown.w <= 0 || shown.h <= 0) return {};
  // Floor division, so that the pixel columns left of the picture clamp to 0.
  auto scale = [](int offset, int extent, int units) {
    const std::int64_t v = static_cast<std::int64_t>(offset) * units;
    // Plain integer division rounds toward zero; adding extent - 1 to the negated value rounds
    // down instead, so -1 / 1440 gives -1.
    const std::int64_t q = v >= 0 ? v / extent : -((-v + extent - 1) / extent);
    return static_cast<int>(std::clamp<std::int64_t>(q, 0, units - 1));
  };
  return {scale(wx - shown.x, shown.w, range.w), scale(wy - shown.y, shown.h, range.h)};
}

}  // namespace dos
