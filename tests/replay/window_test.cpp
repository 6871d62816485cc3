// The round trip through the window: a run recorded on the headless host, shown on the
// window's host (SDL's dummy driver) at its paced clock, meets every check entry.
#ifndef VILPPU_NO_SDL

#include <gtest/gtest.h>

#include "platform/headless/headless.h"
#include "platform/headless/work_folder.h"
#include "platform/sdl/sdl_host.h"
#include "replay/paced_host.h"
#include "replay/player.h"
#include "scenarios.h"

namespace replay {
namespace {

TEST(ReplayWindow, ARunRecordedHeadlessPlaysTheSameInTheWindow) {
  dos::SdlHost::Options options;
  options.window_w = 640;
  options.window_h = 480;
  options.audio = false;
  options.catch_sigint = false;
  dos::SdlHost window(options);
  for (const vilppu::replays::Scenario& s : vilppu::replays::all()) {
    if (s.name != "two_players_obstacles" && s.name != "one_player_conquer") continue;
    SCOPED_TRACE(s.name);
    const dos::WorkFolder folder;
    dos::HeadlessHost headless(s.start_wall_seconds);
    const Recording recorded = vilppu::replays::record(s, headless);
    std::string error;
    const std::optional<Recording> file = decode(encode(recorded), error);
    ASSERT_TRUE(file) << error;

    // Headless first: --verify's way.
    dos::HeadlessHost checker;
    const Outcome verified = play(*file, checker);
    EXPECT_TRUE(verified.same) << verified.difference;

    // Then the window, 64 times as fast as recorded so that the test stays short.
    PacedHost paced(window);
    paced.set_speed(64);
    const Outcome shown = play(*file, paced);
    EXPECT_TRUE(shown.same) << shown.difference;
    EXPECT_EQ(shown.rounds, verified.rounds);
    EXPECT_EQ(shown.vilppu, verified.vilppu);
    EXPECT_EQ(shown.sulo, verified.sulo);
    EXPECT_GT(window.presents(), 0);
  }
}

}  // namespace
}  // namespace replay

#endif
