// The story file on any bytes, typed onto the start-up screen below the title line: the
// console must keep the cursor inside the screen whatever the text holds (line feeds,
// returns, backspaces, bells, long lines, text past the last row).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_folder.h"
#include "game/globals.h"
#include "menu/menu.h"
#include "platform/headless/headless.h"
#include "platform/machine.h"
#include "platform/pc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vilppu_fuzz::enter_work_folder();
  vilppu_fuzz::write_input("tarina.dat", data, size);

  vilppu::alkutila();
  dos::HeadlessHost host;
  const int status = dos::run(host, [] {
    // Where start-up leaves the cursor: the title line on row 1, then two line breaks.
    dos::clrscr();
    dos::textcolor(4);
    dos::gotoxy(12, 1);
    dos::cprintf("Vilppu vs. Sulo final release\n\r\n\r");
    vilppu::alkuteksti();
    const dos::ScreenView v = dos::screen();
    VILPPU_FUZZ_CHECK(v.mode == dos::VideoMode::text);
    VILPPU_FUZZ_CHECK(v.cursor_col >= 0 && v.cursor_col < dos::text_cols);
    VILPPU_FUZZ_CHECK(v.cursor_row >= 0 && v.cursor_row < dos::text_rows);
    VILPPU_FUZZ_CHECK(dos::wherex() >= 1 && dos::wherey() >= 1);
    // The story is typed in light cyan: every cell it wrote carries that colour.
    for (const dos::Cell& c : v.cells)
      VILPPU_FUZZ_CHECK(c.attr == 0x07 || c.attr == 0x04 || c.attr == 0x0B);
  });
  VILPPU_FUZZ_CHECK(status == -1);
  return 0;
}
