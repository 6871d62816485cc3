// The computer's steering traced step by step from a fixed clock: on each field below the
// game plays a few hundred one-player steps, and after every step's steering its state is
// compared with a second computer opponent written here from the rules alone, which reads
// the same field before the game's own routines run.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "game/game.h"
#include "platform/headless/headless.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace vilppu {
namespace {

// ---------------------------------------------------------------------------------------
// The rules, once more.

struct Model {
  int s2 = 0, p = 0, o = 0, vaara = 0, nls = 0, kauem = 0, pasu = 0, sulhyp = 0;
  int hx = 0, hy = 0;  // Sulo's head slot
  int vri1 = 0;
  int ii = 1;
  std::array<int, 101> sm{};
  std::array<int, 4> rpp{};
  int kuinkauan = 17;
  int jump = 0;  // hypynpituus
  int ex = 0, ey = 0;

  static int colour(int px, int py) { return dos::getpixel(px, py); }

  int neighbour(int d) const {
    switch (d) {
      case 1:
        return colour(p, o + 1);
      case 2:
        return colour(p + 1, o);
      case 3:
        return colour(p - 1, o);
      case 4:
        return colour(p, o - 1);
    }
    return 0;
  }

  static bool danger(int c) { return c == 1 || c == 2 || c == 3 || c == 4 || c == 9 || c == 10; }
  static bool blocking(int c) { return c == 1 || c == 2 || c == 4 || c == 10; }
  static bool closed(int c) { return c >= 1 && c <= 11; }

  void looa(int vx, int vy) {
    const long val1 = std::labs(ex - vx) + std::labs(ey - vy);
    const long val2 = std::labs(ex - hx) + std::labs(ey - hy);
    kauem = val2 < val1 ? 0 : 10;
  }

  void tietsikka() {
    dos::randomize();
    ++nls;
    if (nls >= kuinkauan) {
      nls = 0;
      paatos(2);
    }
    p = hx;
    o = hy;
    vri1 = neighbour(s2);
    if (danger(vri1) || p < 5 || p > 638 || o < 10 || o > 478) vaara = 10;
    paatos(1);
  }

  void paatos(int mika) {
    dos::randomize();
    if (mika == 3 && pasu >= 1) {
      if (pasu == 1) {
        if (o < 476) s2 = 1;
      } else {
        s2 = pasu;
      }
    }
    if (s2 == 1 && p >= 638) side(3);
    if (s2 == 1 && p <= 4) side(2);
    if (s2 == 4 && p >= 638) side(3);
    if (s2 == 4 && p <= 2) side(2);

    if (mika == 1) {
      if (vaara == 10 && (s2 == 1 || s2 == 4)) {
        s2 = dos::random(2) + 2;
        vaara = 1;
        ktark();
      }
      if (vaara == 10 && (s2 == 2 || s2 == 3)) {
        const int stu = dos::random(2);
        s2 = stu == 0 ? 1 : 4;
        vaara = 1;
        ktark();
        if (o > 465) {
          s2 = 4;
          ktark();
        }
        if (o < 24) {
          s2 = 1;
          ktark();
        }
      }
    }

    if (mika == 2 && kauem != 10) {
      const int dx = ex - p, dy = ey - o;
      if (ex >= p) {
        const bool vertical = ey >= o ? dy > dx : -dy >= dx;
        const int way = ey >= o ? 1 : 4;
        turn(vertical ? way : 2);
      }
      if (ex <= p) {
        const bool vertical = ey > o ? dy >= -dx : -dy >= -dx;
        const int way = ey > o ? 1 : 4;
        turn(vertical ? way : 3);
      }
    }

    if (p <= 10) {
      if (s2 == 1 || s2 == 4) rpp[1] = 2;
      if (s2 == 3) {
        rpp[1] = 1;
        rpp[2] = 2;
      }
    }
    if (rpp[1] != 0) {
      s2 = rpp[1];
      rpp[1] = 0;
    } else if (rpp[2] != 0) {
      s2 = rpp[2];
      rpp[2] = 0;
      rpp[1] = 0;
    }
  }

  void side(int way) {
    s2 = way;
    ktark();
    vaara = 1;
  }

  // A turn unless it reverses the current heading.
  void turn(int way) {
    const int opposite[5] = {0, 4, 3, 2, 1};
    if (s2 != opposite[way]) s2 = way;
  }

  void ktark() {
    const bool below = closed(colour(p, o + 1)), above = closed(colour(p, o - 1));
    const bool right = closed(colour(p + 1, o)), left = closed(colour(p - 1, o));
    if (below && above && right && left) {
      if (sulhyp <= 0) return;
      struct Spot {
        int x, y, heading;
      };
      const Spot spots[] = {
          {hx, hy + jump, 4}, {hx, hy - jump, 1}, {hx + jump, hy, 2}, {hx - jump, hy, 3}};
      for (const Spot& s : spots) {
        const int c = colour(s.x, s.y);
        if (c == 0 || c == 12) {
          hx = s.x;
          hy = s.y;
          s2 = s.heading;
          break;
        }
      }
      --sulhyp;
      return;
    }
    // The other three directions of each blocked one, in the order random(3) picks them.
    const int others[5][3] = {{0, 0, 0}, {2, 3, 4}, {1, 3, 4}, {1, 2, 4}, {1, 2, 3}};
    for (int d = 1; d <= 4; ++d) {
      if (s2 == d && blocking(neighbour(d))) {
        s2 = others[d][dos::random(3)];
        ktark();
      }
    }
  }

  void seuranta(int k1, int k2) {
    if (ii >= 90) {
      sm.fill(0);
      ii = 1;
    }
    const bool reversal = k1 + k2 == 5;
    if (!reversal) sm[ii] = 10 * k1 + k2;
    ++ii;
    if (ii - 3 < 0) return;
    struct Pattern {
      int codes[4], escape;
    };
    const Pattern patterns[] = {
        {{13, 34, 42, 21}, 4}, {{21, 13, 34, 42}, 3}, {{42, 21, 13, 34}, 1}, {{34, 42, 21, 13}, 2},
        {{43, 31, 12, 24}, 1}, {{24, 43, 31, 12}, 1}, {{12, 24, 43, 31}, 1}, {{31, 12, 24, 43}, 1},
    };
    for (int i = 0; i < 8; ++i) {
      const Pattern& pat = patterns[i];
      bool match = true;
      for (int k = 0; k < 4; ++k) match &= sm[ii - 3 + k] == pat.codes[k];
      if (!match) continue;
      if (i == 2) {
        if (colour(hx, hy == 4 ? 0 : 1) != 0) pasu = 1;
      } else {
        pasu = pat.escape;
      }
      paatos(3);
      return;
    }
  }
};

// ---------------------------------------------------------------------------------------
// The traced fields.

struct Scene {
  std::string name;
  int seconds_first;  // clock seconds before the first step
  int blop;           // obstacles of the arena, from the seed below
  int seed;
  std::function<void()> extras;  // drawn over the arena
  int vx, vy, vs;                // Vilppu
  int sx, sy, ss;                // Sulo
  int steps;
  int jumps = 3, jump_length = 25;
  int target_x = -1, target_y = -1;  // a target of the last round; -1: none yet
  int kauem_before = 0;              // left by the last step before the trace
  int nls_before = 17;               // 17: a periodic decision in the first step
};

void walls(int left, int top, int right, int bottom, int colour) {
  dos::setcolor(colour);
  dos::line(left, top, right, top);
  dos::line(right, top, right, bottom);
  dos::line(right, bottom, left, bottom);
  dos::line(left, bottom, left, top);
}

void dot(int px, int py, int colour) {
  dos::putpixel(px, py, colour);
}

// A crowd of short walls and worm pieces, the same every time.
void crowd() {
  std::mt19937 gen(7);
  for (int i = 0; i < 90; ++i) {
    const int px = 20 + static_cast<int>(gen() % 600), py = 20 + static_cast<int>(gen() % 440);
    const int len = 5 + static_cast<int>(gen() % 40);
    const int colours[] = {4, 2, 10, 1, 3};
    dos::setcolor(colours[gen() % 5]);
    if (gen() % 2)
      dos::line(px, py, px + len, py);
    else
      dos::line(px, py, px, py + len);
  }
}

const Scene fixed_scenes[] = {
    {"a long run among obstacles", 3, 12, 77, {}, 100, 100, 2, 320, 240, 1, 400},
    {"a crowded field", 5, 6, 4242, crowd, 60, 400, 2, 300, 200, 2, 400},
    {"a walled room", 1, 0, 0, [] { walls(200, 200, 240, 240, 4); }, 100, 100, 2, 220, 220, 1, 300},
    {"a small room and no jumps", 2, 0, 0, [] { walls(300, 300, 320, 320, 4); }, 100, 100, 2, 310,
     310, 2, 200, 0},
    {"boxed in, landing below blocked", 4, 0, 0,
     [] {
       walls(299, 299, 301, 301, 4);
       dot(300, 325, 4);
     },
     100, 100, 2, 300, 300, 1, 40, 2},
    {"boxed in, no landing spot", 6, 0, 0,
     [] {
       walls(299, 299, 301, 301, 4);
       dot(300, 325, 4);
       dot(300, 275, 4);
       dot(325, 300, 2);
       dot(275, 300, 10);
     },
     100, 100, 2, 300, 300, 1, 20, 2},
    {"on the right border heading right", 2, 0, 0, {}, 100, 100, 2, 639, 200, 2, 60},
    {"on the right border heading down", 3, 0, 0, {}, 100, 100, 2, 638, 200, 1, 60},
    {"near the left border heading left", 1, 0, 0, {}, 300, 100, 2, 14, 200, 3, 60},
    {"near the left border heading up", 2, 0, 0, {}, 300, 100, 2, 3, 200, 4, 60},
    {"nearer the old target at the first step",
     2,
     0,
     0,
     {},
     50,
     450,
     2,
     300,
     300,
     1,
     40,
     3,
     25,
     500,
     250,
     10},
    {"farther from the old target at the first step",
     2,
     0,
     0,
     {},
     480,
     260,
     4,
     300,
     300,
     1,
     40,
     3,
     25,
     500,
     250,
     0},
};

class Trace : public ::testing::TestWithParam<Scene> {
 protected:
  void SetUp() override { alkutila(); }
  dos::HeadlessHost host_;
};

std::string state(int s2_, int p_, int o_, int vaara_, int nls_, int kauem_, int pasu_, int sulhyp_,
                  int hx, int hy, int ii_, const std::array<int, 4>& rpp_,
                  const std::array<int, 101>& sm_) {
  std::ostringstream out;
  out << "s2 " << s2_ << " p " << p_ << " o " << o_ << " vaara " << vaara_ << " nls " << nls_
      << " kauem " << kauem_ << " pasu " << pasu_ << " sulhyp " << sulhyp_ << " head " << hx << ","
      << hy << " ii " << ii_ << " rpp " << rpp_[1] << "," << rpp_[2] << " sm";
  for (int i = 0; i < 101; ++i) out << ' ' << sm_[i];
  return out.str();
}

TEST_P(Trace, SteeringFollowsTheRulesStepByStep) {
  const Scene& scene = GetParam();
  int status = dos::run(host_, [&] {
    int driver = 0, mode = 2;
    dos::initgraph(&driver, &mode, "");
    dos::sleep(scene.seconds_first);
    kpeli = 0;
    pmoodi = 10;
    blop = scene.blop;
    siemen = scene.seed;
    hypynpituus = scene.jump_length;
    sulhyp = scene.jumps;
    renkaat_alkuun();
    ek = ep = 50;
    b = 0;
    s1 = s2 = 1;
    while (b <= blop) alku();
    if (scene.extras) scene.extras();
    tilarivi();
    x[n] = scene.vx;
    y[n] = scene.vy;
    s1 = scene.vs;
    x2[n2] = scene.sx;
    y2[n2] = scene.sy;
    s2 = scene.ss;
    nls = scene.nls_before;
    ii = 1;
    kauem = scene.kauem_before;
    // The last step before the trace measured from the start cell.
    p = scene.sx;
    o = scene.sy;
    etark = 1;
    if (scene.target_x >= 0) {
      ex = scene.target_x;
      ey = scene.target_y;
    }
    // Turn codes left by earlier rounds, so that circles can be recognised.
    std::mt19937 gen(static_cast<unsigned>(scene.seconds_first * 31 + scene.steps));
    const int codes[] = {12, 13, 21, 24, 31, 34, 42, 43};
    for (int i = 1; i < 101; ++i) sm[i] = codes[gen() % 8];

    Model m;
    m.s2 = s2;
    m.nls = nls;
    m.ii = ii;
    m.sm = sm;
    m.rpp = rpp;
    m.sulhyp = sulhyp;
    m.jump = hypynpituus;
    m.kauem = kauem;
    m.p = p;
    m.o = o;
    m.vaara = vaara;
    m.pasu = pasu;

    for (int step = 1; step <= scene.steps; ++step) {
      // Vilppu goes round a square.
      if (step % 60 == 0) s1 = s1 == 2 ? 1 : s1 == 1 ? 3 : s1 == 3 ? 4 : 2;

      m.hx = x2[n2];
      m.hy = y2[n2];
      m.ex = ex;
      m.ey = ey;
      m.looa(x[n], y[n]);
      const int mk1 = m.s2;
      m.tietsikka();
      const int mk2 = m.s2;
      if (mk1 != mk2) m.seuranta(mk1, mk2);

      looa();
      k1 = s2;
      tietsikka();
      k2 = s2;
      if (k1 != k2) seuranta();

      const std::string want = state(m.s2, m.p, m.o, m.vaara, m.nls, m.kauem, m.pasu, m.sulhyp,
                                     m.hx, m.hy, m.ii, m.rpp, m.sm);
      const std::string got =
          state(s2, p, o, vaara, nls, kauem, pasu, sulhyp, x2[n2], y2[n2], ii, rpp, sm);
      ASSERT_EQ(got, want) << "step " << step << " at " << host_.now_ms() << " ms";

      pitet();
      if (etark == 1) exarv();
      dos::delay(10);
    }
  });
  EXPECT_EQ(status, -1);
}

// Short scenes at several clock seconds each, so that the random choices go both ways:
// a one-pixel corridor of walls that ends in an obstacle, heading each way, where every
// side turn is blocked and must be picked again; danger met near the bottom and the top
// border; danger straight ahead while heading up or down.
std::vector<Scene> all_scenes() {
  std::vector<Scene> all(std::begin(fixed_scenes), std::end(fixed_scenes));
  const char* way_names[5] = {"", "down", "right", "left", "up"};
  // Clock seconds far apart: the generator's first draws from neighbouring seeds are
  // alike.
  const int seconds[] = {1, 40, 97, 151, 230, 333, 401, 512, 777, 901, 1024, 1500};
  // Every colour that blocks a way: Sulo and the walls, Vilppu, Vilppu's ground, and 1.
  const int blocking[] = {4, 2, 10, 1};
  int index = 0;
  for (const int second : seconds) {
    const std::string at = " at second " + std::to_string(second);
    ++index;
    for (int way = 1; way <= 4; ++way) {
      const int dx = way == 2 ? 1 : way == 3 ? -1 : 0, dy = way == 1 ? 1 : way == 4 ? -1 : 0;
      const int wall = blocking[(way + index) % 4];
      Scene c{};
      c.name = std::string("corridor heading ") + way_names[way] + " in colour " +
               std::to_string(wall) + at;
      c.seconds_first = second;
      c.extras = [dx, dy, wall] {
        // Walls on both sides of the head, an obstacle straight ahead, the way back open.
        dos::setcolor(wall);
        dos::line(300 - 2 * dx + dy, 240 - 2 * dy + dx, 300 + 2 * dx + dy, 240 + 2 * dy + dx);
        dos::line(300 - 2 * dx - dy, 240 - 2 * dy - dx, 300 + 2 * dx - dy, 240 + 2 * dy - dx);
        dos::putpixel(300 + dx, 240 + dy, 3);
      };
      c.vx = 100;
      c.vy = 100;
      c.vs = 2;
      c.sx = 300;
      c.sy = 240;
      c.ss = way;
      c.steps = 20;
      all.push_back(c);
    }
    struct Edge {
      const char* what;
      int o, heading, ahead;
      bool wall_above = false;
    };
    const Edge edges[] = {
        {"bottom, row 466", 466, 2, 1}, {"bottom, row 466, a wall above", 466, 2, 1, true},
        {"bottom, row 465", 465, 2, 1}, {"top, row 24", 24, 3, -1},
        {"top, row 23", 23, 3, -1},     {"heading up", 200, 4, 0},
        {"heading down", 200, 1, 0}};
    // A periodic decision at the right side whose move check picks again: the regular
    // decision after it must start its draws afresh.
    Scene side{};
    side.name = "periodic decision on the right side" + at;
    side.seconds_first = second;
    side.extras = [] {
      dos::setcolor(4);
      dos::line(637, 150, 637, 250);
    };
    side.vx = 100;
    side.vy = 100;
    side.vs = 2;
    side.sx = 638;
    side.sy = 200;
    side.ss = 1;
    side.steps = 30;
    side.target_x = 638;
    side.target_y = 400;
    all.push_back(side);
    // Heading down in column 4 with a wall on the right: the side rule's turn is checked.
    Scene beside{};
    beside.name = "heading down in column 4 beside a wall" + at;
    beside.seconds_first = second;
    beside.extras = [] { dos::putpixel(5, 240, 4); };
    beside.vx = 300;
    beside.vy = 100;
    beside.vs = 2;
    beside.sx = 4;
    beside.sy = 240;
    beside.ss = 1;
    beside.steps = 12;
    beside.nls_before = 0;
    all.push_back(beside);
    if (second > 151) continue;
    // Danger ahead with walls round the head but Sulo's own ground below: not boxed in.
    Scene ground{};
    ground.name = "walls round the head and own ground below" + at;
    ground.seconds_first = second;
    ground.extras = [] {
      dos::putpixel(301, 300, 3);
      dos::putpixel(300, 299, 4);
      dos::putpixel(299, 300, 4);
      dos::putpixel(300, 301, 12);
    };
    ground.vx = 100;
    ground.vy = 100;
    ground.vs = 2;
    ground.sx = 300;
    ground.sy = 300;
    ground.ss = 2;
    ground.steps = 12;
    ground.nls_before = 0;
    all.push_back(ground);
    // Heading up, down or left in the columns where the side limits, the probe's left
    // limit and the forced turns begin.
    for (const int column : {2, 3, 4, 5, 9, 10, 11, 636, 637, 638}) {
      for (const int heading : {1, 3, 4}) {
        Scene c{};
        c.name = "heading " + std::string(way_names[heading]) + " in column " +
                 std::to_string(column) + at;
        c.seconds_first = second;
        c.vx = 300;
        c.vy = 100;
        c.vs = 2;
        c.sx = column;
        c.sy = 240;
        c.ss = heading;
        c.steps = 12;
        c.nls_before = 0;
        all.push_back(c);
      }
    }
    for (const Edge& e : edges) {
      Scene c{};
      c.name = std::string("danger near the ") + e.what + at;
      c.seconds_first = second;
      const bool vertical = e.heading == 1 || e.heading == 4;
      const int ox = vertical ? 300 : 300 + e.ahead;
      const int oy = vertical ? (e.heading == 1 ? 201 : 199) : e.o;
      const bool wall_above = e.wall_above;
      c.extras = [ox, oy, wall_above] {
        dos::putpixel(ox, oy, 3);
        if (wall_above) dos::putpixel(300, oy - 1, 4);
      };
      c.vx = 100;
      c.vy = 100;
      c.vs = 2;
      c.sx = 300;
      c.sy = e.o;
      c.ss = e.heading;
      c.steps = 20;
      all.push_back(c);
    }
  }
  // Bonus seeking that would reverse: the target lies behind Sulo, off to one side.
  struct Seek {
    int heading, tx, ty;
  };
  const Seek seeks[] = {{2, 100, 280}, {2, 100, 320}, {3, 500, 280}, {3, 500, 320},
                        {1, 280, 100}, {1, 320, 100}, {4, 280, 450}, {4, 320, 450}};
  for (const Seek& k : seeks) {
    Scene c{};
    c.name = std::string("seeking a target behind, heading ") + way_names[k.heading] + " to " +
             std::to_string(k.tx) + "," + std::to_string(k.ty);
    c.seconds_first = 5;
    c.vx = k.tx < 320 ? 620 : 20;
    c.vy = k.ty < 240 ? 460 : 20;
    c.vs = k.ty < 240 ? 4 : 1;
    c.sx = 300;
    c.sy = 300;
    c.ss = k.heading;
    c.steps = 20;
    c.target_x = k.tx;
    c.target_y = k.ty;
    all.push_back(c);
  }
  return all;
}

void PrintTo(const Scene& scene, std::ostream* out) {
  *out << scene.name;
}

INSTANTIATE_TEST_SUITE_P(Fields, Trace, ::testing::ValuesIn(all_scenes()),
                         [](const ::testing::TestParamInfo<Scene>& info) {
                           std::string name;
                           for (char c : info.param.name)
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           return name;
                         });

}  // namespace
}  // namespace vilppu
