// What a host may say before it has answered the guest's greeting: its answer, a stream
// that overtook it, a keep-alive. Anything else (a greeting of its own, keys, a check) is
// no host of this game's making, and the guest ends there, saying so.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "net/message.h"
#include "net/session.h"
#include "net/sim_link.h"

namespace {

using net::Session;

TEST(GreetingTurns, AHostThatSaysWhatItMayNotBeforeItsAnswerEndsTheGuestsGreeting) {
  struct Case {
    const char* name;
    net::Message said;
    bool allowed;
  };
  const Case cases[] = {
      {"hello", net::Hello{net::protocol_version, "1.0"}, false},
      {"keys", net::Keys{{net::Action::up}, 0}, false},
      {"check", net::Check{100, 7}, false},
      {"ping", net::Ping{1}, true},
      {"pong", net::Pong{1}, true},
      {"stream", net::Stream{}, true},
  };
  // A goodbye then ends it at once, as what it says: the host left, or could not
  // understand the guest.
  for (const auto& [reason, end] : {std::pair{net::ByeReason::left, net::End::peer_left},
                                    std::pair{net::ByeReason::protocol, net::End::protocol}}) {
    std::int64_t now = 0;
    net::SimNet net({.delay_ms = 5}, [&now] { return now; });
    Session guest(net::Role::guest, net.end(1), "1.0", [&now] { return now; });
    net.end(0).send(net::write(net::Bye{reason}));
    for (; now < 50; ++now) guest.service();
    EXPECT_EQ(guest.state(), Session::State::ended) << static_cast<int>(reason);
    EXPECT_EQ(guest.end(), end) << static_cast<int>(reason);
  }
  for (const Case& c : cases) {
    std::int64_t now = 0;
    net::SimNet net({.delay_ms = 5}, [&now] { return now; });
    Session guest(net::Role::guest, net.end(1), "1.0", [&now] { return now; });
    net.end(0).send(net::write(c.said));
    for (; now < 200; ++now) guest.service();
    if (c.allowed) {
      EXPECT_EQ(guest.state(), Session::State::greeting) << c.name;
    } else {
      EXPECT_EQ(guest.end(), net::End::protocol) << c.name;
      EXPECT_EQ(guest.detail(), "the host did not answer the greeting") << c.name;
    }
  }
}

}  // namespace
