// The network message reader on any bytes: it must not read out of bounds; what it accepts
// must be the one form the writer gives for that message; and a host that receives the
// bytes from its guest either keeps the session open on a message a guest may send or ends
// it, never anything in between.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/fuzz_folder.h"
#include "net/message.h"
#include "net/session.h"
#include "net/sim_link.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> in(data, size);
  const net::ReadResult r = net::read(in);
  if (r.ok()) {
    const auto again = net::write(r.message);
    VILPPU_FUZZ_CHECK(again.size() == size);
    VILPPU_FUZZ_CHECK(std::equal(again.begin(), again.end(), data));
  }

  std::int64_t now = 0;
  net::SimNet wire({}, [&] { return now; });
  net::Session host(net::Role::host, wire.end(0), "1.0", [&] { return now; });
  wire.end(1).send(net::write(net::Hello{net::protocol_version, "1.0"}));
  host.service();
  VILPPU_FUZZ_CHECK(host.state() == net::Session::State::open);
  wire.end(1).send(in);
  host.service();
  const bool allowed = r.ok() && net::guest_may_send(r.message) &&
                       !std::holds_alternative<net::Hello>(r.message) &&
                       !(std::holds_alternative<net::Bye>(r.message));
  VILPPU_FUZZ_CHECK((host.state() == net::Session::State::open) == allowed);
  if (allowed && std::holds_alternative<net::Keys>(r.message)) {
    const auto got = host.take();
    VILPPU_FUZZ_CHECK(got && *got == r.message);
  }
  return 0;
}
