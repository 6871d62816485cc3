// platform/sdl: the sharp scaling tables and the scaler.
#include "platform/sdl/sdl_scale.h"

#include <algorithm>
#include <cstdint>

namespace dos {

namespace {

// Mixes two 0xAARRGGBB pixels, w/256 of the second.
inline std::uint32_t mix(std::uint32_t p, std::uint32_t q, int w) {
  // A zero weight returns the first pixel untouched, its alpha included; a real mix comes out
  // opaque.
  if (w == 0) return p;
  const auto iw = static_cast<std::uint32_t>(256 - w);
  const auto uw = static_cast<std::uint32_t>(w);
  // Red and blue share one word: a channel's weighted sum is at most 255 * 256, which fits in 16
  // bits, so blue cannot spill into red.
  const std::uint32_t rb = (((p & 0xFF00FFu) * iw + (q & 0xFF00FFu) * uw) >> 8) & 0xFF00FFu;
  const std::uint32_t g = (((p & 0x00FF00u) * iw + (q & 0x00FF00u) * uw) >> 8) & 0x00FF00u;
  return 0xFF000000u | rb | g;
}

}  // namespace

// With source 2 and shown 5, k is 2 and the sharp picture has 4 pixels. The outputs read source
// pixels 0, 0, an even mix of 0 and 1 (w = 128), 1, 1: only the seam is blended.
void Taps::make(int source, int shown) {
  a.assign(static_cast<std::size_t>(std::max(shown, 0)), 0);
  b = a;
  w = a;
  if (source <= 0 || shown <= 0) return;
  const int k = std::max(1, shown / source);
  const std::int64_t sharp = static_cast<std::int64_t>(source) * k;
  const std::int64_t den = 2 * static_cast<std::int64_t>(shown);
  for (int d = 0; d < shown; ++d) {
    // The output pixel's centre in the sharp picture's pixels, less half a pixel:
    // ((2d + 1) * sharp - shown) / (2 * shown), split into whole and fraction.
    const std::int64_t num = (2 * static_cast<std::int64_t>(d) + 1) * sharp - shown;
    std::int64_t whole = num >= 0 ? num / den : -((-num + den - 1) / den);
    // Because `whole` is rounded down, the remainder is never negative and this stays within 0 ..
    // 255.
    std::int64_t frac = (num - whole * den) * 256 / den;
    if (whole < 0) whole = 0, frac = 0;
    if (whole >= sharp - 1) whole = sharp - 1, frac = 0;
    const auto i = static_cast<std::size_t>(d);
    a[i] = static_cast<int>(whole / k);
    b[i] = static_cast<int>(std::min(whole + 1, sharp - 1) / k);
    // Two neighbours cut from the same source pixel need no mixing; the zero weight lets mix and
    // scale skip the work.
    w[i] = a[i] == b[i] ? 0 : static_cast<int>(frac);
  }
}

void Taps::covering(int from, int to, int& first, int& last) const {
  // a and b never decrease along the output.
  first = static_cast<int>(std::lower_bound(b.begin(), b.end(), from) - b.begin());
  // In that 2 to 5 example source pixel 1 is first read at output 2 through b, and pixel 0 is last
  // read there through a, so their ranges overlap.
  last = static_cast<int>(std::lower_bound(a.begin(), a.end(), to) - a.begin());
  if (last < first) last = first;
}

// The tables depend on these four sizes alone, so they are kept while the sizes stay the same.
// Call this before covering or scale.
void SharpScaler::configure(int source_w, int source_h, int out_w, int out_h) {
  if (source_w == source_w_ && source_h == source_h_ && out_w == this->out_w() &&
      out_h == this->out_h())
    return;
  source_w_ = source_w;
  source_h_ = source_h;
  cols_.make(source_w, out_w);
  rows_.make(source_h, out_h);
}

Rect SharpScaler::covering(Rect s) const {
  int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  cols_.covering(s.x, s.x + s.w, x0, x1);
  rows_.covering(s.y, s.y + s.h, y0, y1);
  return {x0, y0, x1 - x0, y1 - y0};
}

// `source` points at the whole frame's first pixel, while `dst` holds just the rectangle. Nothing
// is clipped here: `out` indexes the tables directly.
void SharpScaler::scale(const std::uint32_t* source, int source_pitch, Rect out, std::uint32_t* dst,
                        int dst_pitch) const {
  for (int y = 0; y < out.h; ++y) {
    const auto r = static_cast<std::size_t>(out.y + y);
    const std::uint32_t* ra = source + static_cast<std::ptrdiff_t>(rows_.a[r]) * source_pitch;
    const std::uint32_t* rb = source + static_cast<std::ptrdiff_t>(rows_.b[r]) * source_pitch;
    const int wy = rows_.w[r];
    std::uint32_t* o = dst + static_cast<std::ptrdiff_t>(y) * dst_pitch;
    for (int x = 0; x < out.w; ++x) {
      const auto c = static_cast<std::size_t>(out.x + x);
      const int ca = cols_.a[c], cb = cols_.b[c], wx = cols_.w[c];
      const std::uint32_t top = mix(ra[ca], ra[cb], wx);
      o[x] = wy == 0 ? top : mix(top, mix(rb[ca], rb[cb], wx), wy);
    }
  }
}

}  // namespace dos
