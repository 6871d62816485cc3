// platform/web: page key names, modifier bits and the typematic.
#include "platform/web/web_input.h"

#include <array>

namespace dos::web {

namespace {

// Translates keys to the page's names and back through one table built at compile time, unpacks
// modifier bits and times the repeats of a held key. press() sets the first repeat one delay
// ahead, take_due() counts what has fallen due and moves that time on, and the release methods
// clear both key and time. The class reads no clock itself, so its callers must pass times of one
// and the same clock.
constexpr std::size_t key_count = static_cast<std::size_t>(Key::count);

// Indexed by the key's number. A key without a set() line keeps an empty name, which key_from_code
// does not find.
constexpr std::array<std::string_view, key_count> make_names() {
  std::array<std::string_view, key_count> n{};
  auto set = [&n](Key k, std::string_view name) { n[static_cast<std::size_t>(k)] = name; };
  set(Key::escape, "Escape");
  set(Key::f1, "F1");
  set(Key::f2, "F2");
  set(Key::f3, "F3");
  set(Key::f4, "F4");
  set(Key::f5, "F5");
  set(Key::f6, "F6");
  set(Key::f7, "F7");
  set(Key::f8, "F8");
  set(Key::f9, "F9");
  set(Key::f10, "F10");
  set(Key::f11, "F11");
  set(Key::f12, "F12");
  set(Key::grave, "Backquote");
  set(Key::d1, "Digit1");
  set(Key::d2, "Digit2");
  set(Key::d3, "Digit3");
  set(Key::d4, "Digit4");
  set(Key::d5, "Digit5");
  set(Key::d6, "Digit6");
  set(Key::d7, "Digit7");
  set(Key::d8, "Digit8");
  set(Key::d9, "Digit9");
  set(Key::d0, "Digit0");
  set(Key::minus, "Minus");
  set(Key::equals, "Equal");
  set(Key::backspace, "Backspace");
  set(Key::tab, "Tab");
  set(Key::q, "KeyQ");
  set(Key::w, "KeyW");
  set(Key::e, "KeyE");
  set(Key::r, "KeyR");
  set(Key::t, "KeyT");
  set(Key::y, "KeyY");
  set(Key::u, "KeyU");
  set(Key::i, "KeyI");
  set(Key::o, "KeyO");
  set(Key::p, "KeyP");
  set(Key::lbracket, "BracketLeft");
  set(Key::rbracket, "BracketRight");
  // The page names the key beside Enter on ISO boards "Backslash" too.
  set(Key::backslash, "Backslash");
  set(Key::a, "KeyA");
  set(Key::s, "KeyS");
  set(Key::d, "KeyD");
  set(Key::f, "KeyF");
  set(Key::g, "KeyG");
  set(Key::h, "KeyH");
  set(Key::j, "KeyJ");
  set(Key::k, "KeyK");
  set(Key::l, "KeyL");
  set(Key::semicolon, "Semicolon");
  set(Key::apostrophe, "Quote");
  set(Key::enter, "Enter");
  set(Key::z, "KeyZ");
  set(Key::x, "KeyX");
  set(Key::c, "KeyC");
  set(Key::v, "KeyV");
  set(Key::b, "KeyB");
  set(Key::n, "KeyN");
  set(Key::m, "KeyM");
  set(Key::comma, "Comma");
  set(Key::period, "Period");
  set(Key::slash, "Slash");
  set(Key::space, "Space");
  set(Key::insert, "Insert");
  set(Key::del, "Delete");
  set(Key::home, "Home");
  set(Key::end, "End");
  set(Key::pageup, "PageUp");
  set(Key::pagedown, "PageDown");
  set(Key::up, "ArrowUp");
  set(Key::down, "ArrowDown");
  set(Key::left, "ArrowLeft");
  set(Key::right, "ArrowRight");
  set(Key::kp0, "Numpad0");
  set(Key::kp1, "Numpad1");
  set(Key::kp2, "Numpad2");
  set(Key::kp3, "Numpad3");
  set(Key::kp4, "Numpad4");
  set(Key::kp5, "Numpad5");
  set(Key::kp6, "Numpad6");
  set(Key::kp7, "Numpad7");
  set(Key::kp8, "Numpad8");
  set(Key::kp9, "Numpad9");
  set(Key::kp_period, "NumpadDecimal");
  set(Key::kp_divide, "NumpadDivide");
  set(Key::kp_multiply, "NumpadMultiply");
  set(Key::kp_minus, "NumpadSubtract");
  set(Key::kp_plus, "NumpadAdd");
  set(Key::kp_enter, "NumpadEnter");
  return n;
}

constexpr std::array<std::string_view, key_count> names = make_names();

// A held-up host delivers at most this many overdue repeats at once.
constexpr int most_repeats_at_once = 2;

}  // namespace

std::string_view code_name(Key key) {
  const auto i = static_cast<std::size_t>(key);
  return i < key_count ? names[i] : std::string_view{};
}

Key key_from_code(std::string_view code) {
  // Without this test an empty code would match an entry that has no name. The search below starts
  // at 1 to pass over Key::none.
  if (code.empty()) return Key::none;
  for (std::size_t i = 1; i < key_count; ++i) {
    if (names[i] == code) return static_cast<Key>(i);
  }
  return Key::none;
}

std::string code_names() {
  std::string all;
  for (std::size_t i = 0; i < key_count; ++i) {
    // The space is written next to an empty name too, so a name's place in the list split at
    // single spaces is its Key number.
    if (i > 0) all.push_back(' ');
    all.append(names[i]);
  }
  return all;
}

Modifiers modifiers_from_bits(int bits) {
  Modifiers m;
  m.shift = (bits & mod_shift) != 0;
  m.ctrl = (bits & mod_ctrl) != 0;
  m.alt = (bits & mod_alt) != 0;
  m.caps_lock = (bits & mod_caps_lock) != 0;
  m.num_lock = (bits & mod_num_lock) != 0;
  return m;
}

void Typematic::press(Key key, std::int64_t now_ns) {
  // A refused key leaves the repeat of the key already held as it was.
  if (key == Key::none || key == Key::count) return;
  key_ = key;
  next_ns_ = now_ns + delay_ns;
}

void Typematic::release(Key key) {
  // Letting go of an older key changes nothing, as only the key pressed last is remembered.
  if (key == key_) release_all();
}

void Typematic::release_all() {
  key_ = Key::none;
  next_ns_ = never;
}

int Typematic::take_due(std::int64_t now_ns) {
  if (key_ == Key::none || now_ns < next_ns_) return 0;
  // The time moves on by whole periods, which keeps the rhythm and puts the next repeat after
  // now_ns. A call 200 ms late finds 200 / 91.7 = 2, plus 1, so 3 overdue; the time advances by 3
  // periods (275 ms), 2 repeats are returned and the third is dropped.
  const std::int64_t overdue = (now_ns - next_ns_) / period_ns + 1;
  next_ns_ += overdue * period_ns;
  return overdue < most_repeats_at_once ? static_cast<int>(overdue) : most_repeats_at_once;
}

}  // namespace dos::web
