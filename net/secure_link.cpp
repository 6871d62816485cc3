// net: the signed link over the transport's.
#include "net/secure_link.h"

#include <sodium.h>

namespace net {

namespace {

using Tag = std::array<std::uint8_t, tag_bytes>;
constexpr std::uint64_t max_number = 0xFFFF'FFFF;

// A keyed BLAKE2b hash over the counter and then the message. The counter is always eight bytes,
// lowest first (258 gives 02 01 and six zeros), so both ends hash the same bytes whatever their
// byte order.
Tag tag_of(const Key& key, std::uint64_t counter, std::span<const std::uint8_t> bytes) {
  std::uint8_t count[8];
  for (int i = 0; i < 8; ++i) count[i] = static_cast<std::uint8_t>(counter >> (8 * i));
  Tag tag{};
  crypto_generichash_state s;
  crypto_generichash_init(&s, key.data(), key.size(), tag.size());
  crypto_generichash_update(&s, count, sizeof count);
  crypto_generichash_update(&s, bytes.data(), bytes.size());
  crypto_generichash_final(&s, tag.data(), tag.size());
  return tag;
}

}  // namespace

// The guest speaks first. Its hello goes straight to the inner link, since send() would queue it
// until the greeting is over.
SecureLink::SecureLink(Link& inner, std::optional<std::string> code, Clock now_ms, CodeCost cost,
                       bool watcher)
    : inner_(inner),
      now_(std::move(now_ms)),
      hosting_(false),
      greeting_(std::move(code), cost, watcher) {
  inner_.send(greeting_.hello());
}

// The host sends nothing yet; its answers come from receive(). The clock keeps a reference to the
// gate, so the gate must outlive this link.
SecureLink::SecureLink(Link& inner, JoinGate& gate)
    : inner_(inner),
      now_([&gate] { return gate.now_ms(); }),
      hosting_(true),
      greeting_(gate.code(), &gate.doorman(), inner.peer_address(), gate.watch_code()) {}

// A refused greeting gives its own reason on either side. Short of that, the host reports none and
// the guest whatever claim() holds.
Refusal SecureLink::refusal() const {
  return greeting_.outcome() == Greeting::Outcome::refused ? greeting_.refusal()
         : hosting_                                        ? Refusal::none
                                                           : greeting_.claim();
}

// The host gets the address of the refused peer; the guest gets the seconds to wait, and only when
// it was held off.
std::string SecureLink::refusal_detail() const {
  if (refusal() == Refusal::none) return {};
  if (hosting_) return peer_address();
  return refusal() == Refusal::held_off ? std::to_string(greeting_.wait_seconds()) : "";
}

bool SecureLink::open() const {
  return !closed_ && greeting_.outcome() != Greeting::Outcome::refused && inner_.open();
}

// closed_ is set before the queue is sent: send_now() does not test it, so the messages still go,
// and if it calls close() on running out of numbers, that call returns at once.
void SecureLink::close() {
  if (closed_) return;
  closed_ = true;
  if (through()) after_greeting();  // what waited still goes before the goodbye
  inner_.close();
}

// Layout: the message, its number lowest byte first, then the tag over both. opened() reads the
// same layout from the end.
std::vector<std::uint8_t> SecureLink::signed_packet(std::span<const std::uint8_t> bytes,
                                                    const Key& key, std::uint64_t number) const {
  std::vector<std::uint8_t> packet(bytes.begin(), bytes.end());
  for (std::size_t i = 0; i < number_bytes; ++i)
    packet.push_back(static_cast<std::uint8_t>(number >> (8 * i)));
  const Tag tag = tag_of(key, number, bytes);
  packet.insert(packet.end(), tag.begin(), tag.end());
  return packet;
}

void SecureLink::send_now(std::span<const std::uint8_t> bytes) {
  if (!signed_messages()) {
    inner_.send(bytes);
    return;
  }
  if (sent_count_ > max_number) {
    // Numbers do not wrap: a link this old ends rather than take a number twice.
    close();
    return;
  }
  // In-order and unordered messages have separate keys and separate counts, so neither uses up the
  // other's numbers.
  inner_.send(signed_packet(bytes, greeting_.keys().send, sent_count_++));
}

void SecureLink::send_unordered(std::span<const std::uint8_t> bytes) {
  // Before the greeting is over there is nothing to sign it with; it may be lost anyway.
  if (closed_ || !through()) return;
  if (!signed_messages()) {
    inner_.send_unordered(bytes);
    return;
  }
  // Out of numbers, the unordered copies merely stop, as they may be lost anyway; send_now()
  // closes the link instead.
  if (unordered_sent_ > max_number) return;
  inner_.send_unordered(signed_packet(bytes, greeting_.keys().send_unordered, unordered_sent_++));
}

// Bit i of unordered_seen_ stands for the number unordered_newest_ - i. With only 10 seen the bits
// are 1; 12 shifts them to 101; 11 is then one behind, its bit is clear, and it is taken, giving
// 111. A second 11 is turned down, as is anything 64 or more behind.
bool SecureLink::first_time(std::uint64_t number) {
  if (!unordered_any_ || number > unordered_newest_) {
    // The first number counts as a shift of 64, which clears the window; shifting a 64-bit value
    // by 64 or more is undefined in C++, hence the test below.
    const std::uint64_t shift = unordered_any_ ? number - unordered_newest_ : 64;
    unordered_seen_ = (shift >= 64 ? 0 : unordered_seen_ << shift) | 1;
    unordered_newest_ = number;
    unordered_any_ = true;
    return true;
  }
  const std::uint64_t behind = unordered_newest_ - number;
  if (behind >= 64 || ((unordered_seen_ >> behind) & 1) != 0) return false;
  unordered_seen_ |= std::uint64_t{1} << behind;
  return true;
}

// Gives the length of the message inside a signed packet, or nothing if the packet is to be
// dropped. Which key fits tells the two kinds of message apart.
std::optional<std::size_t> SecureLink::opened(const std::vector<std::uint8_t>& packet) {
  // Without this a short packet would make the unsigned subtraction wrap to a huge length.
  if (packet.size() < signed_overhead) return std::nullopt;
  const std::size_t n = packet.size() - signed_overhead;
  std::uint64_t number = 0;
  for (std::size_t i = 0; i < number_bytes; ++i) number |= std::uint64_t{packet[n + i]} << (8 * i);
  const std::uint8_t* tag = packet.data() + n + number_bytes;
  const std::span<const std::uint8_t> message(packet.data(), n);
  // A message in order, or an unordered copy.
  if (crypto_verify_16(tag_of(greeting_.keys().receive, number, message).data(), tag) == 0) {
    // Gaps are allowed, going back is not: when 5 is expected, 7 is taken and 8 expected next, so
    // a later 6 is dropped.
    if (number < received_next_) return std::nullopt;
    received_next_ = number + 1;
    return n;
  }
  // first_time() runs only once the tag has matched, so a packet with a wrong tag cannot move the
  // window.
  if (crypto_verify_16(tag_of(greeting_.keys().receive_unordered, number, message).data(), tag) !=
          0 ||
      !first_time(number))
    return std::nullopt;
  return n;
}

// Messages sent during the greeting are kept in order until receive() or close() finds it over.
void SecureLink::send(std::span<const std::uint8_t> bytes) {
  if (closed_ || greeting_.outcome() == Greeting::Outcome::refused) return;
  if (!through()) {
    waiting_.emplace_back(bytes.begin(), bytes.end());
    return;
  }
  send_now(bytes);
}

void SecureLink::after_greeting() {
  while (!waiting_.empty()) {
    send_now(waiting_.front());
    waiting_.pop_front();
  }
}

// Takes packets until one holds a message for the caller or the inner link has no more. Greeting
// packets are used up here, so the greeting advances only while receive() is called.
std::optional<std::vector<std::uint8_t>> SecureLink::receive() {
  while (auto packet = inner_.receive()) {
    // A closed link still empties the inner one but hands nothing on.
    if (closed_) continue;
    switch (greeting_.outcome()) {
      case Greeting::Outcome::pending: {
        std::vector<std::vector<std::uint8_t>> answers;
        greeting_.take(*packet, now_(), answers);
        // The greeting's answers go out before the queued messages, which after_greeting()
        // releases only once this side is through.
        for (const auto& a : answers) inner_.send(a);
        if (greeting_.outcome() == Greeting::Outcome::refused) {
          // The refusal (if this side sent one) goes before the connection ends.
          waiting_.clear();
          inner_.close();
        } else if (through()) {
          after_greeting();
        }
        break;
      }
      case Greeting::Outcome::open:
        return packet;
      case Greeting::Outcome::secured: {
        const auto n = opened(*packet);
        if (!n) {
          // A dropped packet is counted and the loop goes on to the next; the caller sees no sign
          // of it.
          ++dropped_;
          break;
        }
        // Cuts off the number and the tag, leaving the message as it was sent.
        packet->resize(*n);
        return packet;
      }
      case Greeting::Outcome::refused:
        break;
    }
  }
  return std::nullopt;
}

JoinGate::JoinGate(SecureLink::Clock now_ms) : now_(std::move(now_ms)) {}

JoinGate::JoinGate(HostCode code, SecureLink::Clock now_ms, std::optional<HostCode> watch_code)
    : code_(std::move(code)), watch_code_(std::move(watch_code)), now_(std::move(now_ms)) {}

std::string JoinGate::shown_code() const {
  return code_ ? show_join_code(code_->code) : std::string();
}

std::string JoinGate::shown_watch_code() const {
  return watch_code_ ? show_join_code(watch_code_->code) : std::string();
}

}  // namespace net
