// platform: the emulated PC that the game runs on.
//
// Owns: the 80x25 text console, the 640x480x16 graphics surface, VGA mode 13h with
// its DAC palette, the BIOS keyboard buffer, the mouse driver, the PC speaker, the
// clock, the random-number generator, DOS text files and program exit.
// May include: the C++ standard library only. Nothing of the game, nothing of SDL.
//
// Every service is a free function in namespace `dos`, called the way a DOS program
// calls its runtime library. They act on the current machine (see machine.h), which a
// host (the SDL window or the headless test host) drives through host.h.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace dos {

// ---------------------------------------------------------------------------
// Program end. `exit` throws; `main` (or a test) catches it and returns the status.
struct ProgramExit {
  int status;
};
[[noreturn]] void exit(int status);

// ---------------------------------------------------------------------------
// Text console, 80x25, columns and rows count from 1 inside the current window.
void clrscr();
void gotoxy(int x, int y);
int wherex();
int wherey();
void textcolor(int c);
void textbackground(int c);  // only the low three bits count: no blinking
void window(int left, int top, int right, int bottom);
void _setcursortype(int t);  // 0 hidden, 1 solid, 2 normal underline
void putch(int c);
// Supports %c %d %s (and %u %x, flags, width and precision for completeness).
// "\n" moves down one row keeping the column, "\r" goes to the window's first column.
int cprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes at the cursor like cprintf, but "\n" also returns to the first column, and
// the text is copied to the process's standard output.
int printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---------------------------------------------------------------------------
// Graphics surface, 640x480 in 16 colours.
int initgraph(int* graphdriver, int* graphmode, const char* pathtodriver);
void closegraph();
void cleardevice();
void setcolor(int c);
int getcolor();
void setfillstyle(int pattern, int c);
void bar(int left, int top, int right, int bottom);
void line(int x1, int y1, int x2, int y2);
void circle(int x, int y, int radius);
void fillellipse(int x, int y, int xradius, int yradius);
void floodfill(int x, int y, int border);
inline int getpixel(int x, int y);  // 0 off the surface (defined at the end of this file)
inline void putpixel(int x, int y, int c);
void settextjustify(int horiz, int vert);
void outtextxy(int x, int y, const char* text);

// ---------------------------------------------------------------------------
// VGA mode 13h, 320x200 in 256 colours, and the text mode switch.
void init256();      // mode 13h, screen cleared, BIOS default palette
void tekstimoodi();  // mode 3, 80x25 colour text, screen cleared, standard colours
// Copies the first 64,000 bytes of a picture to video memory. A buffer shorter than
// that (or an empty span) shows nothing.
void nayta(std::span<const std::uint8_t> apukuva);
// Loads DAC entries start .. start + number - 1 from pal[entry]; a request with
// start < 0, start > 256 or start + number > 256 writes nothing.
void loadpalette(const std::uint8_t (*pal)[3], std::int16_t start, std::int16_t number);

// ---------------------------------------------------------------------------
// BIOS keyboard: 16-bit codes, scan code high byte, character low byte.
int bioskey(int cmd);  // 0: wait and remove, 1: peek (0 when empty), 2: shift flags
int getch();           // wait, remove the whole key, return its character byte (0 if extended)
int kbhit();

// ---------------------------------------------------------------------------
// Mouse driver (interrupt 33h), text-mode coordinates 0-639 x 0-199.
struct MouseRegs {
  int ax = 0, bx = 0, cx = 0, dx = 0;
};
// Calls driver function regs.ax (0 reset, 1 show, 2 hide, 3 read, 4 set position)
// and returns the registers as the driver leaves them. Function 3 reports a button as down
// while it is held and also once after a press that was released before the query.
MouseRegs mouse_int33(MouseRegs regs);

// ---------------------------------------------------------------------------
// Speaker and time.
void sound(int hz);
void nosound();
void delay(int ms);
void sleep(int seconds);
std::int64_t time(std::int64_t* t = nullptr);  // wall clock, whole seconds

// ---------------------------------------------------------------------------
// Random numbers: one portable 15-bit generator, the same sequence everywhere.
int rand();  // 0 .. 32767
void srand(unsigned seed);
int random(int n);  // rand() * n / 32768 in 32-bit arithmetic
void randomize();   // srand(low 16 bits of time())

// ---------------------------------------------------------------------------
// Not a DOS service: a round end marked in the input stream, so that a recorded run can be
// checked when it is played again. `result` is a stream::Result, the scores those after
// the round, `state_hash` the program's own state that a player could see; the screen
// and the palette are added to it here.
void checkpoint(int result, int vilppu, int sulo, std::uint64_t state_hash);
// Set by the program: its own state for the check at the run's end (see checkpoint).
void set_state_hash(std::function<std::uint64_t()> hash);

// ---------------------------------------------------------------------------
// DOS text files. Reading: every CR (0x0D) is dropped and a Ctrl-Z (0x1A) reads as end
// of file without being consumed (seek past it to go on). Writing: LF becomes CR LF,
// and the file replaces the old one only when it is closed whole.
constexpr int eof = -1;

class TextFile {
 public:
  virtual ~TextFile() = default;
  virtual int getc() = 0;  // byte 0-255 or eof
  virtual int ungetc(int c) = 0;
  // fscanf "%d" / "%u": 1 stored, 0 no number here, eof at end of file. Numbers too long
  // for 16 bits keep their low 16 bits.
  virtual int scan_int(std::int16_t& value) = 0;
  virtual int scan_uint(std::uint16_t& value) = 0;
  virtual std::int32_t tell() = 0;            // raw byte offset in the file
  virtual int seek(std::int32_t offset) = 0;  // SEEK_SET; 0 on success
  virtual int putc(int c) = 0;
  int printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  virtual int vprintf(const char* format, std::va_list args) = 0;
  // Flushes and closes. For a written file: true only when the new file is whole
  // on disk and has replaced the old one (or has been written over it in place).
  virtual bool close() = 0;
};

// mode "r" or "w" (a "t" or "b" is accepted and ignored: these are always text files).
// The name is found as DOS finds it, whatever the case of its letters; a file found
// under another case is written under that name. Returns null when the file cannot be
// opened (or, for "w", may not be written or cannot be created). A "w" file follows a
// symbolic link to the file it points to; where no new file can be made beside the old
// one, the old one is rewritten in its place when closed.
std::unique_ptr<TextFile> fopen(const std::string& path, const char* mode);

// ---------------------------------------------------------------------------
// The graphics surface is the game's collision map and sits on its hottest path, so
// getpixel and putpixel are plain memory access, inline.
namespace detail {
struct Surface {
  static constexpr int width = 640;
  static constexpr int height = 480;
  std::uint8_t pixels[width * height] = {};
  int dirty_first = height;  // rows [dirty_first, dirty_last) changed since last taken
  int dirty_last = 0;
  void touch_row(int y) {
    if (y < dirty_first) dirty_first = y;
    if (y >= dirty_last) dirty_last = y + 1;
  }
};
extern Surface surface;
}  // namespace detail

inline int getpixel(int x, int y) {
  if (static_cast<unsigned>(x) >= 640u || static_cast<unsigned>(y) >= 480u) return 0;
  return detail::surface.pixels[y * 640 + x];
}

inline void putpixel(int x, int y, int c) {
  if (static_cast<unsigned>(x) >= 640u || static_cast<unsigned>(y) >= 480u) return;
  detail::surface.pixels[y * 640 + x] = static_cast<std::uint8_t>(c & 0x0F);
  detail::surface.touch_row(y);
}

}  // namespace dos
