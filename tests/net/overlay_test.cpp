// The network's notice over the screen: shown over text, the field and a picture, and put
// back exactly, so that the program's screen never holds it once it goes on.
#include <gtest/gtest.h>

#include <vector>

#include "net/play.h"
#include "platform/headless/headless.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace {

// Puts character and attribute of each text cell first, then the pixels, into one vector, so that
// a single comparison covers text and graphics modes alike.
std::vector<std::uint8_t> screen_bytes() {
  const dos::ScreenView v = dos::screen();
  std::vector<std::uint8_t> b;
  for (const dos::Cell& c : v.cells) {
    b.push_back(c.ch);
    b.push_back(c.attr);
  }
  b.insert(b.end(), v.pixels.begin(), v.pixels.end());
  return b;
}

TEST(Overlay, ShowsOverEveryModeAndPutsBackWhatItCovered) {
  dos::HeadlessHost host;
  for (int mode = 0; mode < 3; ++mode) {
    dos::boot(host);
    if (mode == 1) {
      int gd = 0, gm = 0;
      dos::initgraph(&gd, &gm, "");
    } else if (mode == 2) {
      dos::init256();
    }
    // Something on the screen where the notice goes.
    if (mode == 0) {
      dos::textbackground(1);
      dos::clrscr();
      dos::gotoxy(30, 13);
      dos::cprintf("under the notice");
    } else if (mode == 1) {
      // Neighbouring pixels differ in colour, (200 + 220) % 16 = 4 and the next 5, so a put-back
      // one pixel off sideways would show.
      for (int x = 200; x < 440; ++x)
        for (int y = 220; y < 260; ++y) dos::putpixel(x, y, (x + y) % 16);
    }
    const auto before = screen_bytes();
    {
      net::Overlay o;
      o.show("Waiting for Sulo...");
      EXPECT_EQ(net::overlay_text(), "Waiting for Sulo...") << mode;
      EXPECT_NE(screen_bytes(), before) << "the notice shows, mode " << mode;
      // Shown again while still up: were the screen saved anew here, the notice itself would be
      // saved, and hide() would put that back.
      o.show("Waiting for Sulo...");
      o.hide();
      EXPECT_EQ(screen_bytes(), before) << "all of it put back, mode " << mode;
      EXPECT_EQ(net::overlay_text(), "") << mode;
      // Left showing, so that the end of the block, not hide(), has to clear the text.
      o.show("Odotetaan Suloa...");
    }
    EXPECT_EQ(net::overlay_text(), "") << "gone with its owner, mode " << mode;
  }
}

TEST(Overlay, TheHostsNoticesAreWrittenInTheScreensCodePage) {
  // In UTF-8 the last letter is two bytes, C3 A4; it must come out as the one byte 84.
  EXPECT_EQ(net::to_cp437("Sulo poistui pelistä"), "Sulo poistui pelist\x84");
  EXPECT_EQ(net::to_cp437("Yhteys: Sulo katosi"), "Yhteys: Sulo katosi");
  EXPECT_EQ(net::to_cp437("ÄÖäö"), "\x8E\x99\x84\x94");
  EXPECT_EQ(net::to_cp437("a\xC3"), "a?") << "cut short";
  // Three bytes, one character: a single question mark, not three.
  EXPECT_EQ(net::to_cp437("\xE2\x80\xA6"), "?") << "an ellipsis is not in the code page";
}

}  // namespace
