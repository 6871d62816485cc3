// The replay watcher's keys pressed once, held (the key's repeats) and pressed again: Space
// pauses and goes on, Right runs 8 times as fast and back, Esc ends the replay, and any
// other key does nothing; none of them reaches the replayed run.
#include <gtest/gtest.h>

#include <vector>

#include "platform/headless/headless.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "replay/paced_host.h"

namespace replay {
namespace {

struct Press {
  dos::Key key;
  bool repeat;  // a repeat of a held key
};

struct Row {
  const char* name;
  std::vector<Press> presses;
  bool paused;
  int speed;
  bool ended;
};

TEST(WatchKeys, EachKeyOnceHeldAndAgain) {
  using dos::Key;
  const Row rows[] = {
      {"space once pauses", {{Key::space, false}}, true, 1, false},
      {"space held pauses once",
       {{Key::space, false}, {Key::space, true}, {Key::space, true}, {Key::space, true}},
       true,
       1,
       false},
      {"space again goes on", {{Key::space, false}, {Key::space, false}}, false, 1, false},
      {"space three times pauses",
       {{Key::space, false}, {Key::space, false}, {Key::space, false}},
       true,
       1,
       false},
      {"right once runs fast", {{Key::right, false}}, false, PacedHost::fast_speed, false},
      {"right held runs fast once",
       {{Key::right, false}, {Key::right, true}, {Key::right, true}},
       false,
       PacedHost::fast_speed,
       false},
      {"right again back to the run's pace",
       {{Key::right, false}, {Key::right, false}},
       false,
       1,
       false},
      {"fast and paused together",
       {{Key::right, false}, {Key::space, false}},
       true,
       PacedHost::fast_speed,
       false},
      {"a repeat alone does nothing", {{Key::space, true}, {Key::right, true}}, false, 1, false},
      {"other keys do nothing",
       {{Key::left, false}, {Key::enter, false}, {Key::up, false}, {Key::q, false}},
       false,
       1,
       false},
      {"esc ends", {{Key::escape, false}}, false, 1, true},
      {"esc held ends", {{Key::escape, false}, {Key::escape, true}}, false, 1, true},
      {"esc while paused ends", {{Key::space, false}, {Key::escape, false}}, true, 1, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    dos::HeadlessHost inner;
    PacedHost paced(inner);
    dos::boot(paced);
    bool waited = false, ended = false;
    try {
      for (const Press& p : row.presses)
        EXPECT_TRUE(paced.watch_key(p.key, p.repeat)) << "a watcher's key reached the run";
      EXPECT_EQ(paced.paused(), row.paused);
      EXPECT_EQ(paced.speed(), row.speed);
      // A second of the run: an end asked for ends it at once, else it takes its time at
      // the pace chosen (a paused run's second would never pass).
      if (!row.paused || row.ended) {
        dos::delay(1000);
        waited = true;
      }
    } catch (const dos::ProgramExit& e) {
      ended = true;
      EXPECT_EQ(e.status, 0);
    }
    EXPECT_EQ(ended, row.ended);
    if (row.ended) {
      EXPECT_LT(inner.now_ms(), 100);
    } else if (waited) {
      EXPECT_EQ(inner.now_ms(), 1000 / row.speed);
    }
  }
}

}  // namespace
}  // namespace replay
