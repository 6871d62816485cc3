// platform/sdl: what changed on the emulated screen since the window last showed it, as
// rectangles of the rendered frame. The machine tells which rows were written; comparing
// those rows with a copy of what was shown narrows them to the pixels or cells that
// really changed, so a step that moves two worm heads costs two tiny rectangles.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/machine.h"
#include "platform/sdl/sdl_host.h"

namespace dos {

class ScreenDamage {
 public:
  // The rectangles (frame pixels) to draw again for the current screen; empty when
  // nothing changed. Sets `all` when the whole frame must be drawn: the first time, after
  // a mode switch, a palette change or forget().
  std::vector<Rect> take(bool& all);
  // Takes in the rows the machine changed, for a later take(); true when take() would
  // report something (or might: a row written with the same pixels reports nothing).
  bool collect();
  // The next take() reports the whole frame (the window lost its picture).
  void forget() { known_ = false; }
  // More rectangles than this are drawn as their bounding box.
  static constexpr int most_rects = 24;

 private:
  void compare_pixels(const ScreenView& v, DirtyRows rows, int width);
  void compare_cells(const ScreenView& v, DirtyRows rows);
  void add_span(int y, int x0, int x1, int height);
  bool known_ = false;
  DirtyRows rows_;
  VideoMode mode_ = VideoMode::text;
  std::vector<std::uint8_t> pixels_;
  std::array<Cell, text_cols * text_rows> cells_{};
  std::array<std::uint8_t, 256 * 3> dac_{};
  int cursor_cell_ = -1, mouse_cell_ = -1;
  std::vector<Rect> rects_;
};

}  // namespace dos
