// game: the arena of a round. The field border, the random obstacles or the two conquer
// zones, both worms' start positions, and the bonus target.
//
// The obstacles follow a seed chain through `siemen`: every draw that matters reseeds the
// generator from the chain's last value, so a match that starts the chain from 0 gets the
// same first-round layout every time. Everything placed here is tested against the colours
// already on the screen.

#include "game/arena.h"

#include "game/game.h"
#include "game/globals.h"
#include "platform/pc.h"

namespace vilppu {

namespace {

constexpr int wall_colour = 4;
constexpr int obstacle_colour = 3;
constexpr int left_zone_colour = 12;   // Sulo's ground, deadly to Vilppu
constexpr int right_zone_colour = 10;  // Vilppu's ground, deadly to Sulo
constexpr int target_colour = 15;
constexpr int solid_fill = 1;

// Start positions are drawn from x 40-579, y 20-409.
constexpr int start_left_px = 40;
constexpr int start_width_px = 540;
constexpr int start_top_px = 20;
constexpr int start_height_px = 390;
constexpr int start_cells_tested = 11;  // the start cell and the ten ahead of it

// The four lines of the field border: top, left, bottom, right.
void field_border() {
  dos::setcolor(wall_colour);
  dos::line(0, 10, 639, 10);
  dos::line(0, 10, 0, 479);
  dos::line(0, 479, 639, 479);
  dos::line(639, 10, 639, 479);
  dos::setcolor(wall_colour);
}

void conquer_zones() {
  dos::setfillstyle(solid_fill, left_zone_colour);
  dos::bar(0, 11, 270, 479);
  dos::setfillstyle(solid_fill, right_zone_colour);
  dos::bar(370, 11, 639, 479);
  // The bars covered the left, bottom and right lines of the border.
  field_border();
}

// The cell `lasu` pixels from (x_px, y_px) in direction `suunta`.
int colour_ahead(int x_px, int y_px, int suunta, int lasu) {
  switch (suunta) {
    case 1:
      return dos::getpixel(x_px, y_px + lasu);
    case 4:
      return dos::getpixel(x_px, y_px - lasu);
    case 2:
      return dos::getpixel(x_px + lasu, y_px);
    case 3:
      return dos::getpixel(x_px - lasu, y_px);
    default:
      return dos::getpixel(x_px, y_px);
  }
}

// Sulo's test: the candidate is dropped at the first obstacle cell on his way.
bool sulo_start_free(int x_px, int y_px) {
  for (int lasu = 0; lasu < start_cells_tested; ++lasu) {
    if (colour_ahead(x_px, y_px, s2, lasu) == obstacle_colour) return false;
  }
  return true;
}

// Vilppu's test: all eleven cells are looked at, and a start on a wall is refused too.
bool vilppu_start_free(int x_px, int y_px) {
  bool clear = true;
  for (int lasu = 0; lasu < start_cells_tested; ++lasu) {
    if (colour_ahead(x_px, y_px, s1, lasu) == obstacle_colour) clear = false;
  }
  if (dos::getpixel(x_px, y_px) == wall_colour) clear = false;
  return clear;
}

// The last resort of a start search that has been refused too often: the first cell of
// the start area after (x_px, y_px), in row order and wrapping round, that passes the
// test. Returns false, leaving the position alone, when no cell passes.
template <typename Test>
bool scan_start_area(int& x_px, int& y_px, Test passes) {
  const long cells = static_cast<long>(start_width_px) * start_height_px;
  long from = static_cast<long>(y_px - start_top_px) * start_width_px + (x_px - start_left_px);
  if (from < 0 || from >= cells) from = 0;
  for (long step = 1; step <= cells; ++step) {
    const long at = (from + step) % cells;
    const int cx = start_left_px + static_cast<int>(at % start_width_px);
    const int cy = start_top_px + static_cast<int>(at / start_width_px);
    if (passes(cx, cy)) {
      x_px = cx;
      y_px = cy;
      return true;
    }
  }
  return false;
}

// One worm's start search. Each candidate reseeds from the chain and draws the next
// link, x and y. The chain is a fixed map of a few thousand seeds and may run round a
// cycle whose candidates are all refused, so after many refusals the candidates come
// straight from the clock-seeded generator, and after many more the start area is
// scanned (the last candidate is kept when nothing in it passes).
//
// Both worms' clock-seeded candidates are one stream: `fresh_draws` counts the draws
// taken from it so far in this start search, and a worm that turns to it after the other
// one skips those, instead of replaying the other worm's candidates from the same
// second's seed and landing on its cell.
template <typename Test>
void start_search(int& x_px, int& y_px, int link_range, Test passes, long& fresh_draws) {
  for (long refused = 0;; ++refused) {
    const bool fresh = refused >= arena::start_fresh_after;
    if (!fresh) {
      dos::srand(static_cast<unsigned>(siemen));
    } else if (refused == arena::start_fresh_after) {
      dos::randomize();
      for (long draw = 0; draw < fresh_draws; ++draw) dos::rand();
    }
    siemen = dos::random(link_range);
    x_px = dos::random(start_width_px) + start_left_px;
    y_px = dos::random(start_height_px) + start_top_px;
    if (fresh) fresh_draws += 3;
    onko = 1;
    if (passes(x_px, y_px)) return;
    onko = 10;
    if (refused + 1 >= arena::start_scan_after) {
      if (scan_start_area(x_px, y_px, passes)) onko = 1;
      return;
    }
  }
}

}  // namespace

namespace arena {

void round_obstacle() {
  dos::setcolor(wall_colour);
  dos::circle(x3, y3, static_cast<int>(r));
  dos::setfillstyle(solid_fill, obstacle_colour);
  dos::floodfill(x3, y3, wall_colour);
}

// Half side r / yt; each corner coordinate is worked out in reals and cut toward zero,
// so a square near the left edge reaches negative x and is clipped there.
void square_obstacle() {
  const double d = r / yt;
  const int left = static_cast<int>(x3 - d);
  const int top = static_cast<int>(y3 - d);
  const int right = static_cast<int>(x3 + d);
  const int bottom = static_cast<int>(y3 + d);
  dos::setfillstyle(solid_fill, obstacle_colour);
  dos::bar(left, top, right, bottom);
  dos::setcolor(wall_colour);
  dos::line(left, top, right, top);
  dos::line(right, bottom, right, top);
  dos::line(right, bottom, left, bottom);
  dos::line(left, top, left, bottom);
}

bool target_blocked(int colour) {
  return colour == 3 || colour == 4 || colour == 10 || colour == 12 || colour == 2;
}

void target_scan(int& x_px, int& y_px) {
  int l = 1;
  while (target_blocked(dos::getpixel(x_px, y_px))) {
    ++l;
    ++x_px;
    if (x_px == 640) {
      ++y_px;
      x_px = 1;
    }
    if (y_px == 480) y_px = 11;
    if (l == 100) break;
  }
}

}  // namespace arena

void alku() {
  // A rejected obstacle centre starts the pass over: it costs one obstacle.
  for (;;) {
    ++b;
    field_border();
    dos::srand(static_cast<unsigned>(siemen));
    siemen = dos::random(9000);

    if (pmoodi == 20) {
      conquer_zones();
      return;
    }

    if (blop == 0 || b > blop) return;

    x3 = dos::random(620) + 19;
    dos::srand(static_cast<unsigned>(siemen));
    y3 = dos::random(439) + 20;
    r = 20.0 + dos::random(60);
    siemen = dos::random(9000);

    const int under = dos::getpixel(x3, y3);
    if (under == obstacle_colour || under == wall_colour) continue;

    siemen = dos::random(7863);
    dos::srand(static_cast<unsigned>(siemen));
    const int mikamuoto = dos::random(10) + 1;
    if (mikamuoto <= 5) {
      arena::round_obstacle();
    } else {
      arena::square_obstacle();
    }
    return;
  }
}

void paikat() {
  dos::randomize();
  siemen = dos::random(9999);

  if (pmoodi == 20) {
    // Each worm starts inside its own zone.
    x2[n2] = 100;
    y2[n2] = 100;
    x[n] = 540;
    y[n] = 380;
  } else {
    long fresh_draws = 0;
    start_search(x2[n2], y2[n2], 9992, sulo_start_free, fresh_draws);
    start_search(x[n], y[n], 13652, vilppu_start_free, fresh_draws);
  }

  dos::sleep(2);
}

void exarv() {
  dos::randomize();
  int l = 1;
  bool placed = false;
  while (l < 50) {
    ++l;
    siemen = dos::random(31206);
    dos::srand(static_cast<unsigned>(siemen));
    siemen = dos::random(4444);
    dos::srand(static_cast<unsigned>(siemen));
    siemen = dos::random(11000);
    dos::srand(static_cast<unsigned>(siemen));
    ex = dos::random(639);
    siemen = dos::random(11000);
    dos::srand(static_cast<unsigned>(siemen));
    ey = dos::random(479);
    if (!arena::target_blocked(dos::getpixel(ex, ey))) {
      placed = true;
      break;
    }
  }

  if (!placed) {
    ex = dos::random(639);
    ey = dos::random(479);
    arena::target_scan(ex, ey);
  }

  dos::setcolor(target_colour);
  er = 20;
  dos::circle(ex, ey, er);
  etark = 0;
  dos::setfillstyle(solid_fill, target_colour);
  dos::sound(1000);
  dos::delay(50);
  dos::nosound();
  dos::floodfill(ex, ey, target_colour);
}

}  // namespace vilppu
