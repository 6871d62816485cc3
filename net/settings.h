// net: the host's settings as a network match runs them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace net {

// The players setting that stands for two players (the computer steers nobody).
inline constexpr std::uint8_t two_players_value = 1;

// The settings file's bytes with the players setting made two players, in the form its
// text-mode reader sees them (a carriage return dropped, a Ctrl-Z ending the file): the
// sixth of the eight setting bytes, and the sixth value of the line of true settings after
// the ten key codes when that line is there, so that the line still agrees with the bytes
// and is taken. A file too short to hold the setting is made long enough: the settings
// it lacks before the players setting take a missing file's values, those after it stay
// missing.
std::vector<std::uint8_t> with_two_players(std::span<const std::uint8_t> bytes);

}  // namespace net
