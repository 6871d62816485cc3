// platform/sdl: the sharp scaling of the window. A frame is blown up by the largest whole
// multiple per axis that fits the shown rectangle (nearest neighbour, so pixels stay
// square-edged) and that sharp picture is smoothed linearly to the shown size. Both steps
// are folded into one table per axis, so any part of the output can be computed alone
// and comes out the same as when the whole is computed.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/sdl/sdl_host.h"

namespace dos {

// For each output pixel of one axis: the two source pixels it mixes and the weight of
// the second, in 256ths.
struct Taps {
  std::vector<int> a, b;
  std::vector<int> w;
  void make(int source, int shown);
  int size() const { return static_cast<int>(a.size()); }
  // The output range [first, last) whose pixels read any source pixel of [from, to).
  void covering(int from, int to, int& first, int& last) const;
};

class SharpScaler {
 public:
  // A frame of source_w x source_h shown as out_w x out_h.
  void configure(int source_w, int source_h, int out_w, int out_h);
  int out_w() const { return cols_.size(); }
  int out_h() const { return rows_.size(); }
  int source_w() const { return source_w_; }
  int source_h() const { return source_h_; }
  // The output rectangle (clipped) that a source rectangle reaches.
  Rect covering(Rect source) const;
  // Computes the output rectangle `out` (within 0..out_w x 0..out_h) from the 0xAARRGGBB
  // source (pitch in pixels) into dst, whose first pixel is the rectangle's top left.
  void scale(const std::uint32_t* source, int source_pitch, Rect out, std::uint32_t* dst,
             int dst_pitch) const;

 private:
  int source_w_ = 0, source_h_ = 0;
  Taps cols_, rows_;
};

}  // namespace dos
