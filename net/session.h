// net: one connection between a host and its guest, above the transport: the greeting
// with the versions, keep-alives and the round trip they measure, the silence that means
// the peer is gone, the desync guard, and the rule that a host accepts from its guest only
// the few messages a guest may send.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "net/link.h"
#include "net/message.h"

namespace net {

enum class Role { host, guest };

// Why a session ended.
enum class End : std::uint8_t {
  none,
  peer_left,         // the peer said goodbye or closed the connection
  lost,              // nothing heard for longer than the silence limit
  no_answer,         // guest: no welcome within the answer limit
  refused_version,   // another version of the game at the other end
  refused_protocol,  // another protocol version at the other end
  refused_busy,      // guest: the host already has a partner
  protocol,          // the peer sent something it may not
  desync,            // the two programs saw different states
  files,             // host: the guest's data files are not the host's
  left,              // this side left
  wrong_code,        // the join code was wrong (detail: on a host, the guest's address)
  no_code,           // the host asks for a join code; the guest gave none (detail as above)
  held_off,          // too many wrong codes from one address (detail: a guest's wait, s)
  unproven_host,     // guest: the host did not prove the join code
  open_host,         // guest: it has a code, and the host answered that it wants none
  behind,            // watcher: the host let it go, as it did not keep up
};

// How a session ends whose link's greeting turned it away (or, on a guest, what the host
// claimed without proof); lost for none.
End refusal_end(Refusal refusal);

struct Timing {
  int ping_ms = 500;       // a keep-alive at least this often
  int silence_ms = 10000;  // nothing heard for this long: the peer is gone (a shorter
                           // outage is waited out)
  int answer_ms = 10000;   // guest: the longest wait for the host's answer
  int greeting_ms = 3000;  // host: the longest wait for a connection's greeting
  int first_pings = 5;     // sent quickly at the start, to know the round trip soon
  int first_ping_ms = 100;
};

// Nothing heard from the peer for this long in a match: the match waits for it, with a
// notice, until it is heard again or the silence limit gives it up.
inline constexpr int outage_ms = 1000;

class Session {
 public:
  using Clock = std::function<std::int64_t()>;  // milliseconds, steady

  // A guest greets at once. A host answers a guest of its own version with `welcome`,
  // any other with a refusal.
  Session(Role role, Link& link, std::string game_version, Clock now_ms, Welcome welcome = {},
          Timing timing = {});

  // Host: asked when the guest's hello comes; false answers it "busy" (the place it
  // asks for is taken) instead of welcoming it.
  void admit_only_if(std::function<bool()> room) { room_ = std::move(room); }

  enum class State { greeting, open, ended };
  State state() const { return state_; }
  End end() const { return end_; }
  // The detail of the end: the reader's complaint, the peer's version.
  const std::string& detail() const { return detail_; }
  // Guest: the host's welcome once it came.
  const std::optional<Welcome>& welcome() const { return welcome_; }

  // Pumps the link: reads what came, answers pings, sends keep-alives, notices silence.
  void service();
  // The next message for the program (Keys on a host, Stream on a guest), in order.
  std::optional<Message> take();
  // Sends a message of the program (Keys, Stream) while the session is open.
  void send(const Message& message);
  // The same, reliably and once more without waiting for what was sent before (the peer
  // sees it twice, possibly out of order).
  void send_twice(const Message& message);
  // Once more without the order or the resending, in a datagram of its own: a copy sent a
  // little later, which a loss that took the first two seldom takes too.
  void send_again(const Message& message);
  // This side's hash of the visible state at `position`; the peer's for the same
  // position must match, else both sides end with a desync.
  void check(std::uint64_t position, std::uint64_t hash);
  // Says goodbye and closes.
  void leave(ByeReason reason = ByeReason::left);

  // Round trips measured so far, the latest last (at most 16).
  const std::deque<int>& round_trips_ms() const { return rtts_; }
  // The round trip of the link: the quickest of those, or nothing before the first. A
  // keep-alive that waited behind a packet sent again (the link keeps the order) is late
  // by the resending, not by the link, so the slower samples say nothing of the link.
  std::optional<int> round_trip_ms() const;
  // How long nothing has been heard from the peer.
  std::int64_t quiet_ms() const { return now_() - last_heard_ms_; }

 private:
  void handle(const std::vector<std::uint8_t>& bytes);
  void handle_greeting(const Message& m);
  void compare();
  void finish(End end, std::string detail = {});
  void fail(ByeReason reason, End end, std::string detail);
  void ping();

  Role role_;
  Link& link_;
  std::string game_version_;
  Clock now_;
  Welcome host_welcome_;
  std::function<bool()> room_;
  Timing timing_;
  State state_ = State::greeting;
  End end_ = End::none;
  std::string detail_;
  std::optional<Welcome> welcome_;
  std::int64_t started_ms_;
  std::int64_t last_heard_ms_;
  std::int64_t next_ping_ms_;
  int pings_sent_ = 0;
  std::uint32_t ping_id_ = 0;
  std::map<std::uint32_t, std::int64_t> pings_out_;
  std::deque<int> rtts_;
  std::deque<Message> inbox_;
  std::map<std::uint64_t, std::uint64_t> ours_, theirs_;  // checks not yet compared
};

// A line for the player about how a session ended, from `side`'s point of view: what
// the partner did ("Sulo left the game") or why there is no match.
std::string end_text(End end, Role side, bool finnish, const std::string& detail = {});

}  // namespace net
