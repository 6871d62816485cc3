// net: the join code that keeps strangers out of a hosted match, and the greeting that
// proves it.
//
// The host makes a code of eight letters from the system's secure random source and shows
// it to its player; the guest's player types it. The code never crosses the network. Both
// sides stretch it with the host's salt (Argon2id: once per run on the host, once per try
// on the guest) and then run a password-authenticated key exchange on it: each side's
// point is its own secret scalar times a generator that only the stretched code and both
// sides' fresh nonces give (ristretto255), and the shared point, which only two sides with
// the same code reach, keys the proofs and every later message. Someone who listens learns
// nothing they could test a guess against; a stranger in either role tests one guess per
// connection (the host holds off an address that keeps trying); no table can be made once
// for all greetings, since every greeting has its own generator. The greeting ends with a
// key for each direction.
//
// A guest with a code believes only what the host proved: a refusal, an "open" answer or
// a failing proof is a claim that stands only once the connection ends (the real host
// closes it after a refusal); a frame that is not a greeting of this version is no answer.
//
// The greeting's frames (before any message of the session); greeting_version is the
// third byte of each:
//   guest -> host  hello      'V' 'J' 2  1  mode (bit 0: a code, bit 1: a watcher)
//                                           guest nonce[24]
// (the proofs cover the hello, so the role it asks for is the role both sides proved)
//   host -> guest  challenge  'V' 'J' 2  2  salt[16]  host nonce[24]  host point[32]
//                  open       'V' 'J' 2  3                  (an open host: no code)
//                  refuse     'V' 'J' 2  4  reason  wait seconds (u16, little-endian)
//   guest -> host  answer     'V' 'J' 2  5  guest point[32]  guest proof[32]
//   host -> guest  proof      'V' 'J' 2  6  host proof[32]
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
// Raised whenever a frame of the greeting changes.
inline constexpr std::uint8_t greeting_version = 2;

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
  using Nonce = std::array<std::uint8_t, 24>;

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
  // Guest: what the host claimed without proof while the greeting is still pending (a
  // refusal, an open door, a failing proof); it stands once the connection ends.
  Refusal claim() const { return claim_; }
  // The seconds a held-off guest must wait, as the host told it.
  int wait_seconds() const { return wait_seconds_; }
  // Valid once the outcome is `secured`.
  const LinkKeys& keys() const { return keys_; }

 private:
  enum class Step { hello, answer, proof, done };
  void refuse(Refusal why, int wait_seconds, std::vector<std::vector<std::uint8_t>>& out);
  void fail(Refusal why);
  void secure(const Key& shared, bool hosting);
  void claim(Refusal why, int wait_seconds = 0);
  // The point this side sends and the shared point from the peer's; false when the peer's
  // is no point of the group or gives none.
  void make_point(const Key& code_key);
  bool shared_point(std::span<const std::uint8_t> theirs, Key& shared) const;

  bool hosting_;
  Step step_;
  bool watcher_ = false;
  Outcome outcome_ = Outcome::pending;
  Refusal refusal_ = Refusal::none;
  Refusal claim_ = Refusal::none;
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
  Nonce guest_nonce_{}, host_nonce_{};
  Salt salt_{};
  Key scalar_{};                          // this side's secret
  Key point_{};                           // and its public point
  Key shared_{};                          // guest: the shared point, once the challenge came
  std::vector<std::uint8_t> transcript_;  // the frames so far, which the proofs cover
  LinkKeys keys_;
};

}  // namespace net
