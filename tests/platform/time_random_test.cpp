// The clock, the speaker and the random numbers: delay and sleep on the virtual clock,
// time() and randomize(), the generator's fixed sequence and random(n)'s ranges.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "tests/platform/fixture.h"

namespace {

using Timing = platform_test::Machine;
using Random = platform_test::Machine;

// The clock is virtual, so totals are compared exactly: zero and negative delays add nothing, and
// a thousand 1 ms delays lose nothing to rounding.
TEST_F(Timing, DelayAndSleepAdvanceTheClockExactly) {
  dos::delay(50);
  EXPECT_EQ(host.now_ms(), 50);
  dos::delay(0);
  EXPECT_EQ(host.now_ms(), 50);
  dos::delay(-7);
  EXPECT_EQ(host.now_ms(), 50);
  dos::sleep(2);
  EXPECT_EQ(host.now_ms(), 2050);
  for (int i = 0; i < 1000; ++i) dos::delay(1);
  EXPECT_EQ(host.now_ms(), 3050);
}

TEST_F(Timing, TimeFollowsTheClockFromAFixedStart) {
  // The start is given in seconds, and boot puts this host in place of the fixture's. time()
  // counts whole seconds, so 999 ms change nothing and one more brings 1'000'001.
  dos::HeadlessHost h(1'000'000);
  dos::boot(h);
  EXPECT_EQ(dos::time(), 1'000'000);
  dos::delay(999);
  EXPECT_EQ(dos::time(), 1'000'000);
  dos::delay(1);
  std::int64_t t = 0;
  EXPECT_EQ(dos::time(&t), 1'000'001);
  EXPECT_EQ(t, 1'000'001);
}

TEST_F(Timing, TheSpeakerToneIsLoggedWithItsTimes) {
  dos::sound(8000);
  dos::delay(50);
  dos::nosound();
  dos::delay(100);
  dos::sound(1000);
  dos::delay(50);
  dos::nosound();
  EXPECT_EQ(dos::speaker_hz(), 0);
  // Silence is logged too, as 0 Hz, so two beeps make four entries. Their times are the running
  // sum of the delays.
  const auto& t = host.tones();
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0].t_ms, 0);
  EXPECT_EQ(t[0].hz, 8000);
  EXPECT_EQ(t[1].t_ms, 50);
  EXPECT_EQ(t[1].hz, 0);
  EXPECT_EQ(t[2].t_ms, 150);
  EXPECT_EQ(t[2].hz, 1000);
  EXPECT_EQ(t[3].t_ms, 200);
  EXPECT_EQ(t[3].hz, 0);
}

TEST_F(Random, TheGeneratorGivesTheSameFifteenBitSequenceEverywhere) {
  // A fresh machine starts as if seeded with 1.
  const std::vector<int> from_1 = {16838, 5758,  10113, 17515, 31051,
                                   5627,  23010, 7419,  16212, 4086};
  std::vector<int> got;
  for (std::size_t i = 0; i < from_1.size(); ++i) got.push_back(dos::rand());
  EXPECT_EQ(got, from_1);
  dos::srand(1);
  got.clear();
  for (std::size_t i = 0; i < from_1.size(); ++i) got.push_back(dos::rand());
  EXPECT_EQ(got, from_1);

  struct Case {
    unsigned seed;
    std::vector<int> first;
  };
  const Case cases[] = {
      {0, {0, 21468, 9988, 22117, 3498}},
      {12345, {21468, 9988, 22117, 3498, 16927}},  // the state that seed 0 leaves
      {65535, {3238, 11170, 25403, 26479, 27206}},
  };
  for (const Case& c : cases) {
    dos::srand(c.seed);
    got.clear();
    for (std::size_t i = 0; i < c.first.size(); ++i) got.push_back(dos::rand());
    EXPECT_EQ(got, c.first) << "seed " << c.seed;
  }
  // Every value is 15 bits.
  dos::srand(77);
  // Both limits start at the opposite end, so they pass only if the draws really reach 0 and
  // 32767; the fixed seed makes that repeatable.
  int lo = 32767, hi = 0;
  for (int i = 0; i < 100000; ++i) {
    const int r = dos::rand();
    lo = std::min(lo, r);
    hi = std::max(hi, r);
  }
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 32767);
}

TEST_F(Random, RandomNIsRandTimesNOver32768AndStaysInRange) {
  const int ns[] = {1, 2, 3, 7, 10, 100, 460, 640, 1000, 32767, 32768, 65536};
  for (int n : ns) {
    SCOPED_TRACE(n);
    dos::srand(4242);
    // The raw draws are kept and the seed set again, so r[i] is the draw behind the i-th
    // random(n), provided random takes exactly one rand() per call. A draw of 16838 with n = 10
    // gives 168380 / 32768 = 5.
    std::vector<int> r;
    for (int i = 0; i < 2000; ++i) r.push_back(dos::rand());
    dos::srand(4242);
    int lo = n, hi = -1;
    for (int i = 0; i < 2000; ++i) {
      const int v = dos::random(n);
      ASSERT_EQ(v, static_cast<int>(static_cast<std::int64_t>(r[static_cast<std::size_t>(i)]) * n /
                                    32768));
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    EXPECT_GE(lo, 0);
    EXPECT_LE(hi, n - 1);
    if (n <= 10) {
      EXPECT_EQ(lo, 0);
      EXPECT_EQ(hi, n - 1);
    }
  }
  // The product wraps in 32 bits, as on the PC: 32767 * 100000 leaves 32 bits.
  dos::srand(0);
  const int first = dos::rand();  // 0
  EXPECT_EQ(first, 0);
  dos::srand(1);
  const int r = dos::rand();  // 16838
  dos::srand(1);
  // Multiplying as unsigned keeps the overflow defined. 16838 * 200000 = 3367600000 becomes
  // -927367296 as a signed 32-bit number, and dividing toward zero gives -28301, so an n this
  // large can yield a negative result.
  const auto wrapped = static_cast<std::int32_t>(static_cast<std::uint32_t>(r) * 200000u);
  EXPECT_EQ(dos::random(200000), wrapped / 32768);
}

TEST_F(Random, RandomizeSeedsWithTheLowSixteenBitsOfTheClock) {
  const std::int64_t starts[] = {0, 65535, 65536, 1'700'000'000, 1'700'012'345};
  for (std::int64_t start : starts) {
    dos::HeadlessHost h(start);
    dos::boot(h);
    // The expected draws are taken first, from the masked start; no delay comes between, so
    // randomize() still sees that time. A start of 65536 masks to 0 and must give the same draws
    // as 0.
    dos::srand(static_cast<unsigned>(start & 0xFFFF));
    const int a = dos::rand(), b = dos::rand();
    dos::randomize();
    EXPECT_EQ(dos::rand(), a) << start;
    EXPECT_EQ(dos::rand(), b) << start;
  }
}

}  // namespace
