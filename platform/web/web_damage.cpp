// platform/web: the changed rectangles of a screen.
#include "platform/web/web_damage.h"

#include <algorithm>
#include <cstring>

namespace dos::web {

namespace {

// Compares a screen with the copy last reported and gives back the differing pixels as a few
// rectangles. take() passes each changed row to add_row_spans, which widens a nearby rectangle or
// adds one, then copies the row over the old one; join_rects finally merges overlaps and limits
// the count. Rows must be added from top to bottom, because a span looks only for rectangles that
// reach down to its row.
Rect bounding(const Rect& a, const Rect& b) {
  const int left = std::min(a.x, b.x), top = std::min(a.y, b.y);
  const int right = std::max(a.x + a.w, b.x + b.w), bottom = std::max(a.y + a.h, b.y + b.h);
  return {left, top, right - left, bottom - top};
}

}  // namespace

template <typename Pixel>
void add_row_spans(std::vector<Rect>& rects, const Pixel* now, const Pixel* was, int width, int y,
                   int gap) {
  int x = 0;
  while (x < width) {
    while (x < width && now[x] == was[x]) ++x;
    if (x == width) break;
    const int from = x;
    int to = x;  // one past the last changed pixel of the span
    // A span runs on over unchanged pixels until gap of them follow the last change. With gap 16,
    // changes at x 10 and 20 make one span of 11 pixels, changes at 10 and 40 make two.
    while (x < width && x - to < gap) {
      if (now[x] != was[x]) to = x + 1;
      ++x;
    }
    const Rect span{from, y, to - from, 1};
    bool joined = false;
    for (Rect& r : rects) {
      if (r.y + r.h + gap > y && span.x < r.x + r.w + gap && r.x < span.x + span.w + gap) {
        r = bounding(r, span);
        joined = true;
        break;
      }
    }
    if (!joined) rects.push_back(span);
  }
}

void join_rects(std::vector<Rect>& rects, int most) {
  // Rectangles that grew into each other become one.
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t i = 0; i < rects.size() && !merged; ++i) {
      for (std::size_t j = i + 1; j < rects.size() && !merged; ++j) {
        const Rect& a = rects[i];
        const Rect& b = rects[j];
        if (a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h) {
          // The merged flag ends both loops, since erasing shifts the vector under a and b. The
          // scan then starts over, because the larger box may now overlap a rectangle already
          // passed.
          rects[i] = bounding(a, b);
          rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
          merged = true;
        }
      }
    }
  }
  if (rects.size() > static_cast<std::size_t>(most)) {
    Rect box = rects.front();
    for (const Rect& r : rects) box = bounding(box, r);
    rects.assign(1, box);
  }
}

template <typename Pixel>
std::vector<Rect> FrameDamage<Pixel>::take(std::span<const Pixel> pixels, int width, int height,
                                           int y0, int y1) {
  const auto size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (width != width_ || height != height_ || shown_.size() != size || pixels.size() < size) {
    width_ = width;
    height_ = height;
    shown_.assign(pixels.begin(),
                  pixels.begin() + static_cast<std::ptrdiff_t>(std::min(size, pixels.size())));
    shown_.resize(size);
    return {{0, 0, width, height}};
  }
  y0 = std::clamp(y0, 0, height);
  y1 = std::clamp(y1, 0, height);
  std::vector<Rect> rects;
  for (int y = y0; y < y1; ++y) {
    const Pixel* now = pixels.data() + static_cast<std::size_t>(y) * width;
    Pixel* was = shown_.data() + static_cast<std::size_t>(y) * width;
    if (std::memcmp(now, was, static_cast<std::size_t>(width) * sizeof(Pixel)) == 0) continue;
    add_row_spans(rects, now, was, width, y, gap);
    // The copy is updated only after the spans were taken from it. Rows outside [y0, y1) keep
    // their old copy, so a change there is still found by a later call that covers them.
    std::memcpy(was, now, static_cast<std::size_t>(width) * sizeof(Pixel));
  }
  join_rects(rects, most_rects);
  return rects;
}

template class FrameDamage<std::uint8_t>;
template class FrameDamage<std::uint32_t>;

}  // namespace dos::web
