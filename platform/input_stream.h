// platform: the input stream's side inside the machine (the stream itself: stream.h).
//
// Everything from outside reaches the devices here. The host hands in input (`input_*`,
// machine.h); each piece becomes an entry, and the entry is applied to its device: a key
// to the keyboard's buffer, a move or a button to the mouse driver, a reading of the
// clock to the timer, a quit to the machine. A recording sits on this one boundary (the
// sink gets every entry as it is applied), and so does a replay or a network match (a
// source gives the entries in place of the host, at the queries they belong to).
#pragma once

#include <cstdint>
#include <functional>

#include "platform/machine.h"
#include "platform/stream.h"

namespace dos::detail {

struct StreamPort {
  stream::Source* source = nullptr;
  stream::Sink* sink = nullptr;
  // Queries counted since the stream was attached, and whether one is under way.
  std::uint64_t query = 0;
  bool in_query = false;
  std::int64_t start_ns = 0;  // host time of the attaching, for the pace
  std::int64_t last_entry_ms = 0;
  std::uint64_t last_entry_at = 0;
  bool live_quit = false;                     // the host asked to quit while a source answers
  std::function<std::uint64_t()> state_hash;  // the program's own part of a check
  // The program's own time (its delays), the screens sampled once a second of it, the
  // field's set-ups (each clearing of the graphics surface) and its flood fills (a round
  // block each), since the attaching.
  std::int64_t game_ms = 0;
  std::int64_t next_sample_ms = 0;
  std::uint64_t seen = 0;
  std::uint64_t setups = 0;
  std::uint64_t fills = 0;
};

// One query of the program to the outside, for the stream's count.
struct QueryScope {
  QueryScope();
  ~QueryScope();
  QueryScope(const QueryScope&) = delete;
  QueryScope& operator=(const QueryScope&) = delete;
};
// With a source attached: applies the entries it places at the current query.
void feed(stream::Query query);
// An entry of the host's live input, for the sink.
void record(stream::Entry e);
// Applies one input entry as the host's input would have been.
void apply(const stream::Entry& e);
// The program asked for a delay of `ms`: its own time passes, and the screen is sampled
// for the next check when another second of it has begun.
void stream_delay(std::int64_t ms);
// Pace time of the stream in ms.
std::int64_t stream_ms();
// The shift state as a modifiers entry holds it.
std::uint16_t modifier_bits(Modifiers mods);

}  // namespace dos::detail
