// The cost of one step of play: the keys (nappain) and the movement of both worms
// (pitet), on a full field with both worms at full length.
//
// Each step ends with the step loop's wait, at 0 ms: in play that wait lies between
// every two steps, and without it the emulated keyboard takes the bench's back-to-back
// polling for an idle loop and rests between polls. BM_Wait measures that wait alone,
// BM_Move the movement alone.
//
// The field is covered in the status line's colours, which neither worm crashes on, so
// every head read and every tail erase finds a colour to keep and put back. Each worm
// runs round its own square circuit, longer than the worm, so it never meets its tail.
#include <benchmark/benchmark.h>

#include "game/game.h"
#include "platform/headless/headless.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace {

struct Circuit {
  int side;  // steps per side
  int steps = 0;
};

// Right, down, left, up.
int next_direction(int suunta) {
  switch (suunta) {
    case 2:
      return 1;
    case 1:
      return 3;
    case 3:
      return 4;
    default:
      return 2;
  }
}

void turn_at_corners(Circuit& c, int& suunta) {
  if (++c.steps == c.side) {
    c.steps = 0;
    suunta = next_direction(suunta);
  }
}

class Field {
 public:
  Field() {
    dos::boot(host_, false);
    vilppu::alkutila();
    vilppu::GraphMode = 2;
    dos::initgraph(&vilppu::GraphDriver, &vilppu::GraphMode, "");
    for (int py = 0; py < 480; ++py)
      for (int px = 0; px < 640; ++px) dos::putpixel(px, py, ((px ^ py) & 1) ? 9 : 11);

    using namespace vilppu;
    renkaat_alkuun();
    // Vilppu: a 400-pixel square (1600 cells), 1498 pixels long; Sulo: a 300-pixel
    // square inside it (1200 cells), 1098 pixels long.
    pig = 1500;
    pig2 = 1100;
    x[n] = 100;
    y[n] = 40;
    s1 = 2;
    x2[n2] = 150;
    y2[n2] = 90;
    s2 = 2;
    vilphyp = sulhyp = 0;
    for (int i = 0; i < 3200; ++i) step();
  }

  void step() {
    turn_at_corners(vilppu_, vilppu::s1);
    turn_at_corners(sulo_, vilppu::s2);
    vilppu::nappain();
    vilppu::pitet();
    dos::delay(0);
  }

  void move() {
    turn_at_corners(vilppu_, vilppu::s1);
    turn_at_corners(sulo_, vilppu::s2);
    vilppu::pitet();
  }

  bool crashed() const { return vilppu::e != 0 || vilppu::nok != 0; }

 private:
  dos::HeadlessHost host_;
  Circuit vilppu_{400};
  Circuit sulo_{300};
};

void BM_Step(benchmark::State& state) {
  Field field;
  for (auto _ : state) field.step();
  if (field.crashed()) state.SkipWithError("a worm crashed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Step);

// The same with a key waiting in every step, one that means nothing and is used up.
void BM_StepWithKey(benchmark::State& state) {
  Field field;
  for (auto _ : state) {
    dos::input_code(0x3920);
    field.step();
  }
  if (field.crashed()) state.SkipWithError("a worm crashed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StepWithKey);

// The movement of both worms alone.
void BM_Move(benchmark::State& state) {
  Field field;
  for (auto _ : state) field.move();
  if (field.crashed()) state.SkipWithError("a worm crashed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Move);

// The step loop's wait at 0 ms, to take off the step's figure.
void BM_Wait(benchmark::State& state) {
  Field field;
  for (auto _ : state) dos::delay(0);
}
BENCHMARK(BM_Wait);

}  // namespace

BENCHMARK_MAIN();
