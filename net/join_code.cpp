// net: the join code and its greeting, on libsodium.
#include "net/join_code.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

namespace net {

namespace {

// Every frame opens with these two bytes, then the greeting version, then the type, which makes
// the four bytes of head; the payload starts at f[head].
constexpr std::uint8_t magic0 = 'V', magic1 = 'J';
enum Frame : std::uint8_t { hello = 1, challenge = 2, open = 3, refuse = 4, answer = 5, proof = 6 };
constexpr std::size_t head = 4;
constexpr std::size_t nonce_bytes = std::tuple_size_v<Greeting::Nonce>;
constexpr std::size_t point_bytes = crypto_core_ristretto255_BYTES;
constexpr std::size_t hello_bytes = head + 1 + nonce_bytes;
// Salt, host nonce and host point follow the head in this order; the host appends them so and the
// guest reads them back by the same offsets, so both places in take change together.
constexpr std::size_t challenge_bytes = head + sizeof(Salt) + nonce_bytes + point_bytes;
constexpr std::size_t open_bytes = head;
constexpr std::size_t refuse_bytes = head + 3;
constexpr std::size_t answer_bytes = head + point_bytes + 32;
constexpr std::size_t proof_bytes = head + 32;
constexpr std::uint8_t refusal_count = 6;  // the reasons a host may send, none to broken
// The longest wait a host asks of a held-off guest; a claim of more is not believed.
constexpr int longest_wait_s = static_cast<int>(Doorman::longest_hold_ms / 1000);

// sodium_init may be called again and then returns 1, so each entry point that needs the library
// can call this first; only a negative result is a failure.
void start_sodium() {
  if (sodium_init() < 0) throw std::runtime_error("the cryptography library could not start");
}

std::vector<std::uint8_t> frame(Frame type) {
  return {magic0, magic1, greeting_version, type};
}

void append(std::vector<std::uint8_t>& to, std::span<const std::uint8_t> bytes) {
  to.insert(to.end(), bytes.begin(), bytes.end());
}

// The exact size is compared first, so the indexing here and the fixed offsets the callers read
// afterwards stay inside the frame; a longer frame is rejected too.
bool is_frame(std::span<const std::uint8_t> f, Frame type, std::size_t size) {
  return f.size() == size && f[0] == magic0 && f[1] == magic1 && f[2] == greeting_version &&
         f[3] == type;
}

// A keyed hash of what both sides said, under a label that keeps each use apart.
template <std::size_t N = 32>
std::array<std::uint8_t, N> keyed(const Key& key, const char* label,
                                  std::span<const std::uint8_t> a,
                                  std::span<const std::uint8_t> b = {}) {
  std::array<std::uint8_t, N> out{};
  crypto_generichash_state s;
  // The output length goes into the hash as well, so a 64-byte result does not begin with the
  // 32-byte one.
  crypto_generichash_init(&s, key.data(), key.size(), out.size());
  // The count includes the label's closing zero, which marks where the label ends and the data
  // begins.
  crypto_generichash_update(&s, reinterpret_cast<const unsigned char*>(label),
                            std::strlen(label) + 1);
  crypto_generichash_update(&s, a.data(), a.size());
  crypto_generichash_update(&s, b.data(), b.size());
  crypto_generichash_final(&s, out.data(), out.size());
  return out;
}

}  // namespace

std::string new_join_code() {
  start_sodium();
  std::string code;
  for (std::size_t i = 0; i < join_code_letters; ++i)
    code.push_back(static_cast<char>('A' + randombytes_uniform(26)));
  return code;
}

// Accepts the code as people type it: hyphens and spaces are skipped wherever they stand and
// letters are raised, so "ab-c d" collects as "ABCD". Any other character, or a wrong number of
// letters, gives nullopt.
std::optional<std::string> parse_join_code(std::string_view text) {
  std::string code;
  for (const char c : text) {
    if (c == '-' || c == ' ') continue;
    const auto u = static_cast<unsigned char>(c);
    // The unsigned value keeps isalpha within its defined range, and the limit of 128 keeps out
    // letters that a locale might add.
    if (u >= 128 || !std::isalpha(u)) return std::nullopt;
    code.push_back(static_cast<char>(std::toupper(u)));
  }
  if (code.size() != join_code_letters) return std::nullopt;
  return code;
}

// The code must have at least four letters, since substr throws when its start lies past the end.
std::string show_join_code(const std::string& code) {
  return code.substr(0, 4) + "-" + code.substr(4);
}

// Cuts at the first slash: "host:7474/ABCD" gives "host:7474" and "ABCD". Without a slash the
// whole text is the address and the code is empty. The code is not checked here; parse_join_code
// does that.
void split_join_address(const std::string& text, std::string& address, std::string& code) {
  const auto slash = text.find('/');
  address = text.substr(0, slash);
  code = slash == std::string::npos ? std::string() : text.substr(slash + 1);
}

// Slow and memory-hungry on purpose, so that guessing codes is costly. Host and guest must use the
// same cost: the challenge carries the salt but not the cost, and a different one yields another
// key and a failed proof.
Key code_key(const std::string& code, const Salt& salt, CodeCost cost) {
  start_sodium();
  Key key{};
  if (crypto_pwhash(key.data(), key.size(), code.data(), code.size(), salt.data(), cost.ops,
                    cost.memory_bytes, crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw std::runtime_error("not enough memory to stretch the join code");
  return key;
}

HostCode HostCode::make(CodeCost cost) {
  return of(new_join_code(), cost);
}

HostCode HostCode::of(std::string code, CodeCost cost) {
  start_sodium();
  HostCode h;
  h.code = std::move(code);
  // The salt has to be drawn before the key is stretched from it. A fresh one each time means the
  // same code gives a different key in another HostCode.
  randombytes_buf(h.salt.data(), h.salt.size());
  h.key = code_key(h.code, h.salt, cost);
  return h;
}

// ---------------------------------------------------------------------------

std::int64_t Doorman::held_ms(const std::string& address, std::int64_t now_ms) const {
  const auto it = tries_.find(address);
  if (it == tries_.end() || it->second.wrong < free_tries) return 0;
  const int doublings = std::min(it->second.wrong - free_tries, 16);
  const std::int64_t hold = std::min(longest_hold_ms, first_hold_ms << doublings);
  return std::max<std::int64_t>(0, it->second.last_ms + hold - now_ms);
}

void Doorman::wrong(const std::string& address, std::int64_t now_ms) {
  // A new address in a full table pushes out the one whose last wrong try is oldest, so the table
  // does not grow past max_addresses. An address already listed needs no room.
  if (!tries_.contains(address) && tries_.size() >= max_addresses) {
    const auto quietest = std::min_element(tries_.begin(), tries_.end(), [](auto& a, auto& b) {
      return a.second.last_ms < b.second.last_ms;
    });
    tries_.erase(quietest);
  }
  Tries& t = tries_[address];
  t.wrong = std::min(t.wrong + 1, 1000);
  t.last_ms = now_ms;
}

void Doorman::right(const std::string& address) {
  tries_.erase(address);
}

// ---------------------------------------------------------------------------

Greeting::Greeting(std::optional<std::string> code, CodeCost cost, bool watcher)
    : hosting_(false), step_(Step::hello), watcher_(watcher), code_(std::move(code)), cost_(cost) {
  start_sodium();
  randombytes_buf(guest_nonce_.data(), guest_nonce_.size());
  // The nonce must be drawn before this. hello() builds the same bytes at each call, so the
  // transcript starts with exactly the frame the host receives.
  transcript_ = hello();
}

Greeting::Greeting(const HostCode* code, Doorman* doorman, std::string address,
                   const HostCode* watch_code)
    : hosting_(true),
      step_(Step::hello),
      host_code_(code),
      watch_code_(watch_code),
      doorman_(doorman),
      address_(std::move(address)) {
  start_sodium();
  randombytes_buf(host_nonce_.data(), host_nonce_.size());
}

std::vector<std::uint8_t> Greeting::hello() const {
  if (hosting_) return {};
  std::vector<std::uint8_t> f = frame(Frame::hello);
  f.push_back(static_cast<std::uint8_t>((code_ ? 1 : 0) | (watcher_ ? 2 : 0)));
  append(f, guest_nonce_);
  return f;
}

void Greeting::fail(Refusal why) {
  step_ = Step::done;
  outcome_ = Outcome::refused;
  refusal_ = why;
}

// Only notes what an unproven host said and leaves step_ and outcome_ alone, so a guest with a
// code goes on waiting for a real proof. Callers add fail() where the guest has no code.
void Greeting::claim(Refusal why, int wait_seconds) {
  claim_ = why;
  wait_seconds_ = std::clamp(wait_seconds, 0, longest_wait_s);
}

void Greeting::refuse(Refusal why, int wait_seconds, std::vector<std::vector<std::uint8_t>>& out) {
  std::vector<std::uint8_t> f = frame(Frame::refuse);
  f.push_back(static_cast<std::uint8_t>(why));
  // The wait travels as two bytes, low one first: 300 seconds goes out as 44 and 1, and the guest
  // reads 44 + 1 * 256. It must fit in 16 bits.
  f.push_back(static_cast<std::uint8_t>(wait_seconds & 0xFF));
  f.push_back(static_cast<std::uint8_t>((wait_seconds >> 8) & 0xFF));
  out.push_back(std::move(f));
  wait_seconds_ = wait_seconds;
  fail(why);
}

// Needs both nonces in place. Host and guest reach the same generator only with the same stretched
// key; each then multiplies it by its own random scalar, and point_ is what the other side gets to
// see.
void Greeting::make_point(const Key& code_key) {
  // The generator of this greeting: the stretched code and both nonces, hashed onto the
  // group. Without the code nobody knows it, and no two greetings share it.
  const auto wide = keyed<crypto_core_ristretto255_HASHBYTES>(code_key, "vilppu join point",
                                                              guest_nonce_, host_nonce_);
  Key generator{};
  crypto_core_ristretto255_from_hash(generator.data(), wide.data());
  crypto_core_ristretto255_scalar_random(scalar_.data());
  if (crypto_scalarmult_ristretto255(point_.data(), scalar_.data(), generator.data()) != 0)
    randombytes_buf(point_.data(), point_.size());  // not reached: the hash is never zero
}

// Multiplying the other side's point by the own scalar gives both the same result, as the order of
// the two scalars does not matter. It fails for bytes that encode no group element and for a
// product that is the identity.
bool Greeting::shared_point(std::span<const std::uint8_t> theirs, Key& shared) const {
  return crypto_core_ristretto255_is_valid_point(theirs.data()) == 1 &&
         crypto_scalarmult_ristretto255(shared.data(), scalar_.data(), theirs.data()) == 0;
}

// Both ends must arrive with identical transcripts: the hello frame, the challenge frame and the
// guest's point. One differing byte gives unrelated keys.
void Greeting::secure(const Key& shared, bool hosting) {
  // One key a direction, from the shared point and everything both sides said.
  const Key master = keyed(shared, "vilppu join keys", transcript_);
  Key host_to_guest{}, guest_to_host{};
  // The numbers 1 to 4 and the context text select the subkeys, so both ends must use the same
  // ones.
  crypto_kdf_derive_from_key(host_to_guest.data(), host_to_guest.size(), 1, "vilppuJC",
                             master.data());
  crypto_kdf_derive_from_key(guest_to_host.data(), guest_to_host.size(), 2, "vilppuJC",
                             master.data());
  Key host_to_guest_unordered{}, guest_to_host_unordered{};
  crypto_kdf_derive_from_key(host_to_guest_unordered.data(), host_to_guest_unordered.size(), 3,
                             "vilppuJC", master.data());
  crypto_kdf_derive_from_key(guest_to_host_unordered.data(), guest_to_host_unordered.size(), 4,
                             "vilppuJC", master.data());
  // The roles are crossed: what the host sends with, the guest receives with.
  keys_.send = hosting ? host_to_guest : guest_to_host;
  keys_.receive = hosting ? guest_to_host : host_to_guest;
  keys_.send_unordered = hosting ? host_to_guest_unordered : guest_to_host_unordered;
  keys_.receive_unordered = hosting ? guest_to_host_unordered : host_to_guest_unordered;
  sodium_memzero(scalar_.data(), scalar_.size());
  step_ = Step::done;
  outcome_ = Outcome::secured;
}

// Feeds one received frame to the greeting and puts replies in out. The host goes from hello
// through answer to done, the guest from hello through proof to done. A host ends at its first bad
// frame; a guest with a code only records a claim and keeps its step.
void Greeting::take(std::span<const std::uint8_t> f, std::int64_t now_ms,
                    std::vector<std::vector<std::uint8_t>>& out) {
  if (step_ == Step::done) return;
  if (hosting_) {
    if (step_ == Step::hello) {
      // The flag byte has two bits, 1 for a guest with a code and 2 for a watcher, so a value
      // above 3 is malformed.
      if (!is_frame(f, Frame::hello, hello_bytes) || f[head] > 3) {
        refuse(Refusal::broken, 0, out);
        return;
      }
      // A watcher proves the watch code where the host has one, else the join code.
      watcher_ = (f[head] & 2) != 0;
      if (watcher_ && watch_code_) host_code_ = watch_code_;
      // Tested after the watch code has been put in place, so a host with only a watch code is
      // open to players while watchers still have to prove it.
      if (!host_code_) {
        out.push_back(frame(Frame::open));
        step_ = Step::done;
        outcome_ = Outcome::open;
        return;
      }
      if ((f[head] & 1) == 0) {
        refuse(Refusal::no_code, 0, out);
        return;
      }
      // Checked before any group arithmetic. A held-off guest is refused without a call to
      // wrong(), so asking again does not lengthen the hold.
      if (const std::int64_t held = doorman_ ? doorman_->held_ms(address_, now_ms) : 0; held > 0) {
        refuse(Refusal::held_off,
               static_cast<int>(std::min<std::int64_t>(longest_wait_s, (held + 999) / 1000)), out);
        return;
      }
      // The guest's nonce and the salt go in before make_point, which hashes both nonces. The key
      // was stretched when the HostCode was made, so a greeting costs the host no stretching.
      std::copy_n(f.begin() + head + 1, nonce_bytes, guest_nonce_.begin());
      salt_ = host_code_->salt;
      make_point(host_code_->key);
      std::vector<std::uint8_t> c = frame(Frame::challenge);
      append(c, salt_);
      append(c, host_nonce_);
      append(c, point_);
      transcript_.assign(f.begin(), f.end());
      // Has to come before c is moved into out.
      append(transcript_, c);
      out.push_back(std::move(c));
      step_ = Step::answer;
      return;
    }
    // The answer: the guest's point and its proof, checked in constant time.
    if (!is_frame(f, Frame::answer, answer_bytes)) {
      refuse(Refusal::broken, 0, out);
      return;
    }
    const auto theirs = f.subspan(head, point_bytes);
    // The guest's point joins the transcript before either proof is computed, just as the guest
    // does on its side.
    append(transcript_, theirs);
    Key shared{};
    const bool point = shared_point(theirs, shared);
    const Key expected = keyed(shared, "vilppu join guest", transcript_);
    if (!point || crypto_verify_32(expected.data(), f.data() + head + point_bytes) != 0) {
      if (doorman_) doorman_->wrong(address_, now_ms);
      refuse(Refusal::wrong_code, 0, out);
      return;
    }
    if (doorman_) doorman_->right(address_);
    // The host shows its own proof only after the guest's has held. The separate label keeps a
    // guest's proof from being sent back to it as the host's.
    const Key mine = keyed(shared, "vilppu join host", transcript_);
    std::vector<std::uint8_t> p = frame(Frame::proof);
    append(p, mine);
    out.push_back(std::move(p));
    secure(shared, true);
    return;
  }

  // The guest. What is not a greeting frame at all is the unordered copy of a message
  // that overtook the greeting's last frame: it may be lost, and its reliable copy comes
  // after the greeting.
  if (f.size() < head || f[0] != magic0 || f[1] != magic1) return;
  // Compared before is_frame, which would reject another version as merely broken.
  if (f[2] != greeting_version) {
    claim(Refusal::other_version);
    if (!code_) fail(claim_);
    return;
  }
  if (is_frame(f, Frame::refuse, refuse_bytes)) {
    const std::uint8_t why = f[head];
    // Reason 0 and numbers from refusal_count up are read as broken, so the cast only sees known
    // reasons.
    claim(why == 0 || why >= refusal_count ? Refusal::broken : static_cast<Refusal>(why),
          f[head + 1] | (f[head + 2] << 8));
    // Without a code there is nothing a host could prove: its word is taken.
    if (!code_) fail(claim_);
    return;
  }
  if (step_ == Step::hello) {
    if (is_frame(f, Frame::open, open_bytes)) {
      if (code_) {
        // A guest with a code joins only a host that proves it: an open door may be a
        // stranger's.
        claim(Refusal::open_host);
        return;
      }
      step_ = Step::done;
      outcome_ = Outcome::open;
      return;
    }
    if (!code_ || !is_frame(f, Frame::challenge, challenge_bytes)) {
      claim(Refusal::broken);
      if (!code_) fail(claim_);
      return;
    }
    const auto theirs = f.subspan(head + salt_.size() + nonce_bytes, point_bytes);
    // Checked ahead of code_key, so a malformed point does not cost the guest a slow stretch.
    if (crypto_core_ristretto255_is_valid_point(theirs.data()) != 1) {
      claim(Refusal::unproven_host);
      return;
    }
    std::copy_n(f.begin() + head, salt_.size(), salt_.begin());
    std::copy_n(f.begin() + head + salt_.size(), nonce_bytes, host_nonce_.begin());
    make_point(code_key(*code_, salt_, cost_));
    append(transcript_, f);
    append(transcript_, point_);
    if (!shared_point(theirs, shared_)) {
      claim(Refusal::unproven_host);
      // The step is still hello, so another challenge may follow; without going back to the bare
      // hello, its transcript would carry the failed one as well.
      transcript_ = hello();
      return;
    }
    const Key mine = keyed(shared_, "vilppu join guest", transcript_);
    std::vector<std::uint8_t> a = frame(Frame::answer);
    append(a, point_);
    append(a, mine);
    out.push_back(std::move(a));
    step_ = Step::proof;
    return;
  }
  // The host's proof that it knows the code too.
  if (!is_frame(f, Frame::proof, proof_bytes)) {
    claim(Refusal::broken);
    return;
  }
  const Key expected = keyed(shared_, "vilppu join host", transcript_);
  // A proof that does not match leaves the step as it is, so a later frame with the right proof
  // still completes the greeting.
  if (crypto_verify_32(expected.data(), f.data() + head) != 0) {
    claim(Refusal::unproven_host);
    return;
  }
  secure(shared_, false);
}

}  // namespace net
