// platform/web: what changed on the screen since the page last got it, as a few small
// rectangles. The machine tells which rows were written; comparing those rows with a copy
// of what the page shows narrows them to the pixels that changed, so a step of the worms
// sends their heads and, now and then, the status line, not the span of rows between them.
// The graphics modes compare the screen's own colour numbers (then only the rectangles are
// rendered); the text mode compares its rendered frame.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace dos::web {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// The rectangles [x, x + w) x [y, y + h) of `rects` joined where they overlap; more than
// `most` become their bounding box.
void join_rects(std::vector<Rect>& rects, int most);

// Changed spans of row y (pixels `now` against `was`, `width` of them) into `rects`: a span
// joins the rectangle it overlaps (within `gap`) that reached the rows just above.
template <typename Pixel>
void add_row_spans(std::vector<Rect>& rects, const Pixel* now, const Pixel* was, int width, int y,
                   int gap);

template <typename Pixel>
class FrameDamage {
 public:
  // More rectangles than this go to the page as their bounding box.
  static constexpr int most_rects = 16;
  // Changed pixels closer than this on a row, or rows closer than this, share a rectangle:
  // one message part costs more than a few pixels sent twice.
  static constexpr int gap = 16;

  // The rectangles of the screen (width x height pixels) that differ from what the page
  // was last given within rows [y0, y1), and takes them as shown. A screen of another size
  // than the last one is one rectangle, the whole screen.
  std::vector<Rect> take(std::span<const Pixel> pixels, int width, int height, int y0, int y1);
  // The next take() reports the whole frame.
  void forget() { width_ = 0; }

 private:
  int width_ = 0, height_ = 0;
  std::vector<Pixel> shown_;
};

extern template class FrameDamage<std::uint8_t>;
extern template class FrameDamage<std::uint32_t>;

}  // namespace dos::web
