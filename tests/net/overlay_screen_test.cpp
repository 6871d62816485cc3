// The network's notice is readable on any screen: on the field white on black, on a
// picture in the picture's own brightest colour on its darkest, whatever its palette puts
// at the field's white and black; and a window redraws where it shows and where it went.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "net/play.h"
#include "platform/headless/headless.h"
#include "platform/machine.h"
#include "platform/machine_state.h"
#include "platform/pc.h"

namespace {

// The colours the notice's box is drawn in: its 16 rows in the middle of the screen.
std::set<int> box_colours(const std::uint8_t* pixels, int width, int height, int box_width) {
  std::set<int> colours;
  const int x0 = (width - box_width) / 2, y0 = (height - 16) / 2;
  for (int y = y0; y < y0 + 16; ++y)
    for (int x = x0; x < x0 + box_width; ++x) colours.insert(pixels[y * width + x]);
  return colours;
}

TEST(Overlay, TheNoticeIsInTheBrightestColourOnTheDarkestOfAPicture) {
  dos::HeadlessHost host;
  const std::string text = "Waiting for Sulo...";
  const int box = 8 * static_cast<int>(text.size()) + 16;
  {
    // A picture whose palette is grey all over, but for one white and one black, and
    // whose colours 15 and 0 are the grey.
    dos::boot(host);
    dos::init256();
    auto& m = dos::detail::machine();
    for (std::size_t i = 0; i < m.dac.size(); ++i) m.dac[i] = 30;
    for (int c = 0; c < 3; ++c) {
      m.dac[3 * 200 + c] = 63;
      m.dac[3 * 77 + c] = 0;
    }
    net::Overlay o;
    o.show(text);
    EXPECT_EQ(box_colours(m.vga.data(), 320, 200, box), (std::set<int>{77, 200}));
  }
  {
    dos::boot(host);
    int gd = 0, gm = 0;
    dos::initgraph(&gd, &gm, "");
    net::Overlay o;
    o.show(text);
    EXPECT_EQ(box_colours(dos::detail::surface.pixels, 640, 480, box), (std::set<int>{0, 15}));
  }
}

// The rows under the notice are drawn again when it shows and when it goes, in every mode:
// a window that draws only what changed never keeps a notice that went.
TEST(Overlay, TheRowsItCoversAreRedrawnWhenItShowsAndWhenItGoes) {
  dos::HeadlessHost host;
  const struct {
    const char* name;
    int mode;
    int middle_row;  // in the screen's own rows: text rows, pixel rows
  } modes[] = {{"text", 0, 12}, {"field", 1, 240}, {"picture", 2, 100}};
  for (const auto& m : modes) {
    dos::boot(host);
    if (m.mode == 1) {
      int gd = 0, gm = 0;
      dos::initgraph(&gd, &gm, "");
    } else if (m.mode == 2) {
      dos::init256();
    }
    net::Overlay o;
    dos::take_dirty_rows();
    o.show("Waiting for Sulo...");
    const dos::DirtyRows shown = dos::take_dirty_rows();
    EXPECT_TRUE(shown.first <= m.middle_row && m.middle_row < shown.last) << m.name;
    o.hide();
    const dos::DirtyRows gone = dos::take_dirty_rows();
    EXPECT_TRUE(gone.first <= m.middle_row && m.middle_row < gone.last) << m.name;
  }
}

// Over text, one row of white on red: the text with a blank either side, nothing else.
TEST(Overlay, OverTextItIsTheLineWithABlankEitherSide) {
  dos::HeadlessHost host;
  dos::boot(host);
  const std::string text = "Waiting for Sulo...";
  net::Overlay o;
  o.show(text);
  const auto& cells = dos::detail::machine().cells;
  const int w = static_cast<int>(text.size()) + 2, x0 = (dos::text_cols - w) / 2;
  std::string shown;
  for (int x = x0; x < x0 + w; ++x) {
    const dos::Cell& c = cells[static_cast<std::size_t>(12 * dos::text_cols + x)];
    shown.push_back(static_cast<char>(c.ch));
    EXPECT_EQ(c.attr, 0x4F) << x;
  }
  EXPECT_EQ(shown, " " + text + " ");
  EXPECT_NE(cells[static_cast<std::size_t>(12 * dos::text_cols + x0 - 1)].attr, 0x4F);
  EXPECT_NE(cells[static_cast<std::size_t>(12 * dos::text_cols + x0 + w)].attr, 0x4F);
}

// In a text from the other side, each byte that is no part of a whole character is one
// '?', and the characters after it are kept.
TEST(Overlay, EachStrayByteInTheMiddleIsOneMark) {
  const std::string lead = "\xC3", half = "\xE2\x94", stray = "\x80";
  EXPECT_EQ(net::to_cp437("a" + lead + "b"), "a?b");
  EXPECT_EQ(net::to_cp437(half + "c"), "??c");
  EXPECT_EQ(net::to_cp437(stray + "d\xC3\xA4"), "?d\x84");
}

}  // namespace
