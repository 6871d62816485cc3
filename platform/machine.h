// platform: the state of the emulated PC, as a DOS program would find it in the
// machine, and the entry points through which a host feeds it input and reads it back.
//
// The services of pc.h act on the current machine. A host boots a fresh machine with
// `boot`, feeds input through the `input_*` functions and reads the screen through the
// accessors; `render` turns the screen into pixels for a window or a PNG.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/host.h"
#include "platform/stream.h"

namespace dos {

enum class VideoMode { text, graphics, mode13h };

constexpr int text_cols = 80;
constexpr int text_rows = 25;
constexpr int gfx_width = 640;
constexpr int gfx_height = 480;
constexpr int vga_width = 320;
constexpr int vga_height = 200;

// One text cell: a code page 437 byte and its attribute (foreground in bits 0-3,
// background in bits 4-6; bit 7 is never set because nothing blinks).
struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// Physical keys of a US PC keyboard, by position. A host maps its own key codes to
// these; the machine turns them into BIOS codes with the shift state.
enum class Key : std::uint8_t {
  none,
  escape,
  f1,
  f2,
  f3,
  f4,
  f5,
  f6,
  f7,
  f8,
  f9,
  f10,
  f11,
  f12,
  grave,
  d1,
  d2,
  d3,
  d4,
  d5,
  d6,
  d7,
  d8,
  d9,
  d0,
  minus,
  equals,
  backspace,
  tab,
  q,
  w,
  e,
  r,
  t,
  y,
  u,
  i,
  o,
  p,
  lbracket,
  rbracket,
  backslash,
  a,
  s,
  d,
  f,
  g,
  h,
  j,
  k,
  l,
  semicolon,
  apostrophe,
  enter,
  z,
  x,
  c,
  v,
  b,
  n,
  m,
  comma,
  period,
  slash,
  space,
  insert,
  del,
  home,
  end,
  pageup,
  pagedown,
  up,
  down,
  left,
  right,
  kp0,
  kp1,
  kp2,
  kp3,
  kp4,
  kp5,
  kp6,
  kp7,
  kp8,
  kp9,
  kp_period,
  kp_divide,
  kp_multiply,
  kp_minus,
  kp_plus,
  kp_enter,
  count
};

struct Modifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool caps_lock = false;
  bool num_lock = false;
};

// The BIOS code that function 00h returns for a key, or 0 when it returns none (F11,
// F12 and other enhanced-only combinations).
std::uint16_t bios_code(Key key, Modifiers mods);

// Rows [first, last) of a screen that changed since the host last took them.
struct DirtyRows {
  int first = 0;
  int last = 0;
  bool empty() const { return first >= last; }
};

// Everything a host needs to show the screen.
struct ScreenView {
  VideoMode mode;
  std::span<const Cell> cells;  // text mode: 80 x 25
  int cursor_col, cursor_row;   // 0-based
  bool cursor_visible;
  std::span<const std::uint8_t> pixels;  // graphics: 640 x 480, mode 13h: 320 x 200
  std::span<const std::uint8_t> dac;     // 256 x 3 six-bit entries (mode 13h)
  bool mouse_pointer_visible;            // text mode only
  int mouse_x, mouse_y;                  // driver coordinates
};

// The standard 16 colours, as 8-bit RGB, for text and graphics modes.
extern const std::array<std::array<std::uint8_t, 3>, 16> standard_colours;

// Starts a fresh machine on `host`: text mode, cleared screen, empty keyboard buffer,
// mouse driver present (or not), generator seeded with 1. Replaces any earlier one.
void boot(Host& host, bool mouse_present = true);
// The host of the current machine.
Host& host();

// Input, called by a host while the machine waits or polls.
void input_key(Key key, Modifiers mods);  // a press (or a typematic repeat)
void input_code(std::uint16_t code);      // a BIOS code typed directly (tests)
void input_mouse_move(int x, int y);      // driver coordinates, clamped to the screen
void input_mouse_buttons(int mask);       // bit 0 left, bit 1 right, bit 2 middle
// How often the program itself has put the pointer somewhere (the driver's reset and its
// set-position call). A host whose own pointer stands over the window then hands in where
// that pointer is: a click acts there, so the pointer must show there.
unsigned mouse_placements();
// The window was closed or Ctrl+C was pressed: the next wait or poll runs the quit
// hook and ends the program with status 0.
void input_quit();
// Set by the game: what to do before a quit ends the program (save the settings).
void set_quit_hook(std::function<void()> hook);

// The input stream (platform/stream.h). Without a source the host answers the program and
// every answer goes to the sink as an entry; with one the source answers, the host's input
// is offered to the source, and only the program's checks and its end reach the sink.
// Either may be null. Attaching starts the count of queries and the pace clock afresh.
void set_stream(stream::Source* source, stream::Sink* sink);
// Queries so far since the stream was attached.
std::uint64_t stream_position();
// What the run has cost since the stream was attached, for a player that bounds it: the
// program's own time (the milliseconds of its delays), the field's set-ups (each clearing
// of the graphics surface: a match begun or a round) and the flood fills (a round block
// each, the costliest drawing there is).
struct StreamWork {
  std::int64_t game_ms = 0;
  std::uint64_t setups = 0;
  std::uint64_t fills = 0;
};
StreamWork stream_work();
// The run ended with `status`: the end entry for the sink.
void stream_end(int status);
// The check of the run at its last query (stream::run_end): the same hash as a round
// end's, of the state as it is now. Not given to the sink: a recorder writes it before the
// end, a player compares it.
stream::Entry end_check();
// How the program's files are opened, for a stream (null: as they are on disk).
void set_file_hook(stream::Files* files);
stream::Files* file_hook();

// True when input was delivered since the last call (the host's wake-up test).
bool take_input_flag();
// Counts every delivery of input (a key, a mouse change, a quit request), so that a host
// can tell whether input came without taking the wake-up flag.
std::uint64_t input_serial();

// Reading the screen back.
ScreenView screen();
DirtyRows take_dirty_rows();  // and marks everything clean
void mark_all_dirty();        // after a mode switch or a window resize

// Renders the visible screen (with cursor and mouse pointer, which are never part of
// the screen's contents) into 0xAARRGGBB pixels. Text mode gives 640 x 400, graphics
// 640 x 480, mode 13h 320 x 200. Only rows [rows.first, rows.last) of the screen's own
// row unit (text rows, pixel rows) are written when `rows` is not empty. Without
// mouse_pointer the text screen's pointer cell is drawn as the screen holds it.
struct Frame {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> argb;
};
void render(Frame& frame, DirtyRows rows = {}, bool mouse_pointer = true);
// Renders only the frame pixels [x, x + w) x [y, y + h) (whole cells in text mode) into a
// frame that already has the mode's size; any other frame is rendered whole.
void render_part(Frame& frame, int x, int y, int w, int h);

// The speaker's current tone in Hz, 0 when silent.
int speaker_hz();

}  // namespace dos
