// The web host's input rules: the page's key names by position, the modifier bits and the
// PC's typematic.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/web/web_input.h"

namespace {

using dos::Key;
using namespace dos::web;

TEST(WebKeys, EveryPcKeyHasOneNameAndTheNameLeadsBack) {
  std::set<std::string> seen;
  for (int i = 1; i < static_cast<int>(Key::count); ++i) {
    const auto key = static_cast<Key>(i);
    const std::string name(code_name(key));
    SCOPED_TRACE(i);
    ASSERT_FALSE(name.empty());
    EXPECT_TRUE(seen.insert(name).second) << name << " twice";
    EXPECT_EQ(key_from_code(name), key);
  }
  EXPECT_EQ(code_name(Key::none), "");
  EXPECT_EQ(code_name(Key::count), "");
}

TEST(WebKeys, NamesArePositionsNotCharacters) {
  const struct {
    const char* code;
    Key key;
  } cases[] = {
      {"KeyW", Key::w},
      {"KeyZ", Key::z},
      {"ArrowUp", Key::up},
      {"Enter", Key::enter},
      {"NumpadEnter", Key::kp_enter},
      {"Tab", Key::tab},
      {"Backquote", Key::grave},
      {"Quote", Key::apostrophe},
      {"Numpad5", Key::kp5},
      {"Backslash", Key::backslash},
      {"w", Key::none},
      {"", Key::none},
      {"MetaLeft", Key::none},
      {"ShiftLeft", Key::none},
      {"IntlRo", Key::none},
  };
  for (const auto& c : cases) EXPECT_EQ(key_from_code(c.code), c.key) << c.code;
}

TEST(WebKeys, TheListForThePageIsInKeyOrder) {
  const std::string all = code_names();
  std::size_t at = 0;
  for (int i = 0; i < static_cast<int>(Key::count); ++i) {
    const std::size_t end = all.find(' ', at);
    const std::string name = all.substr(at, end == std::string::npos ? end : end - at);
    EXPECT_EQ(name, code_name(static_cast<Key>(i))) << i;
    at = end == std::string::npos ? all.size() : end + 1;
  }
  EXPECT_EQ(at, all.size());
}

TEST(WebKeys, ModifierBits) {
  EXPECT_FALSE(modifiers_from_bits(0).shift);
  const dos::Modifiers all = modifiers_from_bits(31);
  EXPECT_TRUE(all.shift && all.ctrl && all.alt && all.caps_lock && all.num_lock);
  const dos::Modifiers ctrl = modifiers_from_bits(mod_ctrl);
  EXPECT_TRUE(ctrl.ctrl);
  EXPECT_FALSE(ctrl.shift || ctrl.alt || ctrl.caps_lock || ctrl.num_lock);
}

constexpr std::int64_t ms = 1'000'000;

// Repeats counted over [from, to) in 1 ms steps.
int repeats_between(Typematic& t, std::int64_t from_ms, std::int64_t to_ms) {
  int n = 0;
  for (std::int64_t now = from_ms; now < to_ms; ++now) n += t.take_due(now * ms);
  return n;
}

TEST(WebTypematic, FirstRepeatAfterHalfASecondThenElevenASecond) {
  Typematic t;
  t.press(Key::up, 0);
  EXPECT_EQ(repeats_between(t, 0, 500), 0);
  EXPECT_EQ(t.next_ns(), 500 * ms);
  EXPECT_EQ(repeats_between(t, 500, 501), 1);
  // 10.9 a second: 109 repeats in the next ten seconds, give or take the last one.
  const int n = repeats_between(t, 501, 10'501);
  EXPECT_GE(n, 108);
  EXPECT_LE(n, 109);
}

TEST(WebTypematic, OnlyTheKeyPressedLastRepeatsAndItsReleaseEndsTheRepeat) {
  Typematic t;
  t.press(Key::up, 0);
  t.press(Key::w, 300 * ms);
  EXPECT_EQ(t.key(), Key::w);
  EXPECT_EQ(repeats_between(t, 300, 800), 0);  // the new key's own delay
  EXPECT_EQ(repeats_between(t, 800, 801), 1);
  t.release(Key::up);  // an older key: the repeat goes on
  EXPECT_EQ(t.key(), Key::w);
  t.release(Key::w);  // the repeating key: no repeat, though up is still held
  EXPECT_EQ(t.key(), Key::none);
  EXPECT_EQ(t.next_ns(), Typematic::never);
  EXPECT_EQ(repeats_between(t, 801, 3000), 0);
}

TEST(WebTypematic, AHeldUpHostGetsAFewRepeatsNotABurst) {
  Typematic t;
  t.press(Key::d, 0);
  EXPECT_EQ(t.take_due(5000 * ms), 2);
  // The schedule goes on from the late time, not from the missed repeats.
  EXPECT_GT(t.next_ns(), 5000 * ms);
  EXPECT_LE(t.next_ns(), 5000 * ms + Typematic::period_ns);
}

}  // namespace
