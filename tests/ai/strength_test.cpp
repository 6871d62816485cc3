// How the strong opponent fares against the game's own, as a player meets it: steering
// Vilppu against the faithful Sulo over a run of seeded rounds in each mode, it wins nearly
// all of those that have a winner. The figures over many more rounds are the measuring
// program's (bench/ai_strong); this is the floor a player would notice falling.
#include <gtest/gtest.h>

#include "game/ai_strong.h"
#include "game/game.h"
#include "platform/headless/headless.h"
#include "platform/pc.h"

namespace vilppu {
namespace {

struct Tally {
  int strong = 0, faithful = 0, other = 0;
};

// One round from its set-up, both worms steered, until a crash after the grace steps or
// the step cap.
void round_of(Tally& t, long cap) {
  kierroksen_alku();
  for (long step = 1; step <= cap; ++step) {
    e = 0;
    nok = 0;
    if (pelikert <= 100) ++pelikert;
    if (pelikert >= 100) pelikert = 1000;
    strong_steer(1);
    faithful_steer();
    pitet();
    ++laskur;
    if (laskur == 10) dos::sleep(2);
    if (etark == 1) exarv();
    dos::delay(mox);
    const bool sulo_down = e == 11 || e == 50, vilppu_down = nok == 12 || nok == 50;
    if (e == 50) break;
    if ((sulo_down || vilppu_down) && pelikert > 10) {
      ++(sulo_down ? t.strong : t.faithful);
      return;
    }
  }
  ++t.other;
}

TEST(StrongOpponent, WinsNearlyEveryDecidedRoundAgainstTheGamesOwn) {
  for (const bool conquer : {false, true}) {
    SCOPED_TRACE(conquer ? "conquer" : "obstacles");
    Tally t;
    dos::HeadlessHost host(1234);
    host.set_starve_after_ms(INT64_MAX / 2'000'000);
    dos::run(host, [&] {
      alkutila();
      strong_reset();
      kpeli = 0;
      blop = 6;
      int driver = 0, mode = 2;
      dos::initgraph(&driver, &mode, "");
      for (int i = 0; i < 40; ++i) {
        nollaus();
        aklui = 0;
        vil = sul = 0;
        pmoodi = conquer ? 20 : 10;
        vilphyp = sulhyp = hypyt;
        round_of(t, 20'000);
      }
    });
    const int decided = t.strong + t.faithful;
    EXPECT_GE(decided, 30) << t.other << " rounds without a winner";
    EXPECT_GE(t.strong * 10, decided * 9) << "strong " << t.strong << ", faithful " << t.faithful;
  }
}

}  // namespace
}  // namespace vilppu
