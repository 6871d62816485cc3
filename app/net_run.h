// app: a network match, hosted or joined, on any host (the window, or a test's host).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/net_ways.h"
#include "platform/host.h"

namespace vilppu::app {

inline constexpr int exit_no_partner = 69;  // --join: no match came about (EX_UNAVAILABLE)

// What a hosted run sent, for the measurements.
struct NetStats {
  std::uint64_t bytes_sent = 0;  // everything ENet put on the wire
  int input_delay_ms = 0;        // the input delay of the last match with a partner
};

// What a join code that is not one gets told.
inline constexpr const char* bad_code_text =
    "a join code is eight letters, as the host shows it (ABCD-EFGH)";

// The socket's counters of the match under way (all zero when there is none), for the
// measurements.
struct NetCounters {
  std::uint64_t sent_bytes = 0, sent_packets = 0, received_bytes = 0, received_packets = 0;
};
NetCounters net_counters();

// --host [PORT]: the game as usual, recording into `replay_path`, waiting in the menu for a
// partner who then steers Sulo. The partner must give the run's join code, which the
// menu's notice (and a terminal, when the output is one) shows; `open` (--open) lets
// anyone in without one. Returns the run's exit status.
// With a meeting server in `ways`, the host also enrols there under its code, so that a
// guest needs the code alone.
int run_hosted(dos::Host& host, std::uint16_t port, const std::string& replay_path,
               NetStats* stats = nullptr, bool open = false, bool watch_code = false,
               const NetWays& ways = {});

// --join HOST[:PORT][/CODE] [--code CODE]: "Connecting to HOST..." until the host answers,
// then the host's match, recorded into `replay_path`. Returns 0 when the match ends
// (either side left), 69 with the reason on the screen and on stderr when none came about.
// A target that is a join code alone (ABCD-EFGH) and no host of that name: the host is
// found through the meeting server of `ways`.
int run_joined(dos::Host& host, const std::string& target, const std::string& replay_path,
               const std::optional<std::string>& code = std::nullopt, const NetWays& ways = {});

// --watch HOST[:PORT][/CODE] [--code CODE]: the host's match as a watcher sees it, from the
// run's start (at full speed up to the present), recorded into `replay_path`. None of its
// keys reach the match: Space pauses its own view, Right catches up 8 times as fast, Esc
// and the close button end only this program. Returns as run_joined does. A target that
// is a code alone (the join code or the host's watch code): the host is found through the
// meeting server of `ways`, as a guest finds it.
int run_watched(dos::Host& host, const std::string& target, const std::string& replay_path,
                const std::optional<std::string>& code = std::nullopt, const NetWays& ways = {});

}  // namespace vilppu::app
