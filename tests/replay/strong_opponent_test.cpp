// A run against the strong computer opponent: its replay says so in the header and
// verifies; played against the game's own opponent instead it differs. The header byte
// that holds the opponent keeps every earlier file readable.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "game/ai_strong.h"
#include "platform/headless/headless.h"
#include "platform/headless/work_folder.h"
#include "replay/format.h"
#include "replay/player.h"
#include "replay/recorder.h"
#include "scenarios.h"

namespace replay {
namespace {

// The scripted one-player run on an open field, with Esc pressed often enough at its end
// to leave whatever screen the strong opponent's play has reached by then.
const vilppu::replays::Scenario& one_player() {
  static const vilppu::replays::Scenario scenario = [] {
    for (vilppu::replays::Scenario s : vilppu::replays::all()) {
      if (s.name != "bonus_targets") continue;
      for (std::int64_t t = 69000; t <= 75000; t += 1000) s.keys.emplace_back(t, 0x011B);
      return s;
    }
    throw std::runtime_error("no one-player scenario");
  }();
  return scenario;
}

Recording recorded_against(vilppu::Opponent who) {
  const vilppu::Opponent before = vilppu::opponent;
  vilppu::opponent = who;
  dos::HeadlessHost host(one_player().start_wall_seconds);
  Recording r = vilppu::replays::record(one_player(), host);
  vilppu::opponent = before;
  return r;
}

int verified(const std::string& path, std::string& out, std::string& err) {
  std::FILE* o = std::tmpfile();
  std::FILE* e = std::tmpfile();
  const int status = verify(path, o, e);
  for (auto [f, s] : {std::pair{o, &out}, std::pair{e, &err}}) {
    std::rewind(f);
    char buf[512];
    while (std::fgets(buf, sizeof buf, f)) *s += buf;
    std::fclose(f);
  }
  return status;
}

TEST(StrongOpponentReplay, RecordedMatchVerifiesAndNamesItsOpponent) {
  const dos::WorkFolder folder;
  const Recording strong = recorded_against(vilppu::Opponent::strong);
  EXPECT_TRUE(strong.header.strong_opponent);
  int rounds = 0;
  for (const auto& e : strong.entries) rounds += e.kind == dos::stream::Kind::check;
  EXPECT_GE(rounds, 1) << "the run should have played a round to its end";
  ASSERT_TRUE(write_atomically("strong.vlr", encode(strong)));

  // Whatever the program was started with, the file's opponent plays.
  vilppu::opponent = vilppu::Opponent::faithful;
  std::string out, err;
  EXPECT_EQ(verified("strong.vlr", out, err), 0) << err;
  EXPECT_EQ(out.rfind("replay ok: ", 0), 0u) << out;
  EXPECT_EQ(vilppu::opponent, vilppu::Opponent::faithful) << "playing back leaves it as it was";

  // The same input against the other opponent is another run.
  Recording other = strong;
  other.header.strong_opponent = false;
  ASSERT_TRUE(write_atomically("other.vlr", encode(other)));
  out.clear();
  err.clear();
  EXPECT_EQ(verified("other.vlr", out, err), status_differs) << out;

  // And a run against the game's own opponent records no opponent.
  EXPECT_FALSE(recorded_against(vilppu::Opponent::faithful).header.strong_opponent);
}

TEST(StrongOpponentReplay, TheMachineByteKeepsOldFilesReadable) {
  Recording r;
  r.header.game_version = "1.0";
  dos::stream::Entry run_end{dos::stream::Kind::check};  // the check of the run's end
  run_end.at = 1;
  run_end.code = dos::stream::run_end;
  r.entries.push_back(run_end);
  dos::stream::Entry end{dos::stream::Kind::end};
  end.at = 1;
  r.entries.push_back(end);
  const struct {
    bool mouse, strong;
    std::uint8_t byte;
  } cases[] = {{false, false, 0}, {true, false, 1}, {false, true, 2}, {true, true, 3}};
  // The byte after the magic, the version and the game's version text.
  const std::size_t at = 4 + 1 + 1 + r.header.game_version.size();
  for (const auto& c : cases) {
    r.header.mouse_present = c.mouse;
    r.header.strong_opponent = c.strong;
    const std::vector<std::uint8_t> bytes = encode(r);
    ASSERT_GT(bytes.size(), at);
    EXPECT_EQ(bytes[at], c.byte);
    std::string error;
    const std::optional<Recording> back = decode(bytes, error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->header.mouse_present, c.mouse);
    EXPECT_EQ(back->header.strong_opponent, c.strong);
  }
}

}  // namespace
}  // namespace replay
