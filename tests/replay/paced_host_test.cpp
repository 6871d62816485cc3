// The window replay's clock: 8 times as fast, standing still while paused, the speaker
// silent meanwhile, and a request to end that ends a wait at once.
#include "replay/paced_host.h"

#include <gtest/gtest.h>

#include "platform/headless/headless.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace replay {
namespace {

TEST(PacedHost, FastPausedAndEnded) {
  dos::HeadlessHost inner;
  dos::run(inner, [&] {
    PacedHost paced(inner);
    const std::int64_t ms = 1'000'000;

    paced.wait_until(paced.now_ns() + 100 * ms, false);
    EXPECT_EQ(inner.now_ms(), 100);
    EXPECT_EQ(paced.now_ns(), 100 * ms);

    paced.set_speed(8);
    paced.wait_until(paced.now_ns() + 800 * ms, false);
    EXPECT_EQ(inner.now_ms(), 200);  // 800 ms of the run in 100 ms
    EXPECT_EQ(paced.now_ns(), 900 * ms);
    paced.set_speed(1);

    paced.tone(440);
    paced.set_paused(true);
    inner.wait_until(inner.now_ns() + 5000 * ms, false);  // the window waits meanwhile
    EXPECT_EQ(paced.now_ns(), 900 * ms);
    paced.set_paused(false);
    EXPECT_EQ(paced.now_ns(), 900 * ms);  // and goes on from where it stood
    ASSERT_GE(inner.tones().size(), 3u);
    const auto& tones = inner.tones();
    EXPECT_EQ(tones[tones.size() - 2].hz, 0);  // silent while paused
    EXPECT_EQ(tones.back().hz, 440);

    // A request to end (the close button, Esc) ends even a wait of an hour at once.
    inner.quit_at(inner.now_ms() + 10);
    paced.wait_until(paced.now_ns() + 3'600'000 * ms, false);
    EXPECT_LT(inner.now_ms(), 5'300);
  });
}

// The watcher's keys: each acts once a press, never again while it is held (the window's
// repeats), and every key is kept from the played run.
TEST(PacedHost, WatchKeysActOncePerPress) {
  dos::HeadlessHost inner;
  dos::run(inner, [&] {
    PacedHost paced(inner);
    EXPECT_TRUE(paced.watch_key(dos::Key::space, false));
    EXPECT_TRUE(paced.paused());
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(paced.watch_key(dos::Key::space, true));
    EXPECT_TRUE(paced.paused());
    paced.watch_key(dos::Key::space, false);
    EXPECT_FALSE(paced.paused());

    paced.watch_key(dos::Key::right, false);
    EXPECT_EQ(paced.speed(), PacedHost::fast_speed);
    paced.watch_key(dos::Key::right, true);
    EXPECT_EQ(paced.speed(), PacedHost::fast_speed);
    paced.watch_key(dos::Key::right, false);
    EXPECT_EQ(paced.speed(), 1);

    EXPECT_TRUE(paced.watch_key(dos::Key::left, false));  // a player's key does nothing
    EXPECT_FALSE(paced.paused());
    EXPECT_EQ(paced.speed(), 1);

    // Esc held from before ends nothing by its repeats; pressed, it ends the run at its
    // next wait.
    paced.watch_key(dos::Key::escape, true);
    dos::delay(10);
    paced.watch_key(dos::Key::escape, false);
    dos::delay(3'600'000);
    ADD_FAILURE() << "Esc did not end the run";
  });
  EXPECT_LT(inner.now_ms(), 1000);
}

}  // namespace
}  // namespace replay
