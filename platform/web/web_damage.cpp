// platform/web: the changed rectangles of a frame.
#include "platform/web/web_damage.h"

#include <algorithm>
#include <cstring>

namespace dos::web {

std::vector<Rect> FrameDamage::take(const std::vector<std::uint32_t>& argb, int width, int height,
                                    int y0, int y1) {
  const auto size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (width != width_ || height != height_ || shown_.size() != size || argb.size() < size) {
    width_ = width;
    height_ = height;
    shown_.assign(argb.begin(), argb.begin() + static_cast<std::ptrdiff_t>(std::min(size, argb.size())));
    shown_.resize(size);
    return {{0, 0, width, height}};
  }
  y0 = std::clamp(y0, 0, height);
  y1 = std::clamp(y1, 0, height);
  // Rectangles still growing downwards: a changed span of a row joins the one it overlaps
  // (within the gap) when that one reached the row above (within the gap).
  std::vector<Rect> rects;
  for (int y = y0; y < y1; ++y) {
    const std::uint32_t* now = argb.data() + static_cast<std::size_t>(y) * width;
    std::uint32_t* was = shown_.data() + static_cast<std::size_t>(y) * width;
    if (std::memcmp(now, was, static_cast<std::size_t>(width) * sizeof(std::uint32_t)) == 0) {
      continue;
    }
    int x = 0;
    while (x < width) {
      while (x < width && now[x] == was[x]) ++x;
      if (x == width) break;
      const int from = x;
      int to = x;  // one past the last changed pixel of the span
      while (x < width && x - to < gap) {
        if (now[x] != was[x]) to = x + 1;
        ++x;
      }
      Rect span{from, y, to - from, 1};
      bool joined = false;
      for (Rect& r : rects) {
        if (r.y + r.h + gap > y && span.x < r.x + r.w + gap && r.x < span.x + span.w + gap) {
          const int left = std::min(r.x, span.x), right = std::max(r.x + r.w, span.x + span.w);
          r.x = left;
          r.w = right - left;
          r.h = y + 1 - r.y;
          joined = true;
          break;
        }
      }
      if (!joined) rects.push_back(span);
    }
    std::memcpy(was, now, static_cast<std::size_t>(width) * sizeof(std::uint32_t));
  }
  // Rectangles that grew into each other become one.
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t i = 0; i < rects.size() && !merged; ++i) {
      for (std::size_t j = i + 1; j < rects.size() && !merged; ++j) {
        Rect& a = rects[i];
        const Rect& b = rects[j];
        if (a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h) {
          const int left = std::min(a.x, b.x), top = std::min(a.y, b.y);
          const int right = std::max(a.x + a.w, b.x + b.w), bottom = std::max(a.y + a.h, b.y + b.h);
          a = {left, top, right - left, bottom - top};
          rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
          merged = true;
        }
      }
    }
  }
  if (rects.size() > static_cast<std::size_t>(most_rects)) {
    Rect box = rects.front();
    for (const Rect& r : rects) {
      const int left = std::min(box.x, r.x), top = std::min(box.y, r.y);
      const int right = std::max(box.x + box.w, r.x + r.w), bottom = std::max(box.y + box.h, r.y + r.h);
      box = {left, top, right - left, bottom - top};
    }
    rects.assign(1, box);
  }
  return rects;
}

}  // namespace dos::web
