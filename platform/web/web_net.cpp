// platform/web: the page's datagrams, split from the ring the page writes them into.
#include "platform/web/web_net.h"

namespace dos::web {

namespace {

std::uint16_t read_u16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

}  // namespace

std::optional<std::uint16_t> page_port(std::uint32_t ip, std::uint16_t port, std::size_t size) {
  if (ip != meeting_server_ip || size == 0 || size > most_datagram_bytes) return std::nullopt;
  return port;
}

void Inbox::take(std::span<const std::uint8_t> run) {
  std::size_t at = 0;
  // The offset stays within the run, since it moves only over bytes already checked, so this
  // subtraction cannot wrap. Bytes 05 00 50 00 61 62 63 give length 5, port 80 and a three-byte
  // datagram.
  while (run.size() - at >= 2) {
    const std::size_t length = read_u16(run, at);
    at += 2;
    if (length > run.size() - at) {
      ++dropped_;
      return;
    }
    const std::span<const std::uint8_t> message = run.subspan(at, length);
    // Step past the message before judging it, so that one left out still leaves the offset at the
    // next record.
    at += length;
    if (message.size() <= 2 || message.size() - 2 > most_datagram_bytes ||
        waiting_.size() >= most_waiting_datagrams) {
      ++dropped_;
      continue;
    }
    Datagram d;
    d.port = read_u16(message, 0);
    d.bytes.assign(message.begin() + 2, message.end());
    waiting_.push_back(std::move(d));
  }
  // A lone last byte, half of a length, counts as one more loss.
  if (at != run.size()) ++dropped_;
}

std::optional<Datagram> Inbox::pop() {
  if (waiting_.empty()) return std::nullopt;
  Datagram d = std::move(waiting_.front());
  waiting_.pop_front();
  return d;
}

}  // namespace dos::web
