// The 640x480 16-colour surface: circles that hold a floodfill for every radius the arena
// draws, the fill's "whatever colour it had" rule, clipping at every edge, and the shapes.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/font.h"
#include "tests/platform/fixture.h"

namespace {

using Surface = platform_test::Machine;

// Pixels of one colour in a rectangle (inclusive), clipped to the surface.
int count(int colour, int left = 0, int top = 0, int right = 639, int bottom = 479) {
  int n = 0;
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) n += dos::getpixel(x, y) == colour;
  return n;
}

TEST_F(Surface, InitgraphGivesAClearedSurfaceAndReportsVga640x480) {
  dos::putpixel(5, 5, 9);
  int driver = 0, mode = 2;
  EXPECT_EQ(dos::initgraph(&driver, &mode, ""), 0);
  EXPECT_EQ(host.mode(), dos::VideoMode::graphics);
  EXPECT_EQ(count(0), 640 * 480);
  dos::putpixel(5, 5, 9);
  dos::cleardevice();
  EXPECT_EQ(count(0), 640 * 480);
}

TEST_F(Surface, CircleOutlineHoldsAFourConnectedFloodfillForEveryRadius20To79) {
  graphics();
  for (int r = 20; r <= 79; ++r) {
    SCOPED_TRACE("radius " + std::to_string(r));
    dos::cleardevice();
    dos::setcolor(12);
    dos::circle(320, 240, r);
    dos::setfillstyle(1, 3);
    dos::floodfill(320, 240, 12);
    // Nothing leaked out of the outline's bounding box, and inside every pixel that is
    // not the outline took the fill.
    EXPECT_EQ(count(3, 0, 0, 639, 240 - r - 1), 0);
    EXPECT_EQ(count(3, 0, 240 + r + 1, 639, 479), 0);
    EXPECT_EQ(count(3, 0, 0, 320 - r - 1, 479), 0);
    EXPECT_EQ(count(3, 320 + r + 1, 0, 639, 479), 0);
    EXPECT_EQ(count(0, 320 - r, 240 - r, 320 + r, 240 + r) + count(3) + count(12),
              (2 * r + 1) * (2 * r + 1));
    EXPECT_EQ(dos::getpixel(0, 0), 0);
    // Every point well inside the circle was filled, every one well outside was not.
    int inside_unfilled = 0, outside_filled = 0;
    for (int y = 240 - r; y <= 240 + r; ++y)
      for (int x = 320 - r; x <= 320 + r; ++x) {
        const double d = std::hypot(x - 320, y - 240);
        const int c = dos::getpixel(x, y);
        if (d < r - 1.0 && c != 3) ++inside_unfilled;
        if (d > r + 1.0 && c != 0) ++outside_filled;
      }
    EXPECT_EQ(inside_unfilled, 0);
    EXPECT_EQ(outside_filled, 0);
    // The outline is one pixel wide and round: one pixel at each axis end.
    EXPECT_EQ(dos::getpixel(320 + r, 240), 12);
    EXPECT_EQ(dos::getpixel(320 - r, 240), 12);
    EXPECT_EQ(dos::getpixel(320, 240 + r), 12);
    EXPECT_EQ(dos::getpixel(320, 240 - r), 12);
    EXPECT_EQ(dos::getpixel(320 + r + 1, 240), 0);
  }
}

TEST_F(Surface, FloodfillTakesEveryReachablePixelWhateverItsColour) {
  graphics();
  // A box of border colour 4; inside it a wall of the fill colour itself that cuts the
  // box in two, islands of other colours, and a closed ring of another colour.
  dos::setcolor(4);
  dos::line(100, 100, 300, 100);
  dos::line(100, 200, 300, 200);
  dos::line(100, 100, 100, 200);
  dos::line(300, 100, 300, 200);
  dos::setfillstyle(1, 9);
  dos::bar(200, 101, 202, 199);  // fill colour wall
  dos::putpixel(150, 150, 14);
  dos::putpixel(250, 120, 15);
  dos::setcolor(10);
  dos::circle(250, 160, 20);
  dos::floodfill(120, 150, 4);
  EXPECT_EQ(count(9, 101, 101, 299, 199), 199 * 99);  // all of it, both halves and the ring
  EXPECT_EQ(count(4), 2 * 201 + 2 * 99);              // the border untouched
  EXPECT_EQ(count(9, 0, 0, 639, 99) + count(9, 0, 201, 639, 479), 0);
  EXPECT_EQ(count(9, 0, 0, 99, 479) + count(9, 301, 0, 639, 479), 0);
}

TEST_F(Surface, FloodfillStopsAtTheSurfaceEdgeAndIgnoresBadSeeds) {
  graphics();
  // A circle cut by the left edge: the fill stays inside it and the edge.
  dos::setcolor(12);
  dos::circle(10, 240, 40);
  dos::setfillstyle(1, 2);
  dos::floodfill(10, 240, 12);
  EXPECT_EQ(dos::getpixel(0, 240), 2);
  EXPECT_EQ(dos::getpixel(0, 0), 0);
  EXPECT_EQ(dos::getpixel(639, 241), 0);  // nothing wrapped round to the row's other end
  EXPECT_EQ(count(2, 51, 0, 639, 479), 0);

  // A seed on the border colour, or off the surface, fills nothing.
  dos::cleardevice();
  dos::setcolor(5);
  dos::circle(320, 240, 30);
  dos::setfillstyle(1, 3);
  dos::floodfill(350, 240, 5);
  for (auto [x, y] : std::vector<std::pair<int, int>>{{-1, 0}, {640, 10}, {10, 480}, {900, 900}})
    dos::floodfill(x, y, 5);
  EXPECT_EQ(count(3), 0);
  // Without a border anywhere the whole surface fills.
  dos::floodfill(0, 0, 7);
  EXPECT_EQ(count(3), 640 * 480);
}

TEST_F(Surface, DrawingOffTheSurfaceHasNoEffectAndReadsAsZero) {
  graphics();
  struct Off {
    int x, y;
  };
  const Off off[] = {{-1, 0},    {640, 0}, {0, -1},  {0, 480},    {-1, -1},     {640, 480},
                     {900, 900}, {900, 5}, {5, 900}, {-32768, 0}, {32767, 479}, {639, -2}};
  for (const Off& p : off) {
    dos::putpixel(p.x, p.y, 15);
    EXPECT_EQ(dos::getpixel(p.x, p.y), 0) << p.x << "," << p.y;
  }
  EXPECT_EQ(count(0), 640 * 480);

  // Shapes across every edge draw only their part on the surface and never wrap round.
  dos::setcolor(14);
  dos::setfillstyle(1, 14);
  dos::bar(600, 100, 700, 120);  // a bar to x 640 and beyond
  dos::bar(-50, 300, 5, 305);
  dos::bar(300, 470, 310, 520);
  dos::bar(300, -20, 310, 2);
  dos::line(630, 50, 700, 50);
  dos::line(-10, 60, 3, 60);
  dos::line(20, 470, 20, 600);
  dos::circle(630, 400, 30);
  dos::circle(5, 200, 25);
  dos::fillellipse(400, 475, 20, 20);
  dos::fillellipse(450, 3, 20, 20);
  dos::outtextxy(636, 30, "WW");
  // A pixel that wrapped round would show up at the row's other end.
  EXPECT_EQ(count(14, 600, 100, 639, 120), 40 * 21);
  EXPECT_EQ(count(14, 0, 100, 10, 120), 0);
  EXPECT_EQ(count(14, 0, 300, 5, 305), 6 * 6);
  EXPECT_EQ(count(14, 634, 300, 639, 305), 0);
  EXPECT_EQ(count(14, 300, 470, 310, 479), 11 * 10);
  EXPECT_EQ(count(14, 300, 0, 310, 2), 11 * 3);
  EXPECT_EQ(count(14, 630, 50, 639, 50), 10);
  EXPECT_EQ(count(14, 0, 51, 10, 51), 0);
  EXPECT_EQ(count(14, 0, 60, 3, 60), 4);
  EXPECT_EQ(count(14, 20, 470, 20, 479), 10);
  EXPECT_EQ(count(14, 0, 31, 3, 38), 0);        // "WW" does not reappear at the left
  EXPECT_EQ(count(14, 610, 170, 639, 230), 0);  // circle at x 5
  EXPECT_EQ(count(14, 0, 365, 25, 435), 0);     // circle at x 630
  EXPECT_EQ(count(14, 0, 455, 10, 479) + count(14, 630, 455, 639, 479), 0);
  EXPECT_EQ(dos::getpixel(400, 479), 14);
  EXPECT_EQ(dos::getpixel(450, 0), 14);
}

TEST_F(Surface, BarFillsCornersIncludedWithoutOutline) {
  graphics();
  dos::setcolor(15);
  dos::setfillstyle(1, 9);
  dos::bar(10, 20, 14, 22);
  EXPECT_EQ(count(9), 5 * 3);
  EXPECT_EQ(count(9, 10, 20, 14, 22), 15);
  EXPECT_EQ(count(15), 0);
}

TEST_F(Surface, LinesAreOnePixelWideWithBothEnds) {
  graphics();
  struct Case {
    int x1, y1, x2, y2, pixels;
  };
  const Case cases[] = {
      {10, 10, 20, 10, 11},    {20, 10, 10, 10, 11}, {5, 0, 5, 479, 480},
      {0, 479, 639, 479, 640}, {7, 7, 7, 7, 1},
  };
  for (const Case& c : cases) {
    dos::cleardevice();
    dos::setcolor(11);
    dos::line(c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(count(11), c.pixels) << c.x1 << "," << c.y1 << "-" << c.x2 << "," << c.y2;
    EXPECT_EQ(dos::getpixel(c.x1, c.y1), 11);
    EXPECT_EQ(dos::getpixel(c.x2, c.y2), 11);
  }
}

TEST_F(Surface, FillellipseIsADiscWithItsOutlineInTheDrawingColour) {
  graphics();
  dos::setcolor(15);
  dos::setfillstyle(1, 12);
  dos::fillellipse(320, 240, 20, 20);
  EXPECT_EQ(dos::getpixel(320, 240), 12);
  EXPECT_EQ(dos::getpixel(340, 240), 15);
  EXPECT_EQ(dos::getpixel(320, 220), 15);
  EXPECT_EQ(dos::getpixel(341, 240), 0);
  int holes = 0;
  for (int y = 220; y <= 260; ++y)
    for (int x = 300; x <= 340; ++x)
      if (std::hypot(x - 320, y - 240) < 19.0 && dos::getpixel(x, y) != 12) ++holes;
  EXPECT_EQ(holes, 0);
  // The same disc as circle's outline: a floodfill inside a circle of the same radius
  // covers exactly the fill area.
  std::vector<int> disc;
  for (int i = 0; i < 640 * 480; ++i) disc.push_back(dos::getpixel(i % 640, i / 640) != 0);
  dos::cleardevice();
  dos::setcolor(15);
  dos::circle(320, 240, 20);
  dos::setfillstyle(1, 12);
  dos::floodfill(320, 240, 15);
  int differ = 0;
  for (int i = 0; i < 640 * 480; ++i)
    differ += disc[static_cast<std::size_t>(i)] != (dos::getpixel(i % 640, i / 640) != 0);
  EXPECT_EQ(differ, 0);
}

TEST_F(Surface, OuttextxySetsOnlyTheGlyphPixelsFromTheTopLeftCorner) {
  graphics();
  dos::setfillstyle(1, 3);
  dos::bar(0, 0, 100, 20);
  dos::setcolor(14);
  dos::settextjustify(0, 2);
  dos::outtextxy(10, 5, "A\x84");
  for (int ch = 0; ch < 2; ++ch) {
    const std::uint8_t* glyph = dos::detail::font_8x8[ch == 0 ? 'A' : 0x84];
    for (int gy = 0; gy < 8; ++gy)
      for (int gx = 0; gx < 8; ++gx) {
        const bool on = glyph[gy] & (0x80 >> gx);
        EXPECT_EQ(dos::getpixel(10 + 8 * ch + gx, 5 + gy), on ? 14 : 3)
            << "char " << ch << " at " << gx << "," << gy;
      }
  }
  EXPECT_EQ(count(14), count(14, 10, 5, 25, 12));
  EXPECT_GT(count(14), 10);
}

TEST_F(Surface, ColoursAreFourBitsAndReadBackExactly) {
  graphics();
  for (int c = 0; c < 16; ++c) {
    dos::putpixel(c, 0, c);
    EXPECT_EQ(dos::getpixel(c, 0), c);
  }
  dos::putpixel(20, 0, 0x1C);
  EXPECT_EQ(dos::getpixel(20, 0), 12);
}

TEST_F(Surface, ClosegraphReturnsToTextModeAndDoesNothingThere) {
  dos::gotoxy(1, 1);
  dos::cprintf("keep");
  dos::closegraph();  // in text mode: no effect
  EXPECT_EQ(row_text(1, 1, 4), "keep");
  graphics();
  EXPECT_EQ(host.mode(), dos::VideoMode::graphics);
  dos::closegraph();
  EXPECT_EQ(host.mode(), dos::VideoMode::text);
}

}  // namespace
