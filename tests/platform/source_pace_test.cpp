// A run played from a stream keeps the pace it was recorded at: a wait that only input
// could end (a key wait, a poll) lasts until the entry's time, a delay only as long as it
// asks, and an entry already late comes at once.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/stream.h"

namespace {

// One key at the first query of the given kind, stamped with its recorded time.
class OneKey final : public dos::stream::Source {
 public:
  OneKey(dos::stream::Query query, std::int64_t t_ms) : query_(query), t_ms_(t_ms) {}
  std::optional<dos::stream::Entry> take(std::uint64_t at, dos::stream::Query query) override {
    if (given_ || query != query_) return std::nullopt;
    given_ = true;
    dos::stream::Entry e;
    e.kind = dos::stream::Kind::key;
    e.at = at;
    e.t_ms = t_ms_;
    e.code = 0x3920;
    return e;
  }

 private:
  dos::stream::Query query_;
  std::int64_t t_ms_;
  bool given_ = false;
};

TEST(SourcePace, AWaitForInputLastsUntilTheEntrysRecordedTime) {
  const struct {
    dos::stream::Query query;
    std::int64_t t_ms, before_ms, ends_ms;
  } cases[] = {
      {dos::stream::Query::key_wait, 3000, 0, 3000},    // the story's key, three seconds in
      {dos::stream::Query::key_wait, 3000, 500, 3000},  // some of the wait already passed
      {dos::stream::Query::key_wait, 200, 500, 500},    // an entry already due: at once
      {dos::stream::Query::poll, 1500, 0, 1500},        // a poll that found the key
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t_ms);
    dos::HeadlessHost host;
    dos::run(host, [&] {
      OneKey source(c.query, c.t_ms);
      dos::set_stream(&source, nullptr);
      const std::int64_t start = host.now_ms();
      if (c.before_ms) dos::delay(static_cast<int>(c.before_ms));
      if (c.query == dos::stream::Query::key_wait) {
        EXPECT_EQ(dos::getch(), 0x20);
      } else {
        EXPECT_EQ(dos::bioskey(1), 0x3920);
      }
      EXPECT_EQ(host.now_ms() - start, c.ends_ms);
      dos::set_stream(nullptr, nullptr);
    });
  }
}

}  // namespace
