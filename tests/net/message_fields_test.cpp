// Each field of a message altered alone, everything else as a sound message has it: the
// reader refuses it for that field, with that field's reason (so that no other fault of
// the bytes hides a missing check), and the field's last good value still reads.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "net/message.h"

namespace {

// Joins the parts into one packet, in the order given. The parts are int lists so that tests can
// write plain literals; the cast keeps just the low 8 bits, so every value must already be a
// single byte.
std::vector<std::uint8_t> bytes(std::initializer_list<std::vector<int>> parts) {
  std::vector<std::uint8_t> v;
  for (const auto& p : parts)
    for (int x : p) v.push_back(static_cast<std::uint8_t>(x));
  return v;
}

// A stream message, complete to 5, of one entry at query 1; each part as the writer puts it.
struct StreamParts {
  // The defaults make a message that reads well, so a case overrides one member and the rest stays
  // sound. Numbers are stored seven bits a byte, lowest first: 0x90, 0x03 is 0x10 + (3 << 7) =
  // 0x190.
  std::vector<int> complete{5}, host_ms{0}, count{1}, kind{0}, step{1}, t{0}, code{0x90, 0x03},
      x{0}, y{0}, value{0}, seq{0};
  std::vector<std::uint8_t> bytes() const {
    // The leading :: is needed because the member function hides the free one of the same name.
    // The order of the parts is the wire order, with type 5 in front.
    return ::bytes({{5}, complete, host_ms, count, kind, step, t, code, x, y, value, seq});
  }
};

// Keys of `n` presses of `action`, numbered 0.
std::vector<std::uint8_t> keys(int n, int action) {
  // The count goes out as one byte, so n has to stay small; the cases go no further than one past
  // net::max_actions.
  std::vector<int> presses(static_cast<std::size_t>(n), action);
  return bytes({{4, n}, presses, {0}});
}

// The fifth byte adds 0x10 << 28 = 2^32; zigzag halves an even number, giving 2^31, the first
// value past INT32_MAX.
const std::vector<int> two_to_the_32{0x80, 0x80, 0x80, 0x80, 0x10};  // zigzag: 2^31
// The groups add up to 2^32 - 2, which zigzag halves to INT32_MAX.
const std::vector<int> largest_int32{0xFE, 0xFF, 0xFF, 0xFF, 0x0F};  // zigzag: 2^31 - 1

TEST(MessageFields, EachFieldAlteredAloneIsRefusedForItsOwnReason) {
  // The unaltered messages must read first, or a refusal further down would say nothing about the
  // altered field.
  ASSERT_TRUE(net::read(StreamParts{}.bytes()).ok()) << net::read(StreamParts{}.bytes()).error;
  ASSERT_TRUE(net::read(keys(1, 0)).ok());
  struct Case {
    const char* field;
    std::vector<std::uint8_t> in;
    const char* why;  // nullptr: a sound message
  };
  // Each case starts from fresh parts, so no change carries over into the next.
  auto stream = [](auto change) {
    StreamParts p;
    change(p);
    return p.bytes();
  };
  // After type 6, nine bytes of 0xFF fill 63 bits and 0x01 sets the last one: 2^64 - 1.
  const std::vector<std::uint8_t> max_check{
      6, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0, 0, 0, 0, 0, 0, 0, 0};
  std::vector<std::uint8_t> over_check = max_check;
  // Index 10 is the tenth and last byte of the number; 0x02 there would be bit 64.
  over_check[10] = 0x02;
  const std::vector<Case> table = {
      {"entry kind, last known",
       stream([](StreamParts& p) { p.kind = {net::entry_kind_count - 1}; }), nullptr},
      {"entry kind, unknown", stream([](StreamParts& p) { p.kind = {net::entry_kind_count}; }),
       "a stream entry of an unknown kind"},
      {"x, largest", stream([](StreamParts& p) { p.x = largest_int32; }), nullptr},
      {"x, past 32 bits", stream([](StreamParts& p) { p.x = two_to_the_32; }),
       "a coordinate is out of range"},
      {"y, past 32 bits", stream([](StreamParts& p) { p.y = two_to_the_32; }),
       "a coordinate is out of range"},
      {"key code, 0xFFFF", stream([](StreamParts& p) {
         // 0x7F + (0x7F << 7) + (3 << 14) = 65535.
         p.code = {0xFF, 0xFF, 0x03};
       }),
       nullptr},
      {"key code, past 16 bits", stream([](StreamParts& p) {
         // 4 << 14 = 65536, one too many.
         p.code = {0x80, 0x80, 0x04};
       }),
       "a key code is out of range"},
      {"entry at query 0", stream([](StreamParts& p) { p.step = {0}; }),
       "a stream entry before the first query"},
      {"entry at the query under way", stream([](StreamParts& p) { p.step = {6}; }), nullptr},
      {"entry past the query under way", stream([](StreamParts& p) { p.step = {7}; }),
       "a stream entry after the query under way"},
      {"entries, too many", stream([](StreamParts& p) {
         // 1 + (8 << 7) = 1025 entries announced but one present: the expected reason requires the
         // count to be refused before the entries run out.
         p.count = {0x81, 0x08};
       }),
       "too many stream entries"},
      {"presses, as many as may be", keys(static_cast<int>(net::max_actions), 0), nullptr},
      {"presses, one too many", keys(static_cast<int>(net::max_actions) + 1, 0),
       "too many key presses in one message"},
      {"press, last known", keys(1, net::action_count - 1), nullptr},
      {"press, unknown", keys(1, net::action_count), "a key press of an unknown kind"},
      {"number, 64 bits", max_check, nullptr},
      {"number, past 64 bits", over_check, "a number is too large"},
      {"version, a space and a tilde", bytes({{1, 1, 0, 3, ' ', '1', '~'}}), nullptr},
      {"version, a control character", bytes({{1, 1, 0, 2, '1', 0x1F}}),
       "a text holds a character that is not printable"},
      {"version, DEL", bytes({{1, 1, 0, 2, '1', 0x7F}}),
       "a text holds a character that is not printable"},
      {"size, over the limit",
       [] {
         // The added zeros would also be bytes after the end, so only the exact reason shows that
         // the size was what refused it.
         auto b = keys(1, 0);
         b.resize(net::max_message_bytes + 1, 0);
         return b;
       }(),
       "the message is too long"},
  };
  for (const Case& c : table) {
    const net::ReadResult r = net::read(c.in);
    if (!c.why) {
      EXPECT_TRUE(r.ok()) << c.field << ": " << (r.error ? r.error : "");
    } else {
      EXPECT_FALSE(r.ok()) << c.field;
      // The reason is compared word for word, so rewording it in the reader means changing the
      // table. A null error becomes an empty text, since the check above does not stop the test.
      EXPECT_EQ(std::string(r.error ? r.error : ""), c.why) << c.field;
    }
  }
}

}  // namespace
