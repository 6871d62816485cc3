// app: the ways a network match finds its partner beyond a typed address: the meeting
// server (--meet, VILPPU_MEET or the network settings file) and the router's mapping
// (on unless --no-upnp or the settings file says no).
//
// The network settings file, vilppu-net.cfg in the game's folder, is the program's own
// (the game's vilppu.cfg stays as it is): one setting a line,
//   meet = HOST[:PORT]     the meeting server (none when left out)
//   upnp = no              do not ask the router for a mapping of the port
// Lines starting with '#' and blank lines are left alone; anything else is told in one
// line on standard error and left out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "meet/wire.h"

namespace vilppu::app {

inline constexpr const char* net_settings_file = "vilppu-net.cfg";

struct NetWays {
  std::optional<std::string> meet;  // HOST[:PORT] of the meeting server
  bool upnp = true;
  // This side cannot be reached but through the meeting server (a page): it knocks at
  // nobody, tells no local addresses and asks for the relay at once.
  bool relay_only = false;
};

// The settings file's text read into `ways` (what the command line and the environment
// did not set already); the faults, one line each.
std::vector<std::string> read_net_settings(const std::string& text, NetWays& ways);
// The ways of a run: the command line's, then VILPPU_MEET, then the file in the current
// folder. Faults of the file go to standard error.
NetWays net_ways(std::optional<std::string> meet_option, bool no_upnp);

// The meeting server's address: "HOST[:PORT]" resolved to IPv4 (port 7475 unless given).
// Nothing, with the reason, when it does not resolve.
std::optional<meet::Endpoint> resolve_meeting_server(const std::string& text, std::string& why);

// The machine's own IPv4 addresses (not the loopback) with `port`: told to guests behind
// the same router.
std::vector<meet::Endpoint> local_addresses(std::uint16_t port);

// Whether `text` is a join code alone as a player types it for the meeting server
// (ABCD-EFGH, in either case).
bool is_code_alone(const std::string& text);

}  // namespace vilppu::app
