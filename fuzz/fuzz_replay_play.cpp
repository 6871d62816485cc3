// The replay player on any file the reader takes: it plays the program on the recorded
// stream within bounds made small for the fuzzer, ends whatever the stream holds, and says
// in one line why a run that did not come as recorded did not.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_folder.h"
#include "platform/headless/headless.h"
#include "replay/player.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An empty game folder: no data files, as the seeds were recorded.
  vilppu_fuzz::enter_work_folder();
  // The checksum made afresh, so that what the fuzzer changes reaches the entries and the
  // player instead of ending at the checksum.
  std::vector<std::uint8_t> bytes(data, data + size);
  if (bytes.size() >= 4) {
    const uLong crc =
        crc32(crc32(0L, Z_NULL, 0), bytes.data(), static_cast<uInt>(bytes.size() - 4));
    for (std::size_t i = 0; i < 4; ++i)
      bytes[bytes.size() - 4 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
  }
  std::string error;
  const std::optional<replay::File> f = replay::read(std::move(bytes), error);
  // What the reader refuses is the reader's fuzz target's; a run longer than a fuzzer's
  // moment (the checker plays a million queries in some tenths of a second) is left out.
  if (!f || f->end.at > 400'000 || f->inputs > 40'000) return 0;
  replay::Bounds bounds;
  bounds.setups = 64;
  bounds.game_ms = 10 * 60'000;
  dos::HeadlessHost host;
  host.set_starve_after_ms(24LL * 3600 * 1000);
  const replay::Outcome o = replay::play(*f, host, {}, bounds);
  VILPPU_FUZZ_CHECK(o.same == (o.difference.empty() && o.too_long.empty() && !o.stopped));
  VILPPU_FUZZ_CHECK(o.difference.find('\n') == std::string::npos);
  VILPPU_FUZZ_CHECK(o.too_long.find('\n') == std::string::npos);
  VILPPU_FUZZ_CHECK(o.rounds >= 0 && static_cast<std::uint64_t>(o.rounds) <= f->rounds);
  VILPPU_FUZZ_CHECK(o.vilppu + o.sulo <= o.rounds);
  return 0;
}
