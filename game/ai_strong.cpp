// The strong computer opponent: every step it weighs each move it may make (straight on,
// a turn to either side, and, when it is running out of room, a jump followed by one of
// those) by the room it leaves, the risk of meeting the other head, the other worm's claim
// disc, and the way to the bonus target. docs/STRONG_OPPONENT.md tells the whole story.
#include "game/ai_strong.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "game/game.h"
#include "platform/pc.h"

namespace vilppu {

namespace {

constexpr int width = 640;
constexpr int height = 480;
constexpr int top_border = 10;  // the field border's top line; the status line lies above it

// Direction codes 1 down, 2 right, 3 left, 4 up; index 0 unused.
constexpr int dx[5] = {0, 0, 1, -1, 0};
constexpr int dy[5] = {0, 1, 0, 0, -1};
constexpr int back[5] = {0, 4, 3, 2, 1};

// The room a move must leave to count as open: a flood fill stops at this many cells.
constexpr int room_cap = 2500;
constexpr int bonus_colour = 15;
constexpr int bonus_radius = 20;

// Weights of the score of one move. The room dominates, then the other head, then the
// other worm's claim disc, then the way to the target and the room straight ahead.
constexpr std::int64_t cramped_penalty = 1'000'000'000;
constexpr std::int64_t per_missing_cell = 100'000;
constexpr std::int64_t head_on_penalty = 50'000'000;
constexpr std::int64_t disc_penalty = 20'000'000;
constexpr std::int64_t per_disc_pixel = 50'000;
constexpr std::int64_t jump_cost = 5'000'000;
constexpr std::int64_t per_target_pixel = 40;
constexpr std::int64_t per_free_cell_ahead = 60;
constexpr int ahead_horizon = 12;

struct Worm {
  std::array<int, ring_size>& xs;
  std::array<int, ring_size>& ys;
  int& head;
  int& dir;
  int& jumps;
  int& bound;
  int disc;          // radius of its next claim disc
  int enemy_ground;  // the other worm's claim colour: deadly to this one
};

Worm worm_of(int which) {
  if (which == 1) return {x, y, n, s1, vilphyp, pig, ek, 12};
  return {x2, y2, n2, s2, sulhyp, pig2, ep, 10};
}

bool on_screen(int cx, int cy) {
  return cx >= 0 && cx < width && cy >= 0 && cy < height;
}

// The colours a worm's head dies on: either body, obstacles and walls, the other's ground.
struct Blocking {
  std::array<bool, 16> colour{};
  explicit Blocking(int enemy_ground) {
    colour[2] = colour[3] = colour[4] = true;
    colour[static_cast<std::size_t>(enemy_ground)] = true;
  }
  // The field border counts as wall even where a claim disc has covered it: every jump
  // draws it again, under whatever head is crossing it then.
  bool operator()(int cx, int cy) const {
    return !on_screen(cx, cy) || cx == 0 || cx == width - 1 || cy == top_border ||
           cy == height - 1 || colour[static_cast<std::size_t>(dos::getpixel(cx, cy) & 15)];
  }
};

// Flood fill over the cells a head may enter, up to `cap` cells. Every fill marks the cells
// it reached with its own number, so that a later move can tell whether it lies in a room
// already counted.
class Flood {
 public:
  int fill(int sx, int sy, int cap, const Blocking& blocked) {
    ++mark_;
    if (mark_ == 0) {
      seen_.fill(0);
      mark_ = 1;
    }
    int head = 0, tail = 0;
    seen_[index(sx, sy)] = mark_;
    queue_[tail++] = index(sx, sy);
    while (head < tail && tail < cap) {
      const int at = queue_[head++];
      const int cx = at % width, cy = at / width;
      const int nx[4] = {cx + 1, cx - 1, cx, cx};
      const int ny[4] = {cy, cy, cy + 1, cy - 1};
      for (int i = 0; i < 4 && tail < cap; ++i) {
        if (!on_screen(nx[i], ny[i])) continue;
        const int ix = index(nx[i], ny[i]);
        if (seen_[static_cast<std::size_t>(ix)] == mark_) continue;
        seen_[static_cast<std::size_t>(ix)] = mark_;
        if (blocked(nx[i], ny[i])) continue;
        queue_[tail++] = ix;
      }
    }
    return tail;
  }
  // The number of the latest fill that reached (cx, cy).
  std::uint32_t mark_at(int cx, int cy) const { return seen_[index(cx, cy)]; }
  std::uint32_t mark() const { return mark_; }

 private:
  static std::size_t index(int cx, int cy) { return static_cast<std::size_t>(cy * width + cx); }
  std::array<std::uint32_t, width * height> seen_{};
  std::array<int, room_cap + 8> queue_{};
  std::uint32_t mark_ = 0;
};

Flood& flood() {
  static Flood f;
  return f;
}

// What a worm's opponent remembers from one decision to the next: the room its latest
// fill found.
struct Memory {
  int room = 0;
};
std::array<Memory, 2> memory{};
constexpr int check_every = 8;

struct Move {
  int dir = 0;
  bool jump = false;
  int cx = 0, cy = 0;  // the cell the head reaches in this step
  int room = 0;
  std::int64_t score = 0;
};

int free_run(int cx, int cy, int d, const Blocking& blocked) {
  int run = 0;
  for (int i = 1; i <= ahead_horizon; ++i) {
    if (blocked(cx + i * dx[d], cy + i * dy[d])) break;
    ++run;
  }
  return run;
}

int city_block(int ax, int ay, int bx, int by) {
  return std::abs(ax - bx) + std::abs(ay - by);
}

long squared(long v) {
  return v * v;
}

}  // namespace

std::optional<Opponent> opponent_named(std::string_view name) {
  if (name == "faithful") return Opponent::faithful;
  if (name == "strong") return Opponent::strong;
  return std::nullopt;
}

const char* opponent_name(Opponent o) {
  return o == Opponent::strong ? "strong" : "faithful";
}

void strong_reset() {
  memory = {};
}

void strong_steer(int which) {
  Worm me = worm_of(which);
  const Worm other = worm_of(which == 1 ? 2 : 1);
  const Blocking blocked(me.enemy_ground);
  const int hx = me.xs[static_cast<std::size_t>(me.head)];
  const int hy = me.ys[static_cast<std::size_t>(me.head)];
  const int heading = me.dir >= 1 && me.dir <= 4 ? me.dir : 1;
  const int ox = other.xs[static_cast<std::size_t>(other.head)];
  const int oy = other.ys[static_cast<std::size_t>(other.head)];
  const bool alone = !on_screen(ox, oy);
  const int length = std::max(me.bound - 2, 1);
  const int need = std::min(room_cap, std::max(2 * length, 300));

  // The target, when one is on the field, and who would reach it first.
  const bool target = dos::getpixel(ex, ey) == bonus_colour;
  const int my_way = city_block(hx, hy, ex, ey);
  const int their_way = alone ? 1 << 20 : city_block(ox, oy, ex, ey);
  const int their_jump = other.jumps > 0 ? hypynpituus + 1 : 0;
  bool chase = target && (alone || my_way + 6 + their_jump / 2 < their_way);
  // Their claim disc, should they eat the target while this head is near it. A head that
  // cannot leave it before the other could reach the target's edge races for the target
  // when it is the nearer one, and otherwise may jump its way out.
  const int zone = other.disc + 4;
  bool zone_near = target && !alone && !chase && their_way < 2 * zone + 120;
  bool emergency = false;
  if (zone_near) {
    const double inside =
        zone - std::sqrt(static_cast<double>(squared(hx - ex) + squared(hy - ey)));
    if (inside > 0 && inside + 4 >= their_way - bonus_radius - their_jump) {
      if (my_way < their_way) {
        chase = true;
        zone_near = false;
      } else {
        emergency = true;
      }
    }
  }

  std::array<Move, 8> moves{};
  int count = 0;
  auto consider = [&](int d, bool jump) {
    Move m;
    m.dir = d;
    m.jump = jump;
    const int bx = jump ? hx + hypynpituus * dx[heading] : hx;
    const int by = jump ? hy + hypynpituus * dy[heading] : hy;
    m.cx = bx + dx[d];
    m.cy = by + dy[d];
    if (blocked(m.cx, m.cy)) return;
    moves[static_cast<std::size_t>(count++)] = m;
  };
  for (int d = 1; d <= 4; ++d) {
    if (d != back[heading]) consider(d, false);
  }

  // The room each move leaves. A move whose cell an earlier fill reached lies in the room
  // that fill counted.
  struct Fill {
    std::uint32_t mark;
    int room;
  };
  std::array<Fill, 8> fills{};
  int fill_count = 0;
  auto measure = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      Move& m = moves[static_cast<std::size_t>(i)];
      const std::uint32_t there = flood().mark_at(m.cx, m.cy);
      const Fill* known = nullptr;
      for (int f = 0; f < fill_count; ++f) {
        if (fills[static_cast<std::size_t>(f)].mark == there)
          known = &fills[static_cast<std::size_t>(f)];
      }
      if (known) {
        m.room = known->room;
      } else {
        m.room = flood().fill(m.cx, m.cy, room_cap, blocked);
        fills[static_cast<std::size_t>(fill_count++)] = {flood().mark(), m.room};
      }
    }
  };
  // The moves without a jump share one room when the cells round the head join them
  // (straight on and a side move meet at the corner between them); then a fill can only
  // tell that the room has grown small, and one every few steps is enough for that, and
  // one every step once it is small.
  const int ahead_x = hx + dx[heading], ahead_y = hy + dy[heading];
  const bool ahead_open = !blocked(ahead_x, ahead_y);
  int groups = ahead_open ? 1 : 0;
  for (int d = 1; d <= 4; ++d) {
    if (d == heading || d == back[heading]) continue;
    if (blocked(hx + dx[d], hy + dy[d])) continue;
    if (!ahead_open || blocked(ahead_x + dx[d], ahead_y + dy[d])) ++groups;
  }
  Memory& mem = memory[which == 1 ? 0 : 1];
  const bool check_due = laskur % check_every == 0 || mem.room < need;
  if (groups <= 1 && !check_due) {
    for (int i = 0; i < count; ++i) moves[static_cast<std::size_t>(i)].room = room_cap;
  } else {
    measure(0, count);
    int room = 0;
    for (int i = 0; i < count; ++i) room = std::max(room, moves[static_cast<std::size_t>(i)].room);
    mem.room = room;
  }

  int best_room = 0;
  for (int i = 0; i < count; ++i)
    best_room = std::max(best_room, moves[static_cast<std::size_t>(i)].room);
  if ((best_room < need || emergency) && me.jumps > 0 && hypynpituus > 0) {
    const int first_jump = count;
    for (int d = 1; d <= 4; ++d) {
      if (d != back[heading]) consider(d, true);
    }
    measure(first_jump, count);
  }

  if (count == 0) return;  // nowhere to go: the movement step records the crash

  for (int i = 0; i < count; ++i) {
    Move& m = moves[static_cast<std::size_t>(i)];
    std::int64_t s = 0;
    if (m.room < need) s -= cramped_penalty + per_missing_cell * (need - m.room);
    if (!alone && city_block(m.cx, m.cy, ox, oy) <= 1) s -= head_on_penalty;
    if (zone_near) {
      const long d2 = squared(m.cx - ex) + squared(m.cy - ey);
      if (d2 < squared(zone)) {
        // Deeper inside costs more, so that a head caught inside heads out.
        const double depth = zone - std::sqrt(static_cast<double>(d2));
        s -= disc_penalty + static_cast<std::int64_t>(per_disc_pixel * depth);
      }
    }
    if (m.jump && !emergency) s -= jump_cost;
    if (chase) s -= per_target_pixel * city_block(m.cx, m.cy, ex, ey);
    s += per_free_cell_ahead * free_run(m.cx, m.cy, m.dir, blocked);
    if (m.dir == heading && !m.jump) s += 10;
    s += dos::random(8);
    m.score = s;
  }
  const Move* best = &moves[0];
  for (int i = 1; i < count; ++i) {
    if (moves[static_cast<std::size_t>(i)].score > best->score)
      best = &moves[static_cast<std::size_t>(i)];
  }

  if (best->jump) {
    me.xs[static_cast<std::size_t>(me.head)] = hx + hypynpituus * dx[heading];
    me.ys[static_cast<std::size_t>(me.head)] = hy + hypynpituus * dy[heading];
    me.jumps = me.jumps - 1;
    putsahypm(which);
  }
  me.dir = best->dir;
}

}  // namespace vilppu
