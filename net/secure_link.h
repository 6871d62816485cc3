// net: a link whose messages only the two players' programs can have written.
//
// A SecureLink wraps the transport's link: first the join code's greeting (join_code.h),
// then every message goes with its number (4 bytes, little-endian) and a 16-byte tag, a
// keyed hash under the sender's direction key of the number and the message. A message
// whose tag does not match (forged, altered) is dropped, and so is one whose number was
// taken before (replayed). Messages in order (`send`) are numbered 0, 1, 2, ... and one is
// taken when its number is past the last one taken: the transport keeps their order, and
// a gap is a message someone's datagram took the place of, which costs that message alone
// (what matters goes three times). An unordered copy (`send_unordered`) may be lost or come
// early: its numbers, under keys of their own, are taken once each, and one more than 64
// behind the newest is dropped. Messages the session sends before the greeting is over
// wait for its end. Between an open host and its guest the greeting is the only addition:
// the messages go as they are.
// May include: nothing of the game or the platform.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/join_code.h"
#include "net/link.h"

namespace net {

inline constexpr std::size_t tag_bytes = 16;
inline constexpr std::size_t number_bytes = 4;
// What a signed message adds to the message.
inline constexpr std::size_t signed_overhead = number_bytes + tag_bytes;

class JoinGate;

class SecureLink final : public Link {
 public:
  using Clock = std::function<std::int64_t()>;  // milliseconds, steady

  // The guest's side: `code` as typed (nothing: join an open host); a watcher asks to
  // watch.
  SecureLink(Link& inner, std::optional<std::string> code, Clock now_ms, CodeCost cost = {},
             bool watcher = false);
  // The host's side; made by JoinGate::admit.
  SecureLink(Link& inner, JoinGate& gate);

  void send(std::span<const std::uint8_t> bytes) override;
  void send_unordered(std::span<const std::uint8_t> bytes) override;
  std::optional<std::vector<std::uint8_t>> receive() override;
  bool open() const override;
  void close() override;
  void service(int wait_ms) override { inner_.service(wait_ms); }
  std::uint64_t bytes_sent() const override { return inner_.bytes_sent(); }
  std::size_t queued_bytes() const override { return inner_.queued_bytes(); }
  std::string peer_address() const override { return inner_.peer_address(); }
  // The greeting's refusal, or on a guest what the host claimed without proof.
  Refusal refusal() const override;
  std::string refusal_detail() const override;

  // The greeting is over and the messages go signed (or, with an open host, as they are).
  bool through() const {
    return greeting_.outcome() == Greeting::Outcome::secured ||
           greeting_.outcome() == Greeting::Outcome::open;
  }
  bool signed_messages() const { return greeting_.outcome() == Greeting::Outcome::secured; }
  // The guest came to watch (it said so, and proved it with the code of watchers).
  bool watcher() const { return greeting_.watcher(); }
  // The greeting as it stands (for a relay or a test that looks at it).
  const Greeting& greeting() const { return greeting_; }
  // Messages dropped because their tag did not match or their number was taken.
  std::uint64_t dropped() const { return dropped_; }

 private:
  void send_now(std::span<const std::uint8_t> bytes);
  std::vector<std::uint8_t> signed_packet(std::span<const std::uint8_t> bytes, const Key& key,
                                          std::uint64_t number) const;
  void after_greeting();
  // The message of a signed packet, or nothing when its tag does not match.
  std::optional<std::size_t> opened(const std::vector<std::uint8_t>& packet);
  bool first_time(std::uint64_t number);

  Link& inner_;
  Clock now_;
  bool hosting_;
  Greeting greeting_;
  std::deque<std::vector<std::uint8_t>> waiting_;  // sent before the greeting was over
  std::uint64_t sent_count_ = 0;
  std::uint64_t received_next_ = 0;  // in order: the least number still taken
  std::uint64_t unordered_sent_ = 0;
  std::uint64_t unordered_newest_ = 0;  // the newest unordered number taken
  std::uint64_t unordered_seen_ = 0;    // bit i: newest - i taken
  bool unordered_any_ = false;
  std::uint64_t dropped_ = 0;
  bool closed_ = false;
};

// The host's door: its code for the run (none for an open host) and the addresses that
// tried wrong codes, for every guest that comes.
class JoinGate {
 public:
  // An open host: anyone may join without a code.
  explicit JoinGate(SecureLink::Clock now_ms);
  // A host with a code, and one for watchers (none: they prove the join code).
  JoinGate(HostCode code, SecureLink::Clock now_ms, std::optional<HostCode> watch_code = {});

  bool open() const { return !code_; }
  // The code as the host player sees it ("ABCD-EFGH"); empty when open.
  std::string shown_code() const;
  // The watchers' code as shown; empty when there is none.
  std::string shown_watch_code() const;
  std::unique_ptr<SecureLink> admit(Link& inner) {
    return std::make_unique<SecureLink>(inner, *this);
  }

  const HostCode* code() const { return code_ ? &*code_ : nullptr; }
  const HostCode* watch_code() const { return watch_code_ ? &*watch_code_ : nullptr; }
  Doorman& doorman() { return doorman_; }
  std::int64_t now_ms() const { return now_(); }

 private:
  std::optional<HostCode> code_;
  std::optional<HostCode> watch_code_;
  SecureLink::Clock now_;
  Doorman doorman_;
};

}  // namespace net
