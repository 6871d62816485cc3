// The input stream at the machine's boundary: what becomes an entry and where it is
// placed, and a source answering the program instead of the host.
#include "platform/stream.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace dos {
namespace {

using stream::Entry;
using stream::Kind;

struct Collect : stream::Sink {
  std::vector<Entry> entries;
  void put(const Entry& e) override { entries.push_back(e); }
};

// Queries that find nothing new cost nothing; the clock costs an entry each time its
// seconds change, whether the program reads it or not (so that a recorded run's time
// passes only through entries), and reading it costs nothing more; input is placed at the
// query that was under way when it came.
TEST(InputStream, OnlyAnswersThatChangeBecomeEntries) {
  HeadlessHost host(1'000);
  Collect sink;
  std::vector<std::uint64_t> after;  // the position after each step below
  std::int64_t first = 0, last = 0;
  run(host, [&] {
    set_stream(nullptr, &sink);
    for (int i = 0; i < 1000; ++i) kbhit();  // 1000 empty polls, some 4 s of them
    first = time();
    for (int i = 0; i < 999; ++i) time();  // the same second 999 times more
    after.push_back(stream_position());
    host.key_after(5, 0x1E61);
    delay(10);  // the key comes during this delay
    after.push_back(stream_position());
    mouse_int33(MouseRegs{0});
    host.mouse_at(host.now_ms() + 1, 10, 20, 1);
    delay(5);
    mouse_int33(MouseRegs{3});
    randomize();
    delay(2000);
    last = time();  // two seconds later
  });
  EXPECT_EQ(first, 1003);
  EXPECT_EQ(last, first + 2);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0], 2000u);
  std::vector<Entry> input, clock;
  for (const Entry& e : sink.entries) (e.kind == Kind::clock ? clock : input).push_back(e);
  ASSERT_EQ(input.size(), 3u);
  EXPECT_EQ(input[0].kind, Kind::key);
  EXPECT_EQ(input[0].code, 0x1E61);
  EXPECT_EQ(input[0].at, after[1]);  // placed at the delay, not where it is read
  EXPECT_EQ(input[1].kind, Kind::mouse_move);
  EXPECT_EQ(input[2].kind, Kind::mouse_buttons);
  EXPECT_EQ(input[2].code, 1);
  // A clock entry at the first query and at each query that saw a new second: the two
  // second delay is one query, and 1004 is never seen.
  std::vector<std::uint64_t> seconds;
  for (const Entry& e : clock) seconds.push_back(e.value);
  EXPECT_EQ(seconds, (std::vector<std::uint64_t>{1000, 1001, 1002, 1003, 1005}));
  ASSERT_FALSE(clock.empty());
  EXPECT_EQ(clock[0].at, 1u);
}

// A source replaces the host: its entries reach the program at their queries, the host's
// input is offered to it and reaches nothing, and the clock is the source's.
TEST(InputStream, ASourceAnswersInsteadOfTheHost) {
  struct Script : stream::Source {
    std::deque<Entry> entries;
    std::vector<Entry> offered;
    std::optional<Entry> take(std::uint64_t at, stream::Query) override {
      if (entries.empty()) throw stream::Ended("over");
      if (entries.front().at != at) return std::nullopt;
      Entry e = entries.front();
      entries.pop_front();
      return e;
    }
    void offer(const Entry& e) override { offered.push_back(e); }
  } source;
  auto at = [](Kind kind, std::uint64_t position, std::uint16_t code = 0, std::uint64_t value = 0) {
    Entry e;
    e.kind = kind;
    e.at = position;
    e.code = code;
    e.value = value;
    return e;
  };
  source.entries = {at(Kind::clock, 1, 0, 4242), at(Kind::key, 3, 0x011B), at(Kind::key, 4, 0x3920),
                    at(Kind::end, 99)};
  HeadlessHost host;
  host.key_at(0, 0x1C0D);  // the host's Enter never reaches the program
  std::vector<int> seen;
  std::int64_t clock = 0;
  Collect sink;
  const int status = run(host, [&] {
    set_stream(&source, &sink);
    clock = time();                        // query 1
    seen.push_back(kbhit());               // query 2: nothing yet
    seen.push_back(kbhit());               // query 3: Esc arrives
    seen.push_back(getch());               // no query: Esc is in the buffer
    seen.push_back(getch());               // query 4: Space
    EXPECT_THROW(getch(), stream::Ended);  // query 5: the source is over
  });
  EXPECT_EQ(status, -1);
  EXPECT_EQ(clock, 4242);
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 0x1B, 0x20}));
  ASSERT_EQ(source.offered.size(), 1u);
  EXPECT_EQ(source.offered[0].code, 0x1C0D);
  EXPECT_TRUE(sink.entries.empty());
}

// A check carries the program's own time and what the screen showed once a second of it
// since the stream began: the text screen but its bottom row, every pixel of the field
// and of mode 13h, and the palette. A change that is gone again by the check is seen.
TEST(InputStream, AChecksScreensBetweenAreEveryVisibleChange) {
  // The check after a second of delays in which `change` was on the screen for its sample
  // and taken away again before the check.
  auto seen_with = [](const std::function<void()>& change) {
    HeadlessHost host;
    Collect sink;
    Entry check;
    run(host, [&] {
      set_stream(nullptr, &sink);
      delay(400);
      change();
      delay(700);  // the sample, at the second passed, sees the change
      tekstimoodi();
      clrscr();
      delay(10);
      checkpoint(stream::double_crash, 0, 0, 0);
      check = sink.entries.back();
    });
    EXPECT_EQ(check.game_ms, 1110);
    return check.seen;
  };
  const std::uint64_t plain = seen_with([] {});
  EXPECT_EQ(seen_with([] {}), plain);
  EXPECT_NE(plain, 0u);
  // Row 24's last cell is seen; row 25 is where a network host shows its notice.
  EXPECT_NE(seen_with([] {
              gotoxy(80, 24);
              cprintf("x");
            }),
            plain);
  EXPECT_EQ(seen_with([] {
              gotoxy(1, 25);
              cprintf("x");
            }),
            plain);
  auto graphics = [](const std::function<void()>& draw) {
    return [draw] {
      int driver = 9, mode = 2;
      initgraph(&driver, &mode, "");
      draw();
    };
  };
  const std::uint64_t field = seen_with(graphics([] {}));
  EXPECT_NE(field, plain);
  EXPECT_NE(seen_with(graphics([] { putpixel(639, 479, 1); })), field);
  EXPECT_NE(seen_with(graphics([] { putpixel(0, 0, 15); })), field);
  const std::uint64_t mode13 = seen_with([] { init256(); });
  EXPECT_NE(mode13, plain);
  EXPECT_NE(mode13, field);
  EXPECT_NE(seen_with([] {
              init256();
              std::vector<std::uint8_t> picture(64000, 0);
              picture.back() = 7;
              nayta(picture);
            }),
            mode13);
  EXPECT_NE(seen_with([] {
              init256();
              std::uint8_t pal[256][3] = {};
              pal[255][0] = 63;  // entry 255 from black to red
              loadpalette(pal, 255, 1);
            }),
            mode13);
}

}  // namespace
}  // namespace dos
