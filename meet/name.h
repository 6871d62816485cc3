// meet: the lookup name under which a host is found at a meeting server, made from its
// join code.
//
// The name is a keyed hash of the code's Argon2id stretch, salted by the meeting server's
// salt of the hour (`Salt`): the server draws a fresh one from its secure random source
// every hour and tells it to whoever asks. The code itself never goes to the server.
//
// What someone who sees a name (the server, or anyone on the way to it) can do with it:
// find the host at that server during the hour, as a guest would (its public and local
// addresses), and try join codes offline against the name, each guess costing one full
// Argon2id stretch under that hour's salt. A table of every code made in advance serves
// for one salt only, so it can only be made after the salt is out and helps with the
// names of that hour alone. Finding the code is also all the name gives: the greeting
// stretches the code afresh with both sides' salts, so nothing learnt from the name passes
// it. A dishonest server that keeps one salt for good could spend the cost of a table of
// all 26^8 codes once for all its hosts; that cost is told in docs/MEETING.md.
// May include: nothing of the game or the platform.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "net/join_code.h"  // CodeCost: the stretch costs what the greeting's does

namespace meet {

using Name = std::array<std::uint8_t, 32>;
using Salt = std::array<std::uint8_t, 16>;

// The name of `code` (eight capital letters, as parse_join_code gives it) at a server
// whose salt of the hour `epoch` is `salt`.
Name lookup_name(const std::string& code, const Salt& salt, std::uint32_t epoch,
                 net::CodeCost cost = {});

// The first bytes of a name in hexadecimal, for log lines (enough to tell names apart,
// too little to look one up by).
std::string short_name(const Name& name);

}  // namespace meet
