// The window's keys: the key filter a replay's watcher sets sees every key first, and what
// it takes never reaches the program (without it the keys reach the program again); a key
// held when the window loses the focus stops repeating.
#ifndef VILPPU_NO_SDL
#include <SDL.h>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/pc.h"
#include "tests/sdl/sdl_fixture.h"

namespace {

using sdl_test::SdlHostTest;

TEST_F(SdlHostTest, TheKeyFilterSeesEveryKeyAndWhatItTakesNeverReachesTheProgram) {
  std::vector<std::pair<dos::Key, bool>> seen;
  host_->set_key_filter([&seen](dos::Key key, dos::Modifiers, bool repeat) {
    seen.emplace_back(key, repeat);
    return key != dos::Key::w;  // W is let through
  });
  for (const SDL_Scancode sc :
       {SDL_SCANCODE_SPACE, SDL_SCANCODE_RIGHT, SDL_SCANCODE_ESCAPE, SDL_SCANCODE_W}) {
    push_key(sc, KMOD_NONE);
  }
  for (int i = 0; i < 20 && seen.size() < 4; ++i) settle();
  const std::vector<std::pair<dos::Key, bool>> expected{{dos::Key::space, false},
                                                        {dos::Key::right, false},
                                                        {dos::Key::escape, false},
                                                        {dos::Key::w, false}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(dos::bioskey(0), 0x1177);
  EXPECT_EQ(dos::bioskey(1), 0) << "a key the filter took reached the program";

  host_->set_key_filter({});
  push_key(SDL_SCANCODE_D, KMOD_NONE);
  for (int i = 0; i < 20 && dos::bioskey(1) == 0; ++i) settle();
  EXPECT_EQ(dos::bioskey(1), 0x2064);
  EXPECT_EQ(seen.size(), expected.size());
}

// A key held while the window loses the focus never repeats on: its release goes to the other
// window.
TEST_F(SdlHostTest, AKeyHeldWhenTheFocusGoesStopsRepeating) {
  push_key(SDL_SCANCODE_DOWN, KMOD_NONE);
  for (int i = 0; i < 20 && dos::bioskey(1) == 0; ++i) settle();
  EXPECT_EQ(dos::bioskey(0), 0x5000);
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  settle();
  dos::delay(800);  // past the first repeat's 500 ms and a few more
  EXPECT_EQ(dos::bioskey(1), 0) << "the key went on repeating";
}

}  // namespace
#endif  // VILPPU_NO_SDL
