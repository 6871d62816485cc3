// A session's own figures stay bounded however long it runs, and its lines name the right
// worm in both languages.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "net/session.h"
#include "net/sim_link.h"

namespace {

using net::Role;
using net::Session;

// Both sessions read the same variable as their clock, so the minute passes in 60,000 turns of the
// loop with no real waiting. A size of exactly 16 shows that older measurements are dropped and
// that enough were made to fill the list.
TEST(SessionFaults, AMinuteOfKeepAlivesKeepsOnlyTheLastRoundTrips) {
  std::int64_t now = 0;
  net::SimNet net({.delay_ms = 10}, [&now] { return now; });
  auto clock = [&now] { return now; };
  Session host(Role::host, net.end(0), "1.0", clock, net::Welcome{true, {1}});
  Session guest(Role::guest, net.end(1), "1.0", clock);
  for (; now < 60'000; ++now) {
    host.service();
    guest.service();
  }
  ASSERT_EQ(host.state(), Session::State::open);
  EXPECT_EQ(host.round_trips_ms().size(), 16u);
  EXPECT_EQ(guest.round_trips_ms().size(), 16u);
}

TEST(SessionFaults, TheFilesLineNamesThePartnersWormInBothLanguages) {
  // The role is the reader's own, so the host's line is about Sulo and the guest's about Vilppu;
  // true picks Finnish.
  EXPECT_EQ(net::end_text(net::End::files, Role::host, true),
            "Sulon pelitiedostot eroavat tämän pelin tiedostoista");
  EXPECT_EQ(net::end_text(net::End::files, Role::guest, true),
            "Vilpun pelitiedostot eroavat tämän pelin tiedostoista");
  EXPECT_EQ(net::end_text(net::End::files, Role::guest, false),
            "Vilppu's game files differ from this game's");
}

}  // namespace
