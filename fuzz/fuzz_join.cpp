// The join code's greeting and the signed link on any bytes. The first byte picks the side
// the bytes reach; the rest is frames, each a length byte and that many bytes.
//   0: a host with a code hears them as a stranger's greeting: it must never let the
//      stranger in, it answers only with its known frames, and after a refusal nothing.
//   1: a guest with a code hears them as a host's: it must never take a host that did not
//      prove the code, never ends on a frame the host did not prove, and sends only its
//      known frames.
//   2: a match already secured hears them among its guest's messages: none reaches the
//      session, and the guest's own message after them still does.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/fuzz_folder.h"
#include "net/join_code.h"
#include "net/secure_link.h"
#include "net/sim_link.h"

namespace {

std::vector<std::span<const std::uint8_t>> frames(std::span<const std::uint8_t> in) {
  std::vector<std::span<const std::uint8_t>> out;
  while (!in.empty()) {
    const std::size_t n = std::min<std::size_t>(in[0], in.size() - 1);
    out.push_back(in.subspan(1, n));
    in = in.subspan(1 + n);
  }
  return out;
}

const net::HostCode& host_code() {
  static const net::HostCode code = net::HostCode::of("QRSTUVWX", net::cheapest_cost);
  return code;
}

bool known_size(std::size_t n) {
  return n == 4 || n == 7 || n == 29 || n == 36 || n == 68 || n == 76;
}

void as_host(std::span<const std::uint8_t> in) {
  net::Doorman doorman;
  net::Greeting g(&host_code(), &doorman, "192.0.2.7");
  std::int64_t now = 0;
  for (const auto f : frames(in)) {
    const bool done = g.outcome() != net::Greeting::Outcome::pending;
    std::vector<std::vector<std::uint8_t>> out;
    g.take(f, now += 10, out);
    VILPPU_FUZZ_CHECK(!done || out.empty());
    VILPPU_FUZZ_CHECK(out.size() <= 1);
    for (const auto& o : out) VILPPU_FUZZ_CHECK(known_size(o.size()));
    VILPPU_FUZZ_CHECK(g.outcome() != net::Greeting::Outcome::secured);
    VILPPU_FUZZ_CHECK(g.outcome() != net::Greeting::Outcome::open);
  }
  VILPPU_FUZZ_CHECK(doorman.addresses() <= 1);
}

void as_guest(std::span<const std::uint8_t> in) {
  net::Greeting g(std::string("QRSTUVWX"), net::cheapest_cost);
  VILPPU_FUZZ_CHECK(g.hello().size() == 29);
  for (const auto f : frames(in)) {
    std::vector<std::vector<std::uint8_t>> out;
    g.take(f, 0, out);
    VILPPU_FUZZ_CHECK(out.size() <= 1);
    for (const auto& o : out) VILPPU_FUZZ_CHECK(o.size() == 68);
    VILPPU_FUZZ_CHECK(g.outcome() == net::Greeting::Outcome::pending);
  }
}

// A link whose next packets are the fuzzer's, then what the wire brings.
class Slip final : public net::Link {
 public:
  explicit Slip(net::Link& inner) : inner_(inner) {}
  void send(std::span<const std::uint8_t> b) override { inner_.send(b); }
  std::optional<std::vector<std::uint8_t>> receive() override {
    if (!slipped.empty()) {
      auto b = std::move(slipped.front());
      slipped.erase(slipped.begin());
      return b;
    }
    return inner_.receive();
  }
  bool open() const override { return inner_.open(); }
  void close() override { inner_.close(); }
  void service(int ms) override { inner_.service(ms); }
  std::uint64_t bytes_sent() const override { return inner_.bytes_sent(); }
  std::vector<std::vector<std::uint8_t>> slipped;

 private:
  net::Link& inner_;
};

void in_match(std::span<const std::uint8_t> in) {
  std::int64_t now = 0;
  net::SimNet wire({}, [&] { return now; });
  Slip slip(wire.end(0));
  net::JoinGate gate(host_code(), [&] { return now; });
  auto host = gate.admit(slip);
  net::SecureLink guest(
      wire.end(1), std::string("QRSTUVWX"), [&] { return now; }, net::cheapest_cost);
  for (int i = 0; i < 10 && !host->signed_messages(); ++i) {
    while (host->receive()) VILPPU_FUZZ_CHECK(false);
    while (guest.receive()) VILPPU_FUZZ_CHECK(false);
  }
  VILPPU_FUZZ_CHECK(host->signed_messages() && guest.signed_messages());
  const auto fs = frames(in);
  for (const auto f : fs) slip.slipped.emplace_back(f.begin(), f.end());
  const std::vector<std::uint8_t> message{1, 2, 3};
  guest.send(message);
  const auto got = host->receive();
  VILPPU_FUZZ_CHECK(got && *got == message);
  VILPPU_FUZZ_CHECK(host->dropped() == fs.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> in(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      as_host(in);
      break;
    case 1:
      as_guest(in);
      break;
    case 2:
      in_match(in);
      break;
  }
  return 0;
}
