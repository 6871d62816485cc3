// platform/web: what changed in the rendered frame since the page last got it, as a few
// small rectangles. The machine tells which rows were written; comparing those rows of the
// frame with a copy of what the page shows narrows them to the pixels that changed, so a
// step of the worms sends their heads and, now and then, the status line, not the span of
// rows between them.
#pragma once

#include <cstdint>
#include <vector>

namespace dos::web {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

class FrameDamage {
 public:
  // More rectangles than this go to the page as their bounding box.
  static constexpr int most_rects = 16;
  // Changed pixels closer than this on a row, or rows closer than this, share a rectangle:
  // one message part costs more than a few pixels sent twice.
  static constexpr int gap = 16;

  // The rectangles of the frame (width x height, 0xAARRGGBB) that differ from what the
  // page was last given within rows [y0, y1), and takes them as shown. A frame of another
  // size than the last one is one rectangle, the whole frame.
  std::vector<Rect> take(const std::vector<std::uint32_t>& argb, int width, int height, int y0,
                         int y1);
  // The next take() reports the whole frame.
  void forget() { width_ = 0; }

 private:
  int width_ = 0, height_ = 0;
  std::vector<std::uint32_t> shown_;
};

}  // namespace dos::web
