// The messages: every form goes through the writer and the reader unchanged, and the reader
// refuses every byte string that is not exactly one of the known forms.
#include "net/message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using net::Message;

// Takes ints so that the tables can list plain literals; each is cut to its low 8 bits.
std::vector<std::uint8_t> bytes(std::initializer_list<int> b) {
  std::vector<std::uint8_t> v;
  for (int x : b) v.push_back(static_cast<std::uint8_t>(x));
  return v;
}

// A stream with varied entries: two share step 5, t falls from 17 to -4, one x is negative and the
// last value fills 64 bits. The steps never go down and the last, 69'999, lies below complete, as
// the reader refuses entries past the query under way.
net::Stream some_stream() {
  net::Stream s;
  s.complete = 70'000;
  s.host_ms = 123'456;
  s.entries = {{0, 5, 0, 0x4800, 0, 0, 0},
               {0, 5, 0, 0x011B, 0, 0, 0},
               {2, 900, 17, 0, -3, 640, 0},
               {5, 901, 17, 0, 0, 0, 1'700'000'123},
               {6, 69'999, -4, 2, 3, 1, 0xFFFF'FFFF'FFFF'FFFFull}};
  return s;
}

// Each message is written, read and written again. Equal messages show that nothing was lost;
// equal bytes show that the writer gives the same form for what was read.
TEST(Message, EveryFormComesBackAsItWasAndInOneFormOnly) {
  // Where a field has a limit, the table tends to go right up to it, beside an empty or small one:
  // a version text of full length, start data of full size, as many presses as may be. The bytes
  // of 0x0123'4567'89AB'CDEF all differ, so a swapped or dropped byte would show.
  const std::vector<Message> table = {
      net::Hello{1, "1.0"},
      net::Hello{65535, std::string(net::max_version_chars, 'x')},
      net::Welcome{true, {}},
      net::Welcome{false, std::vector<std::uint8_t>(net::max_start_bytes, 0xAB)},
      net::Refuse{net::RefuseReason::version, 1, "2.3"},
      net::Refuse{net::RefuseReason::busy, 1, ""},
      net::Keys{{}},
      net::Keys{{net::Action::up, net::Action::jump, net::Action::other, net::Action::leave}},
      net::Keys{std::vector<net::Action>(net::max_actions, net::Action::down)},
      net::Stream{},
      some_stream(),
      net::Check{0, 0},
      net::Check{~0ull, 0x0123'4567'89AB'CDEFull},
      net::Ping{7},
      net::Pong{0xFFFF'FFFFu},
      net::Bye{net::ByeReason::desync},
      net::Bye{net::ByeReason::behind},
  };
  for (const Message& m : table) {
    const auto b = net::write(m);
    const net::ReadResult r = net::read(b);
    ASSERT_TRUE(r.ok()) << r.error << " for type " << m.index();
    EXPECT_EQ(r.message, m) << "type " << m.index();
    EXPECT_EQ(net::write(r.message), b) << "type " << m.index();
    EXPECT_LE(b.size(), net::max_message_bytes);
  }
}

// Fills a stream to max_entries with long numbers, so that a raised entry limit or a wider field
// that no longer fits max_message_bytes fails here.
TEST(Message, AFullStreamMessageFitsTheLimit) {
  net::Stream s;
  // The largest value is both the longest to write and high enough that no step below comes after
  // the query under way.
  s.complete = ~0ull;
  for (std::size_t i = 0; i < net::max_entries; ++i)
    s.entries.push_back({7, (i + 1) << 40, -(1ll << 50), 0xFFFF, INT32_MIN, INT32_MAX, ~0ull});
  const auto b = net::write(s);
  EXPECT_LE(b.size(), net::max_message_bytes);
  EXPECT_TRUE(net::read(b).ok());
}

// Here any reason will do as long as there is one; the exact texts are held by the test of the
// single fields.
TEST(Message, TheReaderRefusesEverythingElse) {
  const auto hello = net::write(net::Hello{1, "1.0"});
  auto trailing = hello;
  trailing.push_back(0);
  auto cut = some_stream();
  auto stream = net::write(cut);
  // Only the last byte goes, so the reader gets through nearly all of a sound stream before it
  // finds the end missing.
  stream.pop_back();
  struct Case {
    const char* what;
    std::vector<std::uint8_t> in;
  };
  const std::vector<Case> table = {
      {"empty", {}},
      {"unknown type", bytes({0})},
      {"unknown type", bytes({200, 1, 2})},
      {"hello cut short", std::vector<std::uint8_t>(hello.begin(), hello.end() - 1)},
      {"bytes after the end", trailing},
      {"version too long",
       [] {
         // The length says 33 and 33 letters do follow, so the text is too long without also being
         // cut short.
         auto b = bytes({1, 1, 0, 33});
         b.resize(b.size() + 33, 'a');
         return b;
       }()},
      {"version with a control character", bytes({1, 1, 0, 2, '1', 7})},
      {"version with a byte above 126", bytes({1, 1, 0, 1, 0xC3})},
      {"welcome flag not 0 or 1", bytes({2, 2, 0})},
      {"welcome data longer than the message", bytes({2, 1, 5, 1, 2})},
      {"welcome data over the limit",
       [] {
         // The three groups give 1 + 0 + (1 << 14). As many bytes follow, so the block is over the
         // limit but not cut short.
         auto b = bytes({2, 1, 0x81, 0x80, 0x01});  // 16385
         b.resize(b.size() + 16385, 0);
         return b;
       }()},
      {"refusal for an unknown reason", bytes({3, 3, 1, 0, 0})},
      {"too many key presses",
       [] {
         // All 33 presses are present and of a known kind (0), which leaves their number as the
         // fault.
         auto b = bytes({4, 33});
         b.resize(b.size() + 33, 0);
         return b;
       }()},
      {"unknown key press", bytes({4, 2, 0, 7})},
      {"key presses cut short", bytes({4, 3, 0, 1})},
      {"stream cut short", stream},
      {"stream entry of an unknown kind", bytes({5, 5, 0, 1, 8, 1, 0, 0, 0, 0, 0})},
      {"stream entry at query 0", bytes({5, 5, 0, 1, 0, 0, 0, 0, 0, 0, 0})},
      {"stream entry after the query under way", bytes({5, 5, 0, 1, 0, 7, 0, 0, 0, 0, 0})},
      {"stream with too many entries", bytes({5, 5, 0, 0x81, 0x08})},
      {"key code above 16 bits", bytes({5, 5, 0, 1, 0, 1, 0, 0x80, 0x80, 0x04, 0, 0, 0})},
      {"coordinate above 32 bits",
       bytes({5, 5, 0, 1, 0, 1, 0, 0, 0x80, 0x80, 0x80, 0x80, 0x10, 0, 0})},
      {"number not in its shortest form", bytes({6, 0x80, 0x00, 0, 0, 0, 0, 0, 0, 0, 0})},
      {"number over 64 bits", bytes({6, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02,
                                     0, 0, 0, 0, 0, 0, 0, 0})},
      {"number that never ends", std::vector<std::uint8_t>(12, 0xFF)},
      {"ping cut short", bytes({7, 1, 2, 3})},
      {"farewell for an unknown reason", bytes({9, 5})},
      {"over the size limit", std::vector<std::uint8_t>(net::max_message_bytes + 1, 4)},
  };
  for (const Case& c : table) {
    const net::ReadResult r = net::read(c.in);
    EXPECT_FALSE(r.ok()) << c.what;
    // The error is read only after a refusal, because making a string from a null pointer is
    // undefined.
    if (!r.ok()) {
      EXPECT_NE(std::string(r.error), "") << c.what;
    }
  }
}

TEST(Message, ABlockLongerThanWhatIsLeftOfThePacketIsRefusedWithoutReadingPastIt) {
  // The packet is the front of a larger buffer whose bytes after it would make the block
  // whole: a reader that looked past the packet's end would take them.
  const std::vector<std::uint8_t> buffer{2, 1, 5, 10, 20, 30, 40, 50};
  // The first three bytes are type, flag and length 5, so every cut keeps the length whole and
  // leaves 0 to 4 of the block's 5 bytes. The span views the same buffer, with the missing bytes
  // right behind its end.
  for (std::size_t cut = 3; cut < buffer.size(); ++cut) {
    const net::ReadResult r = net::read(std::span(buffer).first(cut));
    ASSERT_FALSE(r.ok()) << cut;
    EXPECT_STREQ(r.error, "the message ends too early") << cut;
  }
  // Lengths up to the largest a number can say.
  for (const std::uint64_t n : {std::uint64_t{6}, std::uint64_t{16'384}, ~std::uint64_t{0} >> 1}) {
    std::vector<std::uint8_t> b{2, 1};
    // Writes n seven bits at a time, lowest first, with the high bit set on each byte that has
    // another after it.
    for (std::uint64_t v = n; v >= 0x80; v >>= 7) b.push_back(static_cast<std::uint8_t>(v | 0x80));
    // b.size() - 2 is how many groups the loop wrote, so the shift leaves the top one. For 16'384
    // the loop writes 0x80, 0x80 and this adds 16'384 >> 14 = 1; for 6 the loop writes nothing and
    // this adds 6.
    b.push_back(static_cast<std::uint8_t>(n >> (7 * (b.size() - 2))));
    // Five bytes follow whatever the length says, so even the smallest, 6, is one more than there
    // is.
    b.insert(b.end(), {1, 2, 3, 4, 5});
    const net::ReadResult r = net::read(b);
    EXPECT_FALSE(r.ok()) << n;
  }
  // The uncut buffer reads, so the refusals in the first loop came from the cuts alone.
  EXPECT_TRUE(net::read(buffer).ok());
}

// Asks about each of the nine forms in the round-trip table. Welcome, Refuse and Stream are
// refused to a guest; a new form needs its own line here.
TEST(Message, AGuestMaySendOnlyItsOwnFewKinds) {
  EXPECT_TRUE(net::guest_may_send(net::Hello{}));
  EXPECT_TRUE(net::guest_may_send(net::Keys{}));
  EXPECT_TRUE(net::guest_may_send(net::Check{}));
  EXPECT_TRUE(net::guest_may_send(net::Ping{}));
  EXPECT_TRUE(net::guest_may_send(net::Pong{}));
  EXPECT_TRUE(net::guest_may_send(net::Bye{}));
  EXPECT_FALSE(net::guest_may_send(net::Welcome{}));
  EXPECT_FALSE(net::guest_may_send(net::Refuse{}));
  EXPECT_FALSE(net::guest_may_send(net::Stream{}));
}

}  // namespace
