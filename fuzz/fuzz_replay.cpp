// The replay file's reader on any bytes: it must not read out of bounds or hang, and a
// file it reads must come back the same through the writer and the reader again.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "fuzz/fuzz_folder.h"
#include "replay/format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string error;
  const std::optional<replay::Recording> r = replay::decode(std::span(data, size), error);
  if (!r) {
    VILPPU_FUZZ_CHECK(!error.empty() && error.find('\n') == std::string::npos);
    return 0;
  }
  VILPPU_FUZZ_CHECK(!r->entries.empty() && r->entries.back().kind == dos::stream::Kind::end);
  const std::vector<std::uint8_t> again = replay::encode(*r);
  const std::optional<replay::Recording> back = replay::decode(again, error);
  VILPPU_FUZZ_CHECK(back && *back == *r);
  return 0;
}
