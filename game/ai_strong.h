// game: the strong computer opponent, a second way for the computer to steer Sulo beside
// the game's own (ai.cpp, seuranta.cpp), chosen from outside the game (the command line,
// the page) and never by the menu or the settings file.
//
// It plays by the same rules as a player: one pixel per step, never straight back, the
// same jumps and jump length. It sees the field as the game's own opponent does, through
// the pixel colours (dos::getpixel) and the worms' head positions, and its few random
// choices come from the game's generator, so a run stays a function of its input stream.
// How it decides: docs/STRONG_OPPONENT.md.
#pragma once

#include <optional>
#include <string_view>

namespace vilppu {

enum class Opponent { faithful, strong };

// Who steers Sulo in one-player play. Not a setting of the game: the executable sets it
// before the game starts, a replay sets it from its header.
inline Opponent opponent = Opponent::faithful;

// "faithful" or "strong"; nothing for any other name.
std::optional<Opponent> opponent_named(std::string_view name);
const char* opponent_name(Opponent o);

// One decision of the strong opponent for the worm `worm` (1 Vilppu, 2 Sulo), made where
// the step loop steers the computer's worm: it may change the worm's direction and may
// make one of its jumps (moving the head slot and redrawing the status line, as a jump key
// does). The other worm is whatever the other head slot holds; a head off the screen
// counts as no worm at all.
void strong_steer(int worm);

// Forgets what the strong opponent remembers between its decisions; every round's set-up
// calls it, so that a round's decisions follow from that round alone.
void strong_reset();

}  // namespace vilppu
