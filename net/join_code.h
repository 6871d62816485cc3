// net: the join code that keeps strangers out of a hosted match, and the greeting that
// proves it.
//
// The host makes a code of eight letters from the system's secure random source and shows
// it to its player; the guest's player types it. The code never crosses the network: both
// sides stretch it with the host's salt (Argon2id, once per run on the host, once per try
// on the guest) into a key, and the greeting proves that key with keyed hashes over both
// sides' fresh nonces. Someone who only listens, or a stranger who tries, learns nothing
// they could test guesses against offline faster than one Argon2id run a guess; the host
// answers a wrong proof with a refusal and holds off an address that keeps trying. The
// greeting ends with a key for each direction, with which every later message is signed.
//
// The greeting's frames (before any message of the session):
//   guest -> host  hello      'V' 'J' 1  1  mode (bit 0: a code, bit 1: a watcher)
//                                           guest nonce[24]
//   host -> guest  challenge  'V' 'J' 1  2  salt[16]  host nonce[24]
//                  open       'V' 'J' 1  3                  (an open host: no code)
//                  refuse     'V' 'J' 1  4  reason  wait seconds (u16, little-endian)
//   guest -> host  answer     'V' 'J' 1  5  guest proof[32]
//   host -> guest  proof      'V' 'J' 1  6  host proof[32]
// May include: nothing of the game or the platform.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/link.h"

namespace net {

inline constexpr std::size_t join_code_letters = 8;

// A new code: eight capital letters, each uniform from the secure random source.
std::string new_join_code();
// The code as a player types it: letters in either case, a dash or spaces anywhere.
// Nothing when it is not eight letters.
std::optional<std::string> parse_join_code(std::string_view text);
// The code as the host shows it: "ABCD-EFGH".
std::string show_join_code(const std::string& code);
// "HOST[:PORT]/CODE" into "HOST[:PORT]" and "CODE" (empty when there is no slash).
void split_join_address(const std::string& text, std::string& address, std::string& code);

using Key = std::array<std::uint8_t, 32>;
using Salt = std::array<std::uint8_t, 16>;

// What stretching a code costs (Argon2id): the player's setting, or the least for tests.
struct CodeCost {
  unsigned long long ops = 2;
  std::size_t memory_bytes = 64u << 20;
};
inline constexpr CodeCost cheapest_cost{1, 8192};

// The key a code gives with a salt.
Key code_key(const std::string& code, const Salt& salt, CodeCost cost);

// The host's side of its code for the run: the code, a fresh salt, their key.
struct HostCode {
  std::string code;
  Salt salt{};
  Key key{};
  // A new code and salt.
  static HostCode make(CodeCost cost = {});
  // A given code (tests, the measuring program) with a fresh salt.
  static HostCode of(std::string code, CodeCost cost = {});
};

// The addresses that got the code wrong, and how long each is held off: a few wrong tries
// are free, then each next one waits a second, two, four, up to a minute after the last
// wrong one. A right code forgets the address. At most `max_addresses` are kept (the
// longest quiet one goes first), so a flood of addresses cannot fill the memory.
class Doorman {
 public:
  static constexpr int free_tries = 3;
  static constexpr std::int64_t first_hold_ms = 1000;
  static constexpr std::int64_t longest_hold_ms = 60'000;
  static constexpr std::size_t max_addresses = 1024;

  // How long `address` must still wait before its next try is heard (0: it may try now).
  std::int64_t held_ms(const std::string& address, std::int64_t now_ms) const;
  void wrong(const std::string& address, std::int64_t now_ms);
  void right(const std::string& address);
  std::size_t addresses() const { return tries_.size(); }

 private:
  struct Tries {
    int wrong = 0;
    std::int64_t last_ms = 0;
  };
  std::map<std::string, Tries> tries_;
};

// The keys a finished greeting gives this side: for the messages in order, and for the
// unordered copies, each way.
struct LinkKeys {
  Key send{}, receive{};
  Key send_unordered{}, receive_unordered{};
};

// One side's greeting, frame by frame. A host that has no code (open) answers every hello
// with `open`; a guest without a code joins only such a host.
class Greeting {
 public:
  enum class Outcome { pending, secured, open, refused };

  // The guest's side; its hello is the first of `out` after the constructor. A watcher
  // asks to watch the match rather than play it.
  Greeting(std::optional<std::string> code, CodeCost cost, bool watcher = false);
  // The host's side (code null: an open host) for a guest at `address`; a watcher proves
  // `watch_code` where there is one.
  Greeting(const HostCode* code, Doorman* doorman, std::string address,
           const HostCode* watch_code = nullptr);

  // The hello the guest sends first (empty on a host).
  std::vector<std::uint8_t> hello() const;
  // Takes the peer's next frame at `now_ms`; the frames to send in answer go to `out`.
  void take(std::span<const std::uint8_t> frame, std::int64_t now_ms,
            std::vector<std::vector<std::uint8_t>>& out);

  Outcome outcome() const { return outcome_; }
  // The guest asked to watch (on a host: said so in its hello).
  bool watcher() const { return watcher_; }
  Refusal refusal() const { return refusal_; }
  // The seconds a held-off guest must wait, as the host told it.
  int wait_seconds() const { return wait_seconds_; }
  // Valid once the outcome is `secured`.
  const LinkKeys& keys() const { return keys_; }

 private:
  enum class Step { hello, answer, proof, done };
  void refuse(Refusal why, int wait_seconds, std::vector<std::vector<std::uint8_t>>& out);
  void fail(Refusal why);
  void secure(const Key& code_key, bool hosting);

  bool hosting_;
  Step step_;
  bool watcher_ = false;
  Outcome outcome_ = Outcome::pending;
  Refusal refusal_ = Refusal::none;
  int wait_seconds_ = 0;
  // guest
  std::optional<std::string> code_;
  CodeCost cost_;
  // host
  const HostCode* host_code_ = nullptr;
  const HostCode* watch_code_ = nullptr;
  Doorman* doorman_ = nullptr;
  std::string address_;
  // both
  std::array<std::uint8_t, 24> guest_nonce_{}, host_nonce_{};
  Salt salt_{};
  Key key_{};
  LinkKeys keys_;
};

}  // namespace net
