// The headless host: waits that move the virtual clock, polling loops that end, programs
// that starve for input ending in a clear failure, the quit path, the frames it counts,
// and the screens read back as cells, pixels and PNG files.
#include <png.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/png.h"
#include "platform/quit_signals.h"
#include "tests/platform/fixture.h"

namespace {

using Headless = platform_test::Machine;

// The loop body has no delay, so the empty peeks themselves must carry the virtual clock to 1000
// ms, or the key would never come due. The bound of 1010 keeps the overshoot small.
TEST_F(Headless, APollingLoopEndsWhenItsKeyComesAndTheClockMovesOnTheWay) {
  host.key_at(1000, 0x3920);
  int polls = 0;
  while (dos::bioskey(1) == 0) ++polls;
  EXPECT_EQ(dos::bioskey(0), 0x3920);
  EXPECT_GE(host.now_ms(), 1000);
  EXPECT_LT(host.now_ms(), 1010);
  EXPECT_GT(polls, 0);
}

TEST_F(Headless, AProgramThatWaitsForInputTheScriptLacksFailsInsteadOfHanging) {
  EXPECT_THROW(dos::bioskey(0), dos::HeadlessStarved);
  dos::boot(host);
  EXPECT_THROW(dos::getch(), dos::HeadlessStarved);
  dos::boot(host);
  // A peek returns at once even when no key waits, so no single call shows that the program is
  // stuck. Endless polling is cut off by a limit on virtual time instead, here 5000 ms.
  host.set_starve_after_ms(5000);
  EXPECT_THROW(
      {
        for (;;) dos::bioskey(1);
      },
      dos::HeadlessStarved);
  dos::boot(host);
  EXPECT_THROW(
      {
        for (;;) dos::mouse_int33({3, 0, 0, 0});
      },
      dos::HeadlessStarved);
}

TEST_F(Headless, ALoopThatNeverTakesItsWaitingKeyFailsInsteadOfHanging) {
  // The loops see the key and leave it; they never end on their own.
  const struct {
    const char* what;
    void (*poll)();
  } loops[] = {{"bioskey(1)", [] { dos::bioskey(1); }}, {"mouse status", [] {
                                                           dos::mouse_int33({3, 0, 0, 0});
                                                         }}};
  for (const auto& loop : loops) {
    SCOPED_TRACE(loop.what);
    // A fresh host for each loop starts with its own clock and an empty buffer, so the one key
    // queued below is the only input.
    dos::HeadlessHost spinning;
    dos::boot(spinning);
    spinning.set_starve_after_ms(5000);
    dos::input_code(0x1C0D);
    EXPECT_THROW(
        {
          for (;;) loop.poll();
        },
        dos::HeadlessStarved);
    EXPECT_GE(spinning.now_ms(), 5000) << "the clock moved on while the key waited";
    // The limit has already been used up, so it is raised before the next peek, which would
    // otherwise count against it as well.
    spinning.set_starve_after_ms(1'000'000);
    EXPECT_EQ(dos::bioskey(1), 0x1C0D) << "and the key is still there";
  }
  // The local hosts are gone by now, so the machine is attached to the fixture's host again.
  dos::boot(host);
}

TEST_F(Headless, TheWaitHookCanFeedInput) {
  int calls = 0;
  // The third run of the hook queues Esc and the loop then ends without a fourth, hence the count
  // of 3.
  host.on_wait([&] {
    if (++calls == 3) dos::input_code(0x011B);
  });
  while (dos::bioskey(1) == 0) {
  }
  EXPECT_EQ(calls, 3);
  // A blocking read runs the hook once as it starts waiting.
  host.on_wait([&] { dos::input_code(0x1C0D); });
  // The peeks left Esc in the buffer, so this read returns it; the Enter that the new hook queues
  // can only come second.
  EXPECT_EQ(dos::bioskey(0), 0x011B);
  EXPECT_EQ(dos::bioskey(0), 0x1C0D);
}

TEST_F(Headless, AKeyTypedDuringADelayWaitsInTheBuffer) {
  host.key_at(20, 0x1C0D);
  dos::delay(100);
  EXPECT_EQ(host.now_ms(), 100);  // the delay ran to its end
  EXPECT_EQ(dos::bioskey(1), 0x1C0D);
}

TEST_F(Headless, QuitEndsTheProgramWithStatusZeroAfterTheHook) {
  bool saved = false;
  // The program never returns on its own. Twenty-five delays of 10 ms reach the quit at exactly
  // 250 ms, which the clock check below relies on.
  host.quit_at(250);
  const int status = dos::run(host, [&] {
    dos::set_quit_hook([&] { saved = true; });
    for (;;) dos::delay(10);
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(saved);
  EXPECT_EQ(host.now_ms(), 250);
  // The other two endings: exit hands its own status to run, and a program that simply returns
  // gives -1, which keeps it apart from a quit's 0.
  EXPECT_EQ(dos::run(host, [] { dos::exit(1); }), 1);
  EXPECT_EQ(dos::run(host, [] {}), -1);
}

// A kill, a logout or Ctrl+C in the terminal is taken as the close button: the quit hook
// runs (the settings are saved there) and the status is the close button's.
TEST_F(Headless, QuitSignalsEndTheProgramAsAQuitRequestDoes) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    // This must exist before the signal is raised, since the default action of all three signals
    // would end the test process itself.
    const dos::QuitSignals caught;
    bool saved = false;
    // The same host serves all three signals, so the times are measured from where its clock
    // stands now.
    const std::int64_t from = host.now_ms();
    host.on_wait([&] {
      if (host.now_ms() == from + 100) std::raise(signal);
    });
    const int status = dos::run(host, [&] {
      dos::set_quit_hook([&] { saved = true; });
      for (;;) dos::delay(10);
    });
    // The hook refers to this pass's locals, so it is removed before they go out of scope.
    host.on_wait({});
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(saved);
    // The signal comes at 100 ms, and the program may take at most one more 10 ms delay to notice
    // it.
    EXPECT_LE(host.now_ms(), from + 110);
  }
}

TEST_F(Headless, FramesAreCountedAtDisplayRateWhileTheProgramDraws) {
  graphics();
  const int before = host.presents();
  for (int i = 0; i < 1000; ++i) {
    dos::putpixel(i % 640, 100, 15);
    dos::delay(1);
  }
  // A thousand delays of 1 ms make one virtual second, so the range of 58 to 62 brackets 60 frames
  // a second.
  const int frames = host.presents() - before;
  EXPECT_GE(frames, 58);
  EXPECT_LE(frames, 62);
}

TEST_F(Headless, ScreensReadBackAsCellsAndPixels) {
  dos::textcolor(14);
  dos::textbackground(1);
  dos::gotoxy(3, 2);
  dos::cprintf("hey");
  // The attribute holds the background in the high four bits and the text colour in the low four:
  // 1 and 14 give 0x1E. Cells count from 1 but the row string from 0, so column 3 is index 2
  // below.
  EXPECT_EQ(host.cell(3, 2), (dos::Cell{'h', 0x1E}));
  EXPECT_EQ(host.text_row(2).substr(2, 3), "hey");
  EXPECT_EQ(host.text_row(2).size(), 80u);
  EXPECT_EQ(host.cell(0, 1), dos::Cell{});
  EXPECT_EQ(host.text_row(26), "");
  graphics();
  dos::putpixel(7, 9, 12);
  EXPECT_EQ(host.pixel(7, 9), 12);
  EXPECT_EQ(host.pixel(-1, 9), 0);
  dos::init256();
  std::vector<std::uint8_t> picture(64000, 200);
  dos::nayta(picture);
  EXPECT_EQ(host.pixel(319, 199), 200);
  // The picture is 320 wide and 200 in every pixel, so a read that ran on into the next row would
  // give 200 here instead of 0.
  EXPECT_EQ(host.pixel(320, 0), 0);
}

// A PNG written by our encoder: its size and its pixels as 0xAARRGGBB.
struct Png {
  int width = 0, height = 0;
  std::vector<std::uint32_t> argb;
};

std::uint32_t be32(const std::string& s, std::size_t at) {
  // Each char goes through uint8_t first: where char is signed, a byte of 0x80 or more would
  // otherwise spread ones over the higher bits. The caller must make sure that four bytes exist
  // from this position.
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 2])) << 8 |
         static_cast<std::uint8_t>(s[at + 3]);
}

// Reads back what the encoder writes with libpng, which checks every chunk's CRC: the file
// must be 8-bit RGBA.
Png read_png(const std::string& path) {
  Png png;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    ADD_FAILURE() << path << ": " << image.message;
    return png;
  }
  // The stored format is checked before the next line replaces it with the requested one, as
  // libpng would convert other formats silently. PNG_IMAGE_SIZE also depends on the format set
  // here.
  EXPECT_EQ(image.format, static_cast<png_uint_32>(PNG_FORMAT_RGBA));
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    ADD_FAILURE() << path << ": " << image.message;
    return png;
  }
  png.width = static_cast<int>(image.width);
  png.height = static_cast<int>(image.height);
  // libpng delivers the bytes as R, G, B, A, while a frame keeps alpha on top: 255, 0, 0, 255
  // becomes 0xFFFF0000.
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    png.argb.push_back(static_cast<std::uint32_t>(rgba[i + 3]) << 24 |
                       static_cast<std::uint32_t>(rgba[i]) << 16 |
                       static_cast<std::uint32_t>(rgba[i + 1]) << 8 | rgba[i + 2]);
  }
  return png;
}

TEST_F(Headless, PngFilesShowTheScreenAsAWindowWould) {
  // The process id in the name keeps test processes running at the same time from overwriting each
  // other's file.
  const std::string file = (std::filesystem::temp_directory_path() /
                            ("vilppu-headless-" + std::to_string(::getpid()) + ".png"))
                               .string();
  struct Case {
    const char* what;
    void (*draw)();
    int width, height;
  };
  const Case cases[] = {
      {"text", [] { dos::cprintf("\xDB"); }, 640, 400},
      {"graphics",
       [] {
         int d = 0, m = 2;
         dos::initgraph(&d, &m, "");
         dos::putpixel(3, 4, 12);
       },
       640, 480},
      {"mode 13h",
       [] {
         dos::init256();
         std::vector<std::uint8_t> picture(64000, 33);
         dos::nayta(picture);
       },
       320, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Booting returns the machine to text mode, so no case inherits the video mode of the one
    // before.
    dos::boot(host);
    c.draw();
    ASSERT_TRUE(host.write_png(file));
    const Png png = read_png(file);
    dos::Frame frame;
    dos::render(frame);
    EXPECT_EQ(png.width, c.width);
    EXPECT_EQ(png.height, c.height);
    EXPECT_EQ(png.argb, frame.argb);
  }
  std::filesystem::remove(file);
  EXPECT_FALSE(host.write_png("/nonexistent-folder/x.png"));
}

TEST(Png, IndexedPicturesCarryTheirPalette) {
  const std::vector<std::uint8_t> pixels = {0, 1, 2, 1, 0, 5};
  const std::array<std::uint8_t, 3> pal[] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}};
  const auto bytes = dos::png::encode_indexed(3, 2, pixels, pal);
  ASSERT_FALSE(bytes.empty());
  const std::string s(bytes.begin(), bytes.end());
  EXPECT_NE(s.find("PLTE"), std::string::npos);
  // A PNG chunk stores its length in the four bytes before its type. Three palette entries of
  // three bytes give 9, although the last pixel's index, 5, lies beyond them.
  EXPECT_EQ(be32(s, s.find("PLTE") - 4), 9u);
  EXPECT_TRUE(dos::png::encode_indexed(3, 3, pixels, pal).empty());  // sizes do not match
  EXPECT_TRUE(dos::png::encode_argb(2, 2, std::vector<std::uint32_t>(3)).empty());
}

}  // namespace
