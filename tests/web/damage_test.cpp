// The web host's changed rectangles: a screen compared with what the page was last given.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/web/web_damage.h"

namespace {

using dos::web::FrameDamage;
using dos::web::Rect;

constexpr int width = 640, height = 480;

struct Screen {
  std::vector<std::uint8_t> px = std::vector<std::uint8_t>(width * height, 0);
  void set(int x, int y, std::uint8_t c) { px[static_cast<std::size_t>(y) * width + x] = c; }
  void fill(int x, int y, int w, int h, std::uint8_t c) {
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i) set(i, j, c);
  }
};

TEST(WebDamage, TheFirstScreenAndAnotherSizeAreWhole) {
  FrameDamage<std::uint8_t> damage;
  Screen s;
  EXPECT_EQ(damage.take(s.px, width, height, 0, 0), (std::vector<Rect>{{0, 0, width, height}}));
  std::vector<std::uint8_t> small(320 * 200, 1);
  EXPECT_EQ(damage.take(small, 320, 200, 0, 0), (std::vector<Rect>{{0, 0, 320, 200}}));
  damage.forget();
  EXPECT_EQ(damage.take(small, 320, 200, 0, 0), (std::vector<Rect>{{0, 0, 320, 200}}));
}

TEST(WebDamage, AStepSendsTheStatusLineAndTheHeadsNotTheRowsBetween) {
  FrameDamage<std::uint8_t> damage;
  Screen s;
  damage.take(s.px, width, height, 0, height);
  // The status line's score, and two worm heads far apart, all in rows 0-400.
  s.fill(300, 2, 24, 6, 15);
  s.set(100, 200, 2);
  s.set(500, 400, 4);
  const std::vector<Rect> rects = damage.take(s.px, width, height, 0, 401);
  EXPECT_EQ(rects, (std::vector<Rect>{{300, 2, 24, 6}, {100, 200, 1, 1}, {500, 400, 1, 1}}));
  // Nothing changed since: nothing to send, even when the rows are said to be written.
  EXPECT_TRUE(damage.take(s.px, width, height, 0, height).empty());
}

TEST(WebDamage, RowsOutsideTheWrittenOnesAreNotLookedAt) {
  FrameDamage<std::uint8_t> damage;
  Screen s;
  damage.take(s.px, width, height, 0, height);
  s.set(10, 10, 1);
  s.set(10, 300, 1);
  EXPECT_EQ(damage.take(s.px, width, height, 250, 350), (std::vector<Rect>{{10, 300, 1, 1}}));
  // The row left out is reported when it is said to be written.
  EXPECT_EQ(damage.take(s.px, width, height, 0, 20), (std::vector<Rect>{{10, 10, 1, 1}}));
}

TEST(WebDamage, NearChangesShareARectangleAndOverlappingOnesJoin) {
  FrameDamage<std::uint8_t> damage;
  Screen s;
  damage.take(s.px, width, height, 0, height);
  // A diagonal line: each row's pixel lies next to the one above.
  for (int i = 0; i < 50; ++i) s.set(100 + i, 100 + i, 7);
  // Two pixels of a row closer than the gap.
  s.set(400, 50, 7);
  s.set(400 + FrameDamage<std::uint8_t>::gap - 2, 50, 7);
  const std::vector<Rect> rects = damage.take(s.px, width, height, 0, height);
  EXPECT_EQ(rects, (std::vector<Rect>{{400, 50, FrameDamage<std::uint8_t>::gap - 1, 1},
                                      {100, 100, 50, 50}}));
}

TEST(WebDamage, ManyScatteredChangesBecomeTheirBoundingBox) {
  FrameDamage<std::uint32_t> damage;
  std::vector<std::uint32_t> px(static_cast<std::size_t>(width) * height, 0xFF000000u);
  damage.take(px, width, height, 0, height);
  const int n = FrameDamage<std::uint32_t>::most_rects + 1;
  for (int i = 0; i < n; ++i)
    px[static_cast<std::size_t>(20 + 20 * i) * width + 30 * i] = 0xFFFFFFFFu;
  EXPECT_EQ(damage.take(px, width, height, 0, height),
            (std::vector<Rect>{{0, 20, 30 * (n - 1) + 1, 20 * (n - 1) + 1}}));
}

}  // namespace
