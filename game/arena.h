// game: the arena's inner steps, shared by arena.cpp and its tests.
//
// alku, paikat and exarv themselves are declared in game.h; this header only adds the
// pieces of them that are worth driving on their own.
// May include: platform, game/globals.h.
#pragma once

namespace vilppu::arena {

// The two obstacle shapes, drawn round (x3, y3) with radius r: a circle outlined in
// colour 4 and filled with 3, or a square of half side r / yt filled with 3 and outlined
// in 4.
void round_obstacle();
void square_obstacle();

// A bonus target may not be centred on an obstacle (3), a wall or Sulo (4), either
// worm's ground (10, 12) or Vilppu (2).
bool target_blocked(int colour);

// The target's fallback scan: from (x_px, y_px) onwards along the rows, x wrapping to 1
// and y to 11, until a pixel that is not blocked is found. At most 99 positions are
// tested; the 100th is taken untested. Leaves the result in x_px, y_px.
void target_scan(int& x_px, int& y_px);

// The start-position search gives up on the seed chain after this many rejected
// candidates of one worm and draws straight from the clock-seeded generator instead:
// the chain can run round a cycle of seeds that are all rejected.
constexpr long start_fresh_after = 1000;
// After this many rejected candidates of one worm the search scans the start area for a
// cell that passes the worm's test, beginning after the last candidate; when there is
// none, the last candidate is taken.
constexpr long start_scan_after = 20000;

}  // namespace vilppu::arena
